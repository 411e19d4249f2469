"""The native module (libzv_kvr.so) loaded with ctypes and driven through its export alone.

The records have the same fields in the same order as the host's, with this machine's pointer
width and natural alignment, so the native module sees the same frame and settings that the
emulated 32-bit module sees.
"""

import ctypes
from ctypes import POINTER, c_char_p, c_int32, c_void_p

FRAME_CALLBACK = ctypes.CFUNCTYPE(c_int32, c_void_p, c_void_p)
INIT_CALLBACK = ctypes.CFUNCTYPE(c_int32, c_void_p)


class FrameInfo(ctypes.Structure):
    _fields_ = [("host_flags", c_int32), ("edit_image", c_void_p), ("temp_image", c_void_p), ("w", c_int32),
                ("h", c_int32), ("max_w", c_int32), ("max_h", c_int32), ("host_fields", c_int32 * 19)]


class FilterDescriptor(ctypes.Structure):
    _fields_ = [("flags", c_int32), ("window_x", c_int32), ("window_y", c_int32), ("name", c_char_p),
                ("setting_count", c_int32), ("setting_labels", POINTER(c_char_p)),
                ("setting_defaults", POINTER(c_int32)), ("setting_minima", POINTER(c_int32)),
                ("setting_maxima", POINTER(c_int32)), ("checkbox_count", c_int32),
                ("checkbox_labels", POINTER(c_char_p)), ("checkbox_defaults", POINTER(c_int32)),
                ("frame_callback", FRAME_CALLBACK), ("init_callback", INIT_CALLBACK),
                ("exit_callback", c_void_p), ("update_callback", c_void_p), ("window_callback", c_void_p),
                ("setting_values", POINTER(c_int32)), ("checkbox_values", POINTER(c_int32)),
                ("extra_data", c_void_p), ("extra_data_size", c_int32), ("information", c_char_p),
                ("further", c_void_p * 13)]


class NativeModule:
    def __init__(self, path):
        self.library = ctypes.CDLL(path)
        get_table = self.library.GetFilterTable
        get_table.restype = POINTER(FilterDescriptor)
        get_table.argtypes = []
        self.descriptor = get_table().contents

    def run(self, frame, settings, host_flags, host_fields):
        """Runs the frame callback on a copy of frame's buffers; returns (result, temp bytes, FrameInfo)."""
        edit = ctypes.create_string_buffer(bytes(frame.edit), len(frame.edit))
        temp = ctypes.create_string_buffer(bytes(frame.temp), len(frame.temp))
        values = (c_int32 * 9)(*settings)
        instance = FilterDescriptor()
        instance.setting_values = values
        info = FrameInfo(host_flags, ctypes.addressof(edit), ctypes.addressof(temp), frame.w, frame.h,
                         frame.max_w, frame.max_h, (c_int32 * 19)(*host_fields))
        result = self.descriptor.frame_callback(ctypes.addressof(instance), ctypes.addressof(info))
        if info.edit_image != ctypes.addressof(temp) or info.temp_image != ctypes.addressof(edit):
            raise AssertionError("the native module did not exchange edit_image and temp_image")
        if bytes(edit) != bytes(frame.edit):
            raise AssertionError("the native module changed the edit image")
        if list(values) != list(settings):
            raise AssertionError("the native module changed the setting values")
        return result, bytes(temp)
