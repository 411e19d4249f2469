"""Where the two modules under test are: the build passes their paths in the environment.

A missing module is a failure, not a reason to skip: the point of these tests is the file users
install.
"""

import os
import unittest


def module_path(variable):
    path = os.environ.get(variable, "")
    if not path:
        raise unittest.TestCase.failureException(f"{variable} is not set: the build names the module to test")
    if not os.path.isfile(path):
        raise unittest.TestCase.failureException(f"{variable}={path}: no such file (was it built?)")
    return path


def win32_module():
    return module_path("ORVANE_WIN32_MODULE")


def native_module():
    return module_path("ORVANE_NATIVE_MODULE")
