"""What the module's file itself must say, before any of it runs: the checks a loader makes.

The host is a 32-bit program, looks the export up by its exact name, and runs on machines that
have the system DLLs and nothing else.
"""

import unittest

import pefile

from modules import win32_module
from pe_image import IMAGE_FILE_MACHINE_I386

# DLLs that every Windows has. MinGW's runtime DLLs (libstdc++, libgcc, winpthread) are not among
# them: users lack them, and a module that imports them does not load.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll"}
IMAGE_FILE_DLL = 0x2000


class ModuleFile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(win32_module())

    def test_is_a_32_bit_dll(self):
        self.assertEqual(self.pe.FILE_HEADER.Machine, IMAGE_FILE_MACHINE_I386)
        self.assertEqual(self.pe.OPTIONAL_HEADER.Magic, pefile.OPTIONAL_HEADER_MAGIC_PE)
        self.assertTrue(self.pe.FILE_HEADER.Characteristics & IMAGE_FILE_DLL)

    def test_exports_exactly_get_filter_table(self):
        table = getattr(self.pe, "DIRECTORY_ENTRY_EXPORT", None)
        self.assertIsNotNone(table, "the module exports nothing")
        names = [s.name.decode("ascii") if s.name else f"#{s.ordinal}" for s in table.symbols]
        self.assertEqual(names, ["GetFilterTable"])

    def test_imports_only_system_dlls(self):
        dlls = [entry.dll.decode("ascii") for entry in getattr(self.pe, "DIRECTORY_ENTRY_IMPORT", [])]
        foreign = [dll for dll in dlls if dll.lower() not in SYSTEM_DLLS]
        self.assertEqual(foreign, [], f"the module imports from DLLs users may lack: {foreign}")
        self.assertEqual(getattr(self.pe, "DIRECTORY_ENTRY_DELAY_IMPORT", []), [], "delay-loaded imports")

    def test_imports_nothing_that_reads_the_environment_files_or_registry(self):
        # The filter's result depends on the frame and the settings alone: the module reads no
        # environment variable (ORVANE_KERNELS is for the native builds), file or registry value.
        readers = ("getenv", "_wgetenv", "_dupenv_s", "_wdupenv_s", "GetEnvironmentVariable", "GetEnvironmentStrings",
                   "CreateFile", "fopen", "_wfopen", "_open", "RegOpenKey", "RegQueryValue", "RegGetValue")
        imported = [i.name.decode("ascii") for entry in getattr(self.pe, "DIRECTORY_ENTRY_IMPORT", [])
                    for i in entry.imports if i.name]
        found = [name for name in imported if name.startswith(readers)]
        self.assertEqual(found, [], f"the module imports functions that read outside the frame: {found}")

    def test_relocatable(self):
        # The host's address space is crowded; a module that must sit at its preferred base may not load.
        self.assertTrue(hasattr(self.pe, "DIRECTORY_ENTRY_BASERELOC"), "the module has no relocations")


if __name__ == "__main__":
    unittest.main(verbosity=2)
