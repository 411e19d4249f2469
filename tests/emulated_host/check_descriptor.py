"""The descriptor of the 32-bit module, read byte by byte at the host's offsets, and FilterInit.

Every pointer is followed the way the host follows it; strings must be NUL-terminated
code-page-932 bytes inside the module's image.
"""

import os
import struct
import unittest

from emulated_filter import DESCRIPTOR_SIZE, STACK_OFFSETS, EmulatedFilter
from frames import ROOT
from host import IMAGE_BASE
from modules import win32_module
from pe_image import IMAGE_SCN_MEM_EXECUTE

with open(os.path.join(ROOT, "VERSION"), encoding="ascii") as f:
    VERSION = f.readline().strip()

# (label as code-page-932 bytes, default, minimum, maximum), in the host's index order.
SETTINGS = [
    (b"\x83\x60\x83\x83\x83\x62\x83\x67x", 170, 0, 2000),  # チャットx
    (b"\x83\x60\x83\x83\x83\x62\x83\x67y", 595, 0, 2000),  # チャットy
    (b"\x83\x4c\x83\x83\x83\x89\x97\x93x", 853, 0, 2000),  # キャラ欄x
    (b"\x83\x4c\x83\x83\x83\x89\x97\x93y", 496, 0, 2000),  # キャラ欄y
    (b"\x83\x5e\x83\x43\x83\x76", 3, 1, 3),                # タイプ
    (b"\x93\x68\x82\xe8" b"1", 1, 1, 5),                   # 塗り1
    (b"\x93\x68\x82\xe8" b"2", 2, 1, 5),                   # 塗り2
    (b"\x8b\x96\x97\x65\x96\xbe\x93\x78", 0, 0, 500),      # 許容明度
    (b"\x8b\x96\x97\x65\x90\x46\x8d\xb7", 0, 0, 500),      # 許容色差
]

# Byte offsets of the fields that hold pointers.
NAME, LABELS, DEFAULTS, MINIMA, MAXIMA = 12, 20, 24, 28, 32
CHECKBOX_LABELS, CHECKBOX_DEFAULTS, FRAME_CALLBACK, INIT_CALLBACK, INFORMATION = 40, 44, 48, 52, 84
POINTERS = {NAME, LABELS, DEFAULTS, MINIMA, MAXIMA, CHECKBOX_LABELS, CHECKBOX_DEFAULTS, FRAME_CALLBACK,
            INIT_CALLBACK, INFORMATION}
# Byte offset: value of the fields that hold numbers.
NUMBERS = {0: 0x40000, 4: 0, 8: 0, 16: 9, 36: 0}


class Descriptor(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.filter = EmulatedFilter(win32_module())
        cls.host = cls.filter.host
        cls.address = cls.filter.descriptor
        cls.bytes = cls.host.read(cls.address, DESCRIPTOR_SIZE)

    @classmethod
    def tearDownClass(cls):
        cls.filter.close()

    def field(self, offset):
        return struct.unpack_from("<i", self.bytes, offset)[0]

    def pointer(self, offset):
        value = struct.unpack_from("<I", self.bytes, offset)[0]
        self.assertTrue(IMAGE_BASE <= value < IMAGE_BASE + self.host.image.size,
                        f"the pointer at byte {offset} ({value:#x}) does not point into the module")
        return value

    def string(self, address, limit=256):
        data = self.host.read(address, limit)
        self.assertIn(0, data, f"no NUL within {limit} bytes of {address:#x}")
        return data[: data.index(0)]

    def int_array(self, address, count):
        return list(struct.unpack(f"<{count}i", self.host.read(address, 4 * count)))

    def test_same_record_on_every_call(self):
        self.assertEqual(self.filter.get_filter_table(), self.address)
        self.assertEqual(self.filter.get_filter_table(), self.address)

    def test_every_byte_outside_the_pointers(self):
        for offset in range(0, DESCRIPTOR_SIZE, 4):
            if offset in POINTERS:
                continue
            with self.subTest(byte=offset):
                self.assertEqual(self.field(offset), NUMBERS.get(offset, 0))

    def test_name_and_information(self):
        self.assertEqual(self.string(self.pointer(NAME)), b"Orvane")
        self.assertEqual(self.string(self.pointer(INFORMATION)), b"Orvane version " + VERSION.encode("ascii"))

    def test_setting_arrays(self):
        labels = self.pointer(LABELS)
        defaults = self.int_array(self.pointer(DEFAULTS), 9)
        minima = self.int_array(self.pointer(MINIMA), 9)
        maxima = self.int_array(self.pointer(MAXIMA), 9)
        for index, (label, default, minimum, maximum) in enumerate(SETTINGS):
            with self.subTest(setting=index):
                label_address = self.host.u32(labels + 4 * index)
                self.assertTrue(IMAGE_BASE <= label_address < IMAGE_BASE + self.host.image.size)
                self.assertEqual(self.string(label_address), label)
                self.assertEqual((defaults[index], minima[index], maxima[index]), (default, minimum, maximum))

    def test_checkbox_arrays_have_one_entry_each(self):
        label = self.host.u32(self.pointer(CHECKBOX_LABELS))
        self.assertTrue(IMAGE_BASE <= label < IMAGE_BASE + self.host.image.size)
        self.assertEqual(self.string(label), b"")
        self.assertEqual(self.int_array(self.pointer(CHECKBOX_DEFAULTS), 1), [1])

    def test_callbacks_point_into_code(self):
        for offset in (FRAME_CALLBACK, INIT_CALLBACK):
            with self.subTest(byte=offset):
                rva = self.pointer(offset) - IMAGE_BASE
                section = self.host.image.pe.get_section_by_rva(rva)
                self.assertIsNotNone(section)
                self.assertTrue(section.Characteristics & IMAGE_SCN_MEM_EXECUTE, f"byte {offset}: not code")

    def test_filter_init_returns_one_and_changes_nothing(self):
        for offset in STACK_OFFSETS:
            with self.subTest(stack_offset=offset):
                self.assertEqual(self.filter.filter_init(), 1)
        self.assertEqual(self.host.read(self.address, DESCRIPTOR_SIZE), self.bytes)


if __name__ == "__main__":
    unittest.main(verbosity=2)
