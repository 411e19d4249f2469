"""Lines of text as per-letter pixel masks: Debian's TrueType fonts drawn without smoothing (as
bitmap fonts are) or smoothed, and the hand-made pixel font.

Fonts are split like the art: the validation set draws some fonts that training never sees."""
import os

import numpy as np
from PIL import Image, ImageDraw, ImageFont

import pixel_font

FONT_ROOT = "/usr/share/fonts/truetype"
LATIN = {
    "train": ("dejavu/DejaVuSans.ttf", "dejavu/DejaVuSans-Bold.ttf", "dejavu/DejaVuSerif.ttf",
              "dejavu/DejaVuSansMono.ttf", "dejavu/DejaVuSansCondensed.ttf", "freefont/FreeSans.ttf",
              "freefont/FreeSansBold.ttf", "freefont/FreeSerif.ttf", "freefont/FreeMono.ttf"),
    "held_out": ("liberation/LiberationSans-Regular.ttf", "liberation/LiberationSerif-Bold.ttf",
                 "lato/Lato-Regular.ttf", "dejavu/DejaVuSans.ttf"),
}
KANA_FONTS = {
    "train": ("vlgothic/VL-Gothic-Regular.ttf", "vlgothic/VL-PGothic-Regular.ttf",
              "droid/DroidSansFallbackFull.ttf"),
    "held_out": ("wqy/wqy-microhei.ttc", "vlgothic/VL-Gothic-Regular.ttf"),
}
PIXEL = "pixel5x7"
SIZES = range(6, 17)

SYLLABLES = ("ka", "ri", "to", "mel", "an", "dor", "el", "via", "zen", "ko", "lu", "ra", "th", "gar",
             "is", "ne", "quo", "ba", "xi", "sel", "wyn", "or", "fa", "ju", "mi", "sh", "ae", "ty")
KANA = ("アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン"
        "ガギグゲゴザジズゼゾダデドバビブベボパピプペポャュョッー"
        "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわん")
TITLES = ("Guild", "Knights", "Lv", "Hero", "Mage", "Order", "Clan", "Raid", "Team")
KANA_TITLES = ("ギルド", "騎士団", "勇者", "魔法使い", "見習い")


def font_path(rel):
    p = os.path.join(FONT_ROOT, rel)
    if not os.path.exists(p):
        raise SystemExit("font %s missing: run scripts/install-deps.sh debian-packages-learning.txt" % p)
    return p


def random_name(rng):
    if rng.random() < 0.3:
        return "".join(KANA[rng.integers(len(KANA))] for _ in range(rng.integers(2, 7))), "kana"
    s = "".join(SYLLABLES[rng.integers(len(SYLLABLES))] for _ in range(rng.integers(1, 4)))[:12].capitalize()
    if rng.random() < 0.2:
        s += str(rng.integers(1, 100))
    if rng.random() < 0.15:
        s = s.upper()
    return s, "latin"


def random_title(rng, script):
    if script == "kana" and rng.random() < 0.7:
        return "<" + KANA_TITLES[rng.integers(len(KANA_TITLES))] + ">"
    t = TITLES[rng.integers(len(TITLES))]
    return ("Lv%d" % rng.integers(1, 99)) if t == "Lv" else "[" + t + "]"


class Fonts:
    """Draws lines of text; caches the TrueType faces."""

    def __init__(self, split):
        self.split = split
        self.cache = {}

    def face(self, rel, size):
        key = (rel, size)
        if key not in self.cache:
            self.cache[key] = ImageFont.truetype(font_path(rel), size)
        return self.cache[key]

    def pick(self, rng, text):
        """A font name for `text`: kana only from the Japanese fonts; the pixel font for what it has."""
        if any(ch in KANA or ord(ch) > 0x2e80 for ch in text):
            fonts = KANA_FONTS[self.split]
            return fonts[rng.integers(len(fonts))]
        if self.split == "train" and pixel_font.covers(text) and rng.random() < 0.2:
            return PIXEL
        fonts = LATIN[self.split] + KANA_FONTS[self.split][:1]
        return fonts[rng.integers(len(fonts))]

    def render(self, rng, text, font, size, antialias=False):
        """(letters [(char, bool mask)], coverage uint8) of one line, cropped to the ink with a
        two-pixel margin; the coverage is the smoothed ink when `antialias`, else the masks."""
        if font == PIXEL:
            scale = 2 if size >= 12 else 1
            letters = pixel_font.render(text, scale=scale, bold=rng.random() < 0.3, spacing=int(rng.integers(1, 3)))
            union = np.any([m for _, m in letters], axis=0)
            return _crop(letters, union.astype(np.uint8) * 255)
        face = self.face(font, size)
        width = int(sum(face.getlength(ch) for ch in text)) + 8
        height = size * 2 + 4
        letters = []
        coverage = np.zeros((height, width), dtype=np.uint8)
        taken = np.zeros((height, width), dtype=bool)
        x = 2.0
        for ch in text:
            im = Image.new("L", (width, height), 0)
            d = ImageDraw.Draw(im)
            d.fontmode = "L" if antialias else "1"
            d.text((round(x), 2), ch, font=face, fill=255)
            a = np.asarray(im)
            mask = (a >= 128) & ~taken
            taken |= mask
            coverage = np.maximum(coverage, a)
            letters.append((ch, mask))
            x += face.getlength(ch)
        return _crop(letters, coverage)


def _crop(letters, coverage):
    ink = coverage > 0
    for _, m in letters:
        ink |= m
    rows, cols = np.where(ink.any(axis=1))[0], np.where(ink.any(axis=0))[0]
    if len(rows) == 0:
        return [], coverage[:0, :0]
    y0, y1 = max(rows[0] - 2, 0), rows[-1] + 3
    x0, x1 = max(cols[0] - 2, 0), cols[-1] + 3
    pad = lambda a: np.pad(a[y0:y1, x0:x1], ((0, max(0, y1 - a.shape[0])), (0, max(0, x1 - a.shape[1]))))
    return [(ch, pad(m)) for ch, m in letters], pad(coverage)


def dilate8(mask):
    out = mask.copy()
    out[1:] |= mask[:-1]
    out[:-1] |= mask[1:]
    rows = out.copy()
    out[:, 1:] |= rows[:, :-1]
    out[:, :-1] |= rows[:, 1:]
    return out
