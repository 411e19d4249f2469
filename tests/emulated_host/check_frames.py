"""FilterProc of the 32-bit module, run under emulation, against the native module: bit for bit.

Usage: check_frames.py GROUP (one of the groups below; each is its own CTest test, so they run in
parallel). Every call also goes through the emulated host's checks: the calling convention and
preserved registers, the realigned stack, guard regions around every allocation, every allocation
freed, the FrameInfo left with only its two image pointers exchanged.
"""

import random
import sys
import unittest

import frames
from emulated_filter import EmulatedFilter
from frames import PIXEL, scene, settings
from modules import native_module, win32_module
from native_module import NativeModule

S = settings
# name: (w, h, max_w, max_h, settings, drift of the key colours, density of scattered keys)
GROUPS = {
    "types": {
        "type 1, blur names, dark blue band, w == max_w":
            (96, 64, 96, 64, S(Type=1, Fill1=1, Fill2=2, ChatX=20, ChatY=50, NameFieldX=60, NameFieldY=10), 0, 0.02),
        "type 2, dark blue names, black band, w < max_w":
            (90, 60, 100, 70, S(Type=2, Fill1=2, Fill2=3, ChatX=30, ChatY=40, NameFieldX=10, NameFieldY=44), 0, 0.03),
        "type 3, black names, white band, w == max_w":
            (120, 80, 120, 80, S(Type=3, Fill1=3, Fill2=4, ChatX=15, ChatY=70, NameFieldX=70, NameFieldY=0), 0, 0.03),
        "type 1, white names, magenta band, w < max_w":
            (64, 48, 72, 50, S(Type=1, Fill1=4, Fill2=5, ChatX=10, ChatY=30, NameFieldX=0, NameFieldY=30), 0, 0.02),
        "type 3, magenta names, blurred band, w < max_w":
            (150, 90, 160, 90, S(Type=3, Fill1=5, Fill2=1, ChatX=40, ChatY=45, NameFieldX=100, NameFieldY=75), 0, 0.02),
        "type 2, blurred names, w == max_w":
            (160, 100, 160, 100, S(Type=2, Fill1=1, Fill2=4, ChatX=0, ChatY=0, NameFieldX=2000, NameFieldY=2000), 0, 0.03),
    },
    "tolerances": {
        "drifted colours, both tolerances, type 1":
            (128, 72, 128, 72, S(Type=1, Fill1=3, Fill2=1, LumaTolerance=60, ChromaTolerance=45, ChatX=20,
                                 ChatY=60, NameFieldX=90, NameFieldY=20), 40, 0.02),
        "drifted colours, both tolerances, type 3, w < max_w":
            (200, 120, 208, 124, S(Type=3, Fill1=1, Fill2=5, LumaTolerance=25, ChromaTolerance=70, ChatX=50,
                                   ChatY=100, NameFieldX=150, NameFieldY=5), 20, 0.02),
        "largest tolerances: nearly every pixel is a key":
            (64, 48, 64, 48, S(Type=2, Fill1=2, Fill2=3, LumaTolerance=500, ChromaTolerance=500, ChatX=8,
                               ChatY=40, NameFieldX=30, NameFieldY=30), 100, 0.05),
        "luma tolerance alone, type 2, w < max_w":
            (100, 60, 110, 64, S(Type=2, Fill1=5, Fill2=2, LumaTolerance=200, ChromaTolerance=0, ChatX=100,
                                 ChatY=55, NameFieldX=40, NameFieldY=50), 0, 0.03),
    },
    "edges": {
        "band over the whole frame, blurred":
            (80, 40, 80, 40, S(Type=1, Fill1=4, Fill2=1, ChatX=2000, ChatY=0), 0, 0.02),
        "narrow buffer, type 3":
            (8, 40, 8, 40, S(Type=3, Fill1=2, Fill2=5, ChatX=3, ChatY=35, NameFieldX=0, NameFieldY=10), 0, 0.1),
        "three rows":
            (50, 3, 52, 3, S(Type=1, Fill1=3, Fill2=4, ChatX=5, ChatY=2, NameFieldX=10, NameFieldY=0), 0, 0.05),
        "38 rows: the blur has no window in row 19":
            (70, 38, 70, 40, S(Type=1, Fill1=1, Fill2=1, ChatX=10, ChatY=30, NameFieldX=50, NameFieldY=18), 0, 0.02),
        "settings outside the trackbar ranges (a hand-edited project)":
            (72, 48, 80, 48, S(Type=7, Fill1=0, Fill2=9, ChatX=-5, ChatY=-3, NameFieldX=-10, NameFieldY=65530,
                               LumaTolerance=0, ChromaTolerance=3), 0, 0.03),
        "type 3 with w == max_w, partner wrapping across rows":
            (64, 64, 64, 64, S(Type=3, Fill1=3, Fill2=2, ChatX=0, ChatY=64, NameFieldX=2000, NameFieldY=2000), 0, 0.06),
        "empty frame: w = 0":
            (0, 20, 30, 20, S(), 0, 0.0),
    },
    "full_frame": {
        "1280 x 720 with the defaults":
            (1280, 720, 1280, 720, S(), 0, 0.001),
    },
}


