"""Frames for the comparison: name text drawn in the game's key colours over random content.

The key colours come from the filter's own table (masking/key_colours.h), so the frames keep
triggering detection when the table changes. Text is a run of confirm-coloured pixels with a
trigger-coloured outline below it, as the game draws names; it is placed where the passes have
their edge cases: at the left and right edges (where blocks wrap into the neighbouring row), in the
top and bottom rows, at the partner offsets of pairing types 2 and 3, and inside the name strip.
"""

import os
import random
import re
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PIXEL = struct.Struct("<hhh")
UNTOUCHED = (-1234, 567, -890)  # painted into the temp image beforehand, to see what the filter wrote


def key_tables(path=os.path.join(ROOT, "masking", "key_colours.h")):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    tables = {}
    for name in ("TriggerKeys", "ConfirmKeys"):
        body = re.search(name + r"\[\d+\]\s*=\s*\{(.*?)\n\};", text, re.S).group(1)
        tables[name] = [tuple(int(v) for v in m) for m in re.findall(r"\{(-?\d+),\s*(-?\d+),\s*(-?\d+)\}", body)]
    return tables["TriggerKeys"], tables["ConfirmKeys"]


TRIGGERS, CONFIRMS = key_tables()
assert len(TRIGGERS) == 9 and len(CONFIRMS) == 11, "the key tables changed shape"

EXTREMES = [(-32768, -32768, -32768), (32767, 32767, 32767), (4096, 0, 0), (4095, 0, 0), (4097, 0, 0),
            (0, 0, 0), (-1, -2048, 2048)]


def clamp16(v):
    return max(-32768, min(32767, v))


class Frame:
    def __init__(self, w, h, max_w, max_h, seed):
        self.w, self.h, self.max_w, self.max_h = w, h, max_w, max_h
        self.random = random.Random(seed)
        self.pixels = [self.random_pixel() for _ in range(max_w * max_h)]
        self.temp = PIXEL.pack(*UNTOUCHED) * (max_w * max_h)

    def random_pixel(self):
        r = self.random
        return (r.randint(-200, 4300), r.randint(-2100, 2100), r.randint(-2100, 2100))

    def put(self, x, y, colour):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.pixels[y * self.max_w + x] = colour

    def drift(self, colour, amount):
        """A key colour as a lossy recording may show it: each value moved by up to `amount`."""
        r = self.random
        return tuple(clamp16(v + r.randint(-amount, amount)) for v in colour)

    def word(self, x, y, length, drift=0, dx_outline=0, dy_outline=1):
        """Name text: confirm-coloured pixels from (x, y) with a trigger-coloured outline beside them."""
        for i in range(length):
            text = self.random.choice(CONFIRMS)
            outline = self.random.choice(TRIGGERS)
            self.put(x + i, y, self.drift(text, drift))
            self.put(x + i + dx_outline, y + dy_outline, self.drift(outline, drift))

    def sprinkle(self, fraction, drift=0):
        """Single key-coloured pixels anywhere, so chance contacts between keys happen too."""
        for _ in range(int(self.w * self.h * fraction)):
            x, y = self.random.randrange(self.w), self.random.randrange(self.h)
            self.put(x, y, self.drift(self.random.choice(TRIGGERS + CONFIRMS + EXTREMES), drift))

    @property
    def edit(self):
        return b"".join(PIXEL.pack(*p) for p in self.pixels)


def scene(w, h, max_w, max_h, seed, drift=0, density=0.02):
    """Names at the interior, the four edges and corners, in partner positions, plus scattered keys."""
    f = Frame(w, h, max_w, max_h, seed)
    f.sprinkle(density, drift)
    # Interior words, and words at the partner offsets of types 2 (25 left) and 3 (25 left, 11 up).
    lx, ky = w // 4, h // 3
    f.word(lx, ky, 6, drift)
    f.word(lx + 25, ky, 4, drift)
    f.word(lx + 25, ky + 11, 5, drift)
    f.word(lx + 50, ky + 22, 3, drift)
    f.word(lx + 20, ky + 2, 3, drift)
    # Left edge: blocks wrap to the end of the row above.
    for y in (h // 2, h // 2 + 7):
        f.word(0, y, 3, drift)
    f.word(2, h // 2 - 12, 2, drift)
    # Right edge: the last four columns, whose blocks wrap to the start of the row below when w == max_w.
    f.word(w - 4, h // 2, 4, drift)
    f.word(w - 23, h // 2 - 12, 3, drift)
    f.word(w - 1, h // 3, 1, drift, dx_outline=-1, dy_outline=0)
    # Top rows (blocks reach into the margin above the frame) and bottom rows.
    f.word(w // 2, 0, 5, drift)
    f.word(3, 1, 4, drift)
    f.word(w - 6, 2, 5, drift)
    f.word(w // 2 + 9, h - 2, 5, drift)
    f.word(w // 3, h - 1, 4, drift, dy_outline=-1)
    f.word(w - 3, h - 1, 3, drift, dy_outline=-1)
    f.word(0, h - 1, 2, drift, dy_outline=-1)
    return f


def settings(**changes):
    """The descriptor's defaults with some settings changed, as the host would hand them over."""
    names = ["ChatX", "ChatY", "NameFieldX", "NameFieldY", "Type", "Fill1", "Fill2", "LumaTolerance",
             "ChromaTolerance"]
    values = dict(zip(names, [170, 595, 853, 496, 3, 1, 2, 0, 0]))
    for k, v in changes.items():
        if k not in values:
            raise KeyError(k)
        values[k] = v
    return [values[n] for n in names]