class CompareWithNative(unittest.TestCase):
    group = None

    @classmethod
    def setUpClass(cls):
        cls.native = NativeModule(native_module())
        cls.emulated = EmulatedFilter(win32_module())

    def test_group(self):
        cases = GROUPS[self.group]
        for index, (name, (w, h, max_w, max_h, values, drift, density)) in enumerate(sorted(cases.items())):
            with self.subTest(case=name):
                frame = scene(w, h, max_w, max_h, seed=hash_seed(name), drift=drift, density=density)
                host = random.Random(index)
                host_flags = host.getrandbits(31)
                host_fields = [host.getrandbits(31) for _ in range(19)]

                native_result, native_out = self.native.run(frame, values, host_flags, host_fields)
                emulated_result, emulated_out = self.emulated.run(frame, values, host_flags, host_fields)
                self.assertEqual(native_result, 1)
                self.assertEqual(emulated_result, 1, "the 32-bit FilterProc did not return 1")
                if emulated_out != native_out:
                    self.fail(describe_difference(frame, emulated_out, native_out))
                changed = painted_pixels(frame, native_out)
                print(f"{name}: {w}x{h} in {max_w}x{max_h}, {changed} pixels painted, identical")
                if w > 0:
                    self.assertGreater(changed, 0, "the case paints nothing, so it compares nothing")

    @classmethod
    def tearDownClass(cls):
        cls.emulated.close()


def hash_seed(name):
    return sum((i + 1) * ord(c) for i, c in enumerate(name))


def painted_pixels(frame, out):
    edit = frame.edit
    count = 0
    for y in range(frame.h):
        start = y * frame.max_w * 6
        a, b = edit[start: start + frame.w * 6], out[start: start + frame.w * 6]
        if a != b:
            count += sum(a[i: i + 6] != b[i: i + 6] for i in range(0, len(a), 6))
    return count


def describe_difference(frame, emulated, native):
    lines = []
    for i in range(0, len(native), 6):
        if emulated[i: i + 6] != native[i: i + 6]:
            p = i // 6
            lines.append(f"({p % frame.max_w}, {p // frame.max_w}): 32-bit {PIXEL.unpack(emulated[i: i + 6])}, "
                         f"native {PIXEL.unpack(native[i: i + 6])}")
    return f"{len(lines)} pixels differ from the native module's result; first: " + "; ".join(lines[:8])


if __name__ == "__main__":
    if len(sys.argv) != 2 or sys.argv[1] not in GROUPS:
        sys.exit(f"usage: {sys.argv[0]} {{{'|'.join(GROUPS)}}}")
    CompareWithNative.group = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)
