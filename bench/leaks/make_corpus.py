#!/usr/bin/python3
"""Builds the name-coverage corpus: game-like frames with moving outlined names in every key
pair, their ground truth, and the frames recorded in several styles through ffmpeg.

Layout of OUT (default build/leaks):
  corpus.json                    what was built (seed, size, scenes, recording styles)
  SCENE/frames/NNNNNN.png        master frames, lossless RGB
  SCENE/labels/NNNNNN.png        16-bit labels: letter id (1..) on each letter pixel,
                                 0x8000 | instance id on each outline pixel, 0 elsewhere
  SCENE/labels/NNNNNN.json       letter id -> instance, char, key pair, font, size; instances
  SCENE/STYLE.mkv                the frames recorded in each style
  SCENE/master-WxH/...           frames and labels of a larger master, for styles recorded from
                                 one (a 1920x1080 game recorded at 1280x720)

--held-out builds the corpus that the learned detector is measured on: other seeds, fonts that
training does not draw with, scenes over held-out real game art and the recording styles of
4:2:0 video as recorders write it, scaled ones among them. --tuning builds its twin for choosing
the detector's settings: the same scenes and styles over the train split's game art, with the
training fonts and a seed of its own, so that what is measured on the held-out corpus is not what
the settings were chosen on.
"""
import argparse
import concurrent.futures as cf
import json
import os
import shutil
import subprocess
import sys
import time

import numpy as np
from PIL import Image, ImageDraw, ImageFont

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import leaks_common as lc  # noqa: E402

# Scene kinds: names over plain game backgrounds; names over backgrounds with surfaces close to
# key colours; decoys without names; plain backgrounds without any text.
# Scenes over real game art (art_scenes.py) hold names too.
ART_KINDS = ("art-grass", "art-dirt", "art-stone", "art-wall", "art-water", "art-night")
SCENE_KINDS = ("names", "surfaces", "decoys", "empty", "names-aa") + ART_KINDS
NAME_KINDS = ("names", "surfaces", "names-aa") + ART_KINDS
DEFAULT_SCENES = ("names", "surfaces", "decoys", "empty")

PRESET = "medium"
STYLES = {
    "rgb-lossless": ["-c:v", "libx264rgb", "-qp", "0", "-preset", PRESET, "-pix_fmt", "rgb24"],
    "444-lossless": ["-c:v", "libx264", "-qp", "0", "-preset", PRESET, "-pix_fmt", "yuv444p"],
    "444-crf18": ["-c:v", "libx264", "-crf", "18", "-preset", PRESET, "-pix_fmt", "yuv444p"],
    "420-lossless": ["-c:v", "libx264", "-qp", "0", "-preset", PRESET, "-pix_fmt", "yuv420p"],
    "420-crf18": ["-c:v", "libx264", "-crf", "18", "-preset", PRESET, "-pix_fmt", "yuv420p"],
    "420-crf23": ["-c:v", "libx264", "-crf", "23", "-preset", PRESET, "-pix_fmt", "yuv420p"],
    "420-crf28": ["-c:v", "libx264", "-crf", "28", "-preset", PRESET, "-pix_fmt", "yuv420p"],
    "420-crf18-up1.5": ["-c:v", "libx264", "-crf", "18", "-preset", PRESET, "-pix_fmt", "yuv420p"],
    "420-crf18-down0.67": ["-c:v", "libx264", "-crf", "18", "-preset", PRESET, "-pix_fmt", "yuv420p"],
}
DEFAULT_STYLES = ("rgb-lossless", "444-lossless", "444-crf18", "420-lossless", "420-crf18", "420-crf23")


class Geometry:
    """How a style's frames reach the encoder. A recorder that scales draws the game at one size
    and writes another: `master` is the size the frames (and their truth) are drawn at, `recorded`
    the size written, each as a fraction (numerator, denominator) of the corpus's size; `scaler`
    is ffmpeg's filter for the step between, done on RGB as a capture card or a game's own
    recorder does; `matrix` the RGB to YUV conversion, tagged in the file."""

    def __init__(self, master=(1, 1), recorded=(1, 1), scaler=None, matrix="bt601"):
        self.master, self.recorded, self.scaler, self.matrix = master, recorded, scaler, matrix

    @staticmethod
    def size(base, fraction):
        w, h = base
        return w * fraction[0] // fraction[1], h * fraction[0] // fraction[1]

    def master_size(self, base):
        return self.size(base, self.master)

    def recorded_size(self, base):
        return self.size(base, self.recorded)


# 1.5x up: a 1280x720 game on a 1920x1080 canvas; 0.67x down: a 1920x1080 game recorded at
# 1280x720. HD recorders convert with BT.709 and tag it; the unscaled styles keep BT.601.
GEOMETRY = {
    "420-crf18-up1.5": Geometry(recorded=(3, 2), scaler="lanczos", matrix="bt709"),
    "420-crf18-down0.67": Geometry(master=(3, 2), scaler="bicubic", matrix="bt709"),
}


def geometry(style):
    return GEOMETRY.get(style, Geometry())


# RGB to YUV as capture software writes it: limited range, the matrix tagged in the file.
MATRIX_TAGS = {"bt601": "smpte170m", "bt709": "bt709"}


def yuv_args(g, size):
    steps = []
    if g.scaler:
        steps += ["format=gbrp", "scale=%d:%d:flags=%s" % (size[0], size[1], g.scaler), "format=gbrp"]
    steps.append("scale=out_color_matrix=%s:out_range=tv" % g.matrix)
    tag = MATRIX_TAGS[g.matrix]
    return ["-vf", ",".join(steps), "-colorspace", tag, "-color_primaries", tag, "-color_trc", tag,
            "-color_range", "tv"]


FPS = 30

FONT_DIRS = ("/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/vlgothic",
             "/usr/share/fonts/truetype/liberation", "/usr/share/fonts/opentype/ipafont-gothic")
LATIN_FONTS = ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSerif.ttf", "DejaVuSansMono.ttf",
               "DejaVuSansCondensed.ttf")
KANA_FONTS = ("VL-Gothic-Regular.ttf", "VL-PGothic-Regular.ttf")
# Fonts that the training generator does not draw with (fonts-liberation, fonts-ipafont-gothic).
HELD_OUT_LATIN_FONTS = ("LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf", "LiberationSerif-Regular.ttf",
                        "LiberationMono-Regular.ttf", "LiberationSansNarrow-Regular.ttf")
HELD_OUT_KANA_FONTS = ("ipag.ttf", "ipagp.ttf")
FONT_SETS = {"dejavu": (LATIN_FONTS, KANA_FONTS), "held-out": (HELD_OUT_LATIN_FONTS, HELD_OUT_KANA_FONTS)}
SIZES = range(6, 17)

SYLLABLES = ("ka", "ri", "to", "mel", "an", "dor", "el", "via", "zen", "ko", "lu", "ra", "th", "gar",
             "is", "ne", "quo", "ba", "xi", "sel", "wyn", "or", "fa", "ju", "mi")
KANA = ("アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン"
        "ガギグゲゴザジズゼゾダデドバビブベボパピプペポャュョッー"
        "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわん")

# Colours that no key and no fill is near: game palettes of grass, sand, water, stone, wood, sky.
GAME_PALETTE = ((70, 140, 60), (150, 190, 90), (210, 190, 130), (60, 120, 170), (140, 160, 175),
                (170, 110, 80), (95, 150, 200), (200, 220, 160), (120, 80, 140), (180, 150, 100),
                (40, 90, 110), (230, 200, 170))
# Plain backgrounds keep this far (in the filter's units, luma and chroma) from every key colour,
# so nothing there matches at tolerance 128 or below.
PLAIN_KEY_DISTANCE = 129


def find_font(name):
    for d in FONT_DIRS:
        p = os.path.join(d, name)
        if os.path.exists(p):
            return p
    raise SystemExit("make_corpus: font %s not found (install fonts-dejavu-core, fonts-vlgothic, fonts-liberation "
                     "and fonts-ipafont-gothic)" % name)


class Keys:
    def __init__(self):
        triggers, confirms, magenta = lc.read_keys()
        self.triggers = triggers
        self.confirms = confirms
        self.trigger_rgb = [lc.yc_to_rgb(k[:3]) for k in triggers]
        self.confirm_rgb = [lc.yc_to_rgb(k[:3]) for k in confirms]
        self.magenta_rgb = lc.yc_to_rgb(magenta)
        self.all = [k[:3] for k in triggers + confirms] + [magenta]


# ---------------------------------------------------------------------------------------------
# Backgrounds.

def value_noise(rng, h, w, cell):
    gh, gw = h // cell + 2, w // cell + 2
    grid = rng.random((gh, gw))
    ys = np.arange(h) / cell
    xs = np.arange(w) / cell
    y0, x0 = ys.astype(int), xs.astype(int)
    fy, fx = (ys - y0)[:, None], (xs - x0)[None, :]
    a = grid[y0][:, x0]
    b = grid[y0][:, x0 + 1]
    c = grid[y0 + 1][:, x0]
    d = grid[y0 + 1][:, x0 + 1]
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy


def game_background(rng, h, w, keys):
    """Terrain regions from a palette, fine grain noise, hard-edged objects (buildings, rocks,
    trees) and shading; pixels too close to a key colour are pushed away."""
    n = len(GAME_PALETTE)
    regions = value_noise(rng, h, w, 160) * 0.7 + value_noise(rng, h, w, 40) * 0.3
    palette = np.array(GAME_PALETTE, dtype=np.float32)[rng.permutation(n)[:6]]
    idx = np.clip((regions * 6).astype(int), 0, 5)
    img = palette[idx]
    shade = 0.8 + 0.4 * value_noise(rng, h, w, 64)[..., None]
    img = img * shade + rng.normal(0, 6, (h, w, 3))
    # Hard-edged objects: rectangles (walls, roofs) and discs (trees, rocks) with darker borders.
    for _ in range(int(h * w / 9000)):
        col = np.array(GAME_PALETTE[rng.integers(n)], dtype=np.float32) * rng.uniform(0.6, 1.2)
        y, x = rng.integers(0, h), rng.integers(0, w)
        if rng.random() < 0.5:
            hh, ww = rng.integers(8, 90), rng.integers(8, 140)
            img[y:y + hh, x:x + ww] = col + rng.normal(0, 4, (min(hh, h - y), min(ww, w - x), 3))
            img[y:y + hh, x:x + 2] *= 0.7
            img[y:y + 2, x:x + ww] *= 0.7
        else:
            r = rng.integers(4, 30)
            yy, xx = np.ogrid[-y:h - y, -x:w - x]
            disc = yy * yy + xx * xx <= r * r
            img[disc] = col
    img = np.clip(img, 0, 255).astype(np.uint8)
    return push_from_keys(img, keys.all, PLAIN_KEY_DISTANCE, rng)


def push_from_keys(img, keys, distance, rng):
    """Recolours pixels closer than `distance` to any of `keys` by shifting them until none is."""
    for attempt in range(40):
        near = lc.distance_to_keys(lc.rgb_to_yc(img), keys) < distance
        if not near.any():
            return img
        shift = rng.integers(-60, 61, 3) if attempt else np.array([40, 30, -50])
        img[near] = np.clip(img[near].astype(int) + shift, 0, 255).astype(np.uint8)
    near = lc.distance_to_keys(lc.rgb_to_yc(img), keys) < distance
    img[near] = GAME_PALETTE[0]
    return img


# Surfaces close to key colours, as games draw them: dark blue water and UI, grey stone, brown
# wood and earth, white snow and walls, black shadows. Offsets in the filter's units.
SURFACE_BASES = ((33, 48, 117), (19, 27, 66), (9, 31, 58), (128, 128, 128), (119, 90, 38),
                 (255, 255, 255), (192, 192, 192), (0, 0, 0), (60, 110, 95), (85, 107, 134),
                 (48, 118, 33), (179, 135, 56))


def add_surfaces(rng, img, keys):
    """Large textured areas whose colours lie 24..300 units from a key colour: what a
    too-wide tolerance takes for names."""
    h, w = img.shape[:2]
    out = img.astype(np.float32)
    for _ in range(int(h * w / 60000) + 4):
        base = np.array(SURFACE_BASES[rng.integers(len(SURFACE_BASES))], dtype=np.float32)
        hh, ww = rng.integers(40, h // 3), rng.integers(60, w // 3)
        y, x = rng.integers(0, h - hh), rng.integers(0, w - ww)
        # Offset in RGB steps (one step is about 16 of the filter's luma units).
        offset = rng.uniform(2, 16) * rng.choice([-1, 1], 3) * rng.uniform(0.3, 1, 3)
        texture = rng.normal(0, rng.uniform(1, 5), (hh, ww, 3)) + 6 * value_noise(rng, hh, ww, 12)[..., None]
        if rng.random() < 0.5:
            # Brick or tile pattern with dark joints.
            joints = np.zeros((hh, ww), dtype=bool)
            step = int(rng.integers(8, 24))
            joints[::step] = True
            joints[:, ::step * 2] = True
            texture[joints] -= 25
        out[y:y + hh, x:x + ww] = base + offset + texture
    return np.clip(out, 0, 255).astype(np.uint8)


# ---------------------------------------------------------------------------------------------
# Text.

class Glyphs:
    def __init__(self):
        self.cache = {}

    def font(self, name, size):
        key = (name, size)
        if key not in self.cache:
            self.cache[key] = ImageFont.truetype(find_font(name), size)
        return self.cache[key]

    def render(self, text, font_name, size, antialias=False):
        """Per-letter masks of a text: (list of (char, bool mask HxW)), coverage HxW (0..255), with
        a two-pixel margin on every side."""
        font = self.font(font_name, size)
        width = int(sum(font.getlength(ch) for ch in text)) + 6
        height = size * 2 + 4
        letters = []
        coverage = np.zeros((height, width), dtype=np.uint8)
        x = 2.0
        taken = np.zeros((height, width), dtype=bool)
        for ch in text:
            im = Image.new("L", (width, height), 0)
            d = ImageDraw.Draw(im)
            d.fontmode = "L" if antialias else "1"
            d.text((round(x), 2), ch, font=font, fill=255)
            a = np.array(im)
            mask = (a >= 128) & ~taken
            taken |= mask
            coverage = np.maximum(coverage, a)
            letters.append((ch, mask))
            x += font.getlength(ch)
        rows = np.where(taken.any(axis=1) | (coverage > 0).any(axis=1))[0]
        cols = np.where(taken.any(axis=0) | (coverage > 0).any(axis=0))[0]
        if len(rows) == 0:
            return [], coverage[:0, :0]
        y0, y1, x0, x1 = rows[0] - 2, rows[-1] + 3, cols[0] - 2, cols[-1] + 3
        y0, x0 = max(y0, 0), max(x0, 0)
        return [(ch, m[y0:y1, x0:x1]) for ch, m in letters], coverage[y0:y1, x0:x1]

    def render_tag(self, text, title, font_name, size, antialias=False):
        """A name with a title line above it, centred on it, as render() gives one line: the title
        in letters two sizes smaller (6 at least), the two lines' outlines two pixels apart."""
        if title is None:
            return self.render(text, font_name, size, antialias)
        name_letters, name_cov = self.render(text, font_name, size, antialias)
        title_letters, title_cov = self.render(title, font_name, max(6, size - 2), antialias)
        if not name_letters or not title_letters:
            return name_letters, name_cov
        (hn, wn), (ht, wt) = name_cov.shape, title_cov.shape
        h, w = ht + hn, max(wn, wt)
        xt, xn = (w - wt) // 2, (w - wn) // 2
        coverage = np.zeros((h, w), dtype=np.uint8)
        coverage[:ht, xt:xt + wt] = title_cov
        coverage[ht:, xn:xn + wn] = name_cov
        letters = []
        for (ch, m), y, x in [(lm, 0, xt) for lm in title_letters] + [(lm, ht, xn) for lm in name_letters]:
            full = np.zeros((h, w), dtype=bool)
            full[y:y + m.shape[0], x:x + m.shape[1]] = m
            letters.append((ch, full))
        return letters, coverage


def dilate8(mask):
    out = mask.copy()
    out[1:] |= mask[:-1]
    out[:-1] |= mask[1:]
    rows = out.copy()
    out[:, 1:] |= rows[:, :-1]
    out[:, :-1] |= rows[:, 1:]
    return out


def pick_font(rng, text, font_set=FONT_SETS["dejavu"]):
    """A font of the set that has every letter of `text`: kana only from the Japanese fonts."""
    latin, kana = font_set
    fonts = kana if any(ch in KANA for ch in text) else latin + kana
    return fonts[rng.integers(len(fonts))]


def random_name(rng):
    if rng.random() < 0.35:
        return "".join(KANA[rng.integers(len(KANA))] for _ in range(rng.integers(2, 7))), "kana"
    s = "".join(SYLLABLES[rng.integers(len(SYLLABLES))] for _ in range(rng.integers(1, 4)))
    s = s[:12].capitalize()
    if rng.random() < 0.2:
        s += str(rng.integers(1, 100))
    if rng.random() < 0.15:
        s = s.upper()
    return s, "latin"


TITLES = ("Knight", "Healer", "Guild", "Mage", "Lv.", "Master", "Hunter", "Sage")


def random_title(rng):
    """A title line as games show one above a name: a guild, a rank or a level."""
    r = rng.random()
    if r < 0.3:
        return "".join(KANA[rng.integers(len(KANA))] for _ in range(rng.integers(2, 6)))
    if r < 0.5:
        return "Lv.%d" % rng.integers(1, 100)
    word = TITLES[rng.integers(len(TITLES))]
    return ("<%s>" if rng.random() < 0.5 else "[%s]") % (word + random_name(rng)[0][:6].lower())


# ---------------------------------------------------------------------------------------------
# Moving things: names and decoys, each a track living some frames.

class Track:
    def __init__(self, kind, text, script, font, size, letters, coverage, x0, y0, vx, vy, first, last, style,
                 title=None):
        self.kind, self.text, self.script, self.font, self.size = kind, text, script, font, size
        self.title = title
        self.letters, self.coverage = letters, coverage
        self.x0, self.y0, self.vx, self.vy = x0, y0, vx, vy
        self.first, self.last = first, last
        self.style = style  # colours and drawing of this track
        self.h, self.w = coverage.shape

    def pos(self, t):
        return int(round(self.x0 + self.vx * (t - self.first))), int(round(self.y0 + self.vy * (t - self.first)))

    def swept_box(self):
        (xa, ya), (xb, yb) = self.pos(self.first), self.pos(self.last)
        return min(xa, xb), min(ya, yb), max(xa, xb) + self.w, max(ya, yb) + self.h


def boxes_apart(a, b, gap):
    return a[2] + gap <= b[0] or b[2] + gap <= a[0] or a[3] + gap <= b[1] or b[3] + gap <= a[1]


def place_tracks(rng, specs, h, w, frames, glyphs, make_style, target_alive, margin=12,
                 font_set=FONT_SETS["dejavu"], title_share=0.0):
    """Spawns tracks until about `target_alive` live in each frame; a new track keeps clear of
    every track whose life overlaps its own. A name gets a title line above it at `title_share`."""
    tracks = []
    spec_i = 0
    for t in range(frames):
        alive = [k for k in tracks if k.first <= t <= k.last]
        for _ in range(max(0, target_alive - len(alive))):
            placed = False
            for _attempt in range(30):
                text, script = random_name(rng)
                title = random_title(rng) if specs and title_share and rng.random() < title_share else None
                font = pick_font(rng, text + (title or ""), font_set)
                size = int(rng.choice(SIZES))
                spec = specs[spec_i % len(specs)] if specs else None
                style = make_style(spec)
                letters, coverage = glyphs.render_tag(text, title, font, size, style.get("antialias", False))
                if not letters or not any(m.any() for _, m in letters):
                    continue
                life = int(rng.integers(8, 21))
                first = t
                last = min(frames - 1, t + life - 1)
                speed = rng.uniform(0.5, 3.0)
                angle = rng.uniform(0, 2 * np.pi)
                vx, vy = speed * np.cos(angle), speed * np.sin(angle) * 0.5
                hh, ww = coverage.shape
                span_x = abs(vx) * (last - first) + ww
                span_y = abs(vy) * (last - first) + hh
                if span_x + 2 * margin >= w or span_y + 2 * margin >= h:
                    continue
                xs = margin + (abs(vx) * (last - first) if vx < 0 else 0)
                ys = margin + (abs(vy) * (last - first) if vy < 0 else 0)
                x0 = rng.uniform(xs, xs + w - 2 * margin - span_x)
                y0 = rng.uniform(ys, ys + h - 2 * margin - span_y)
                k = Track("name" if spec else "decoy", text, script, font, size, letters, coverage,
                          x0, y0, vx, vy, first, last, style, title)
                box = k.swept_box()
                if all(boxes_apart(box, o.swept_box(), 6) for o in tracks
                       if not (o.last < first or o.first > last)):
                    tracks.append(k)
                    spec_i += 1
                    placed = True
                    break
            if not placed:
                break
    return tracks


def draw_track(frame, labels, track, t, next_letter, instance_id, keys, info):
    x, y = track.pos(t)
    h, w = track.h, track.w
    region = frame[y:y + h, x:x + w]
    st = track.style
    union = np.zeros((h, w), dtype=bool)
    for _, m in track.letters:
        union |= m
    outline = dilate8(union) & ~union if st.get("outline") is not None else np.zeros_like(union)
    if st.get("outline") is not None:
        region[outline] = st["outline"]
    if st.get("antialias"):
        alpha = (track.coverage.astype(np.float32) / 255)[..., None]
        blended = region * (1 - alpha) + np.array(st["letter"], dtype=np.float32) * alpha
        region[...] = np.clip(np.round(blended), 0, 255).astype(np.uint8)
        # Pixels at half coverage or more are the letters; they carry the exact key colour.
        region[union] = st["letter"]
    else:
        region[union] = st["letter"]
    if track.kind != "name":
        outline_rgb = None if st.get("outline") is None else [int(v) for v in st["outline"]]
        info["decoys"].append({"kind": st["decoy"], "text": track.text, "x": x, "y": y, "w": w, "h": h,
                               "letter": [int(v) for v in st["letter"]], "outline": outline_rgb})
        return next_letter
    lab = labels[y:y + h, x:x + w]
    lab[outline] = lc.OUTLINE_BIT | instance_id
    for ch, m in track.letters:
        if not m.any():
            continue
        lab[m] = next_letter
        info["letters"][str(next_letter)] = {"instance": instance_id, "char": ch}
        next_letter += 1
    pair = st["pair"]
    info["instances"].append({
        "id": instance_id, "text": track.text, "title": track.title, "script": track.script, "font": track.font,
        "size": track.size,
        "confirm": pair[0], "trigger": pair[1], "confirm_name": keys.confirms[pair[0]][3],
        "trigger_name": keys.triggers[pair[1]][3], "antialias": bool(st.get("antialias")),
        "outline_is_confirm": keys.trigger_rgb[pair[1]] in keys.confirm_rgb, "x": x, "y": y})
    return next_letter


# Decoys: colours near no key pair or only half of one.
DECOY_LETTERS = ((255, 230, 40), (250, 250, 235), (230, 240, 255), (255, 160, 200), (200, 255, 200),
                 (245, 245, 245), (180, 200, 255))
DECOY_OUTLINES = ((90, 20, 20), (40, 20, 60), (20, 40, 20), (60, 40, 10), (30, 30, 40))


def decoy_style(rng, keys):
    kind = rng.integers(4)
    if kind == 0:  # light text without outline, in an exact confirm colour
        return {"letter": keys.confirm_rgb[rng.integers(len(keys.confirm_rgb))], "outline": None,
                "decoy": "key letters, no outline"}
    if kind == 1:  # outlined text in colours near no key
        return {"letter": DECOY_LETTERS[rng.integers(len(DECOY_LETTERS))],
                "outline": DECOY_OUTLINES[rng.integers(len(DECOY_OUTLINES))], "decoy": "no key colour"}
    if kind == 2:  # a trigger-coloured outline around letters of no key colour
        return {"letter": DECOY_LETTERS[rng.integers(len(DECOY_LETTERS))],
                "outline": keys.trigger_rgb[rng.integers(len(keys.trigger_rgb))], "decoy": "trigger outline only"}
    # confirm-coloured letters with an outline near, but not at, a trigger colour
    base = np.array(keys.trigger_rgb[rng.integers(len(keys.trigger_rgb))], dtype=int)
    near = tuple(int(v) for v in np.clip(base + rng.choice([-1, 1], 3) * rng.integers(3, 9, 3), 0, 255))
    return {"letter": keys.confirm_rgb[rng.integers(len(keys.confirm_rgb))], "outline": near,
            "decoy": "key letters, outline near a trigger"}


def draw_panels(rng, img, count, rects=None):
    """UI panels: dark near-navy boxes with a lighter border and light text near white. Appends
    each panel's (x, y, w, h) to `rects`."""
    h, w = img.shape[:2]
    glyphs = Glyphs()
    for _ in range(count):
        ph, pw = rng.integers(40, 140), rng.integers(120, 360)
        y, x = rng.integers(0, h - ph), rng.integers(0, w - pw)
        fill = np.clip(np.array([24, 34, 80]) + rng.integers(-14, 15, 3), 0, 255)
        img[y:y + ph, x:x + pw] = fill
        if rects is not None:
            rects.append((int(x), int(y), int(pw), int(ph)))
        border = np.clip(np.array([150, 150, 170]) + rng.integers(-30, 31, 3), 0, 255)
        img[y:y + 2, x:x + pw] = border
        img[y + ph - 2:y + ph, x:x + pw] = border
        img[y:y + ph, x:x + 2] = border
        img[y:y + ph, x + pw - 2:x + pw] = border
        ty = y + 6
        while ty + 14 < y + ph:
            text = random_name(rng)[0] + " " + random_name(rng)[0]
            letters, cov = glyphs.render(text, pick_font(rng, text), 11)
            if letters:
                hh, ww = cov.shape
                ww = min(ww, pw - 10)
                hh = min(hh, y + ph - ty)
                union = np.zeros(cov.shape, dtype=bool)
                for _, m in letters:
                    union |= m
                colour = np.clip(np.array([236, 236, 240]) + rng.integers(-10, 6, 3), 0, 255)
                region = img[ty:ty + hh, x + 5:x + 5 + ww]
                region[union[:hh, :ww]] = colour
            ty += 16
    return img


# ---------------------------------------------------------------------------------------------
# Scenes.

def build_scene(kind, out_dir, frames, h, w, seed, specs, keys, font_set=FONT_SETS["dejavu"], title_share=0.0,
                art_split="held_out"):
    rng = np.random.default_rng(seed)
    pan = (int(rng.integers(0, 2)) + 1, int(rng.integers(0, 2)))  # camera pan, px per frame
    bh, bw = h + pan[1] * frames + 2, w + pan[0] * frames + 2
    if kind in ART_KINDS:
        import art_scenes  # needs the game data packages; the default corpus does not
        art_scenes.use_split(art_split)
        background = art_scenes.art_background(kind, rng, bh, bw, value_noise)
    else:
        background = game_background(rng, bh, bw, keys)
    panels = []  # UI panels in background coordinates
    if kind == "surfaces":
        background = add_surfaces(rng, background, keys)
    if kind == "decoys":
        background = draw_panels(rng, background, max(3, (h * w) // 150000), panels)
    glyphs = Glyphs()
    area = h * w / (1280 * 720)
    if kind in NAME_KINDS:
        def make_style(spec):
            return {"letter": keys.confirm_rgb[spec[0]], "outline": keys.trigger_rgb[spec[1]], "pair": spec,
                    "antialias": kind == "names-aa"}
        tracks = place_tracks(rng, specs, h, w, frames, glyphs, make_style, int(24 * area),
                              font_set=font_set, title_share=title_share)
    elif kind == "decoys":
        tracks = place_tracks(rng, None, h, w, frames, glyphs, lambda _spec: decoy_style(rng, keys), int(24 * area),
                              font_set=font_set)
    else:
        tracks = []
    os.makedirs(os.path.join(out_dir, "frames"), exist_ok=True)
    os.makedirs(os.path.join(out_dir, "labels"), exist_ok=True)
    pairs_seen = set()
    instances = 0
    for t in range(frames):
        ox, oy = pan[0] * t, pan[1] * t
        frame = background[oy:oy + h, ox:ox + w].copy()
        labels = np.zeros((h, w), dtype=np.uint16)
        info = {"frame": t, "scene": kind, "letters": {}, "instances": [], "decoys": []}
        if kind == "decoys":
            info["panels"] = []
            for px, py, pw, ph in panels:
                x0, y0 = max(px - ox, 0), max(py - oy, 0)
                x1, y1 = min(px - ox + pw, w), min(py - oy + ph, h)
                if x0 < x1 and y0 < y1:
                    info["panels"].append({"x": x0, "y": y0, "w": x1 - x0, "h": y1 - y0})
        next_letter = 1
        for k in tracks:
            if k.first <= t <= k.last:
                iid = len(info["instances"]) + 1
                next_letter = draw_track(frame, labels, k, t, next_letter, iid, keys, info)
        for inst in info["instances"]:
            pairs_seen.add((inst["confirm"], inst["trigger"]))
        instances += len(info["instances"])
        Image.fromarray(frame).save(os.path.join(out_dir, "frames", "%06d.png" % t), compress_level=1)
        Image.fromarray(labels).save(os.path.join(out_dir, "labels", "%06d.png" % t))
        with open(os.path.join(out_dir, "labels", "%06d.json" % t), "w", encoding="utf-8") as f:
            json.dump(info, f, ensure_ascii=False)
    return {"kind": kind, "frames": frames, "instances": instances,
            "name_tracks": sum(1 for k in tracks if k.kind == "name"), "pairs": sorted(pairs_seen)}


def master_folder(scene_dir, style, base):
    """Where the frames and labels a style is recorded from lie: the scene's own, or those of a
    larger master."""
    g = geometry(style)
    if g.master == (1, 1):
        return scene_dir
    return os.path.join(scene_dir, "master-%dx%d" % g.master_size(base))


def record(scene_dir, style, jobs_threads, base):
    out = os.path.join(scene_dir, style + ".mkv")
    args = STYLES[style]
    tags = [] if style == "rgb-lossless" else yuv_args(geometry(style), geometry(style).recorded_size(base))
    frames = os.path.join(master_folder(scene_dir, style, base), "frames", "%06d.png")
    cmd = ["ffmpeg", "-v", "error", "-y", "-framerate", str(FPS), "-i", frames] \
        + tags + args + ["-threads", str(jobs_threads), out + ".part.mkv"]
    subprocess.run(cmd, check=True)
    os.replace(out + ".part.mkv", out)


def pair_schedule(rng, keys):
    """Every (confirm, trigger) pair, shuffled; each name scene deals names from another point of
    the list, so that across the corpus every pair is drawn."""
    pairs = [(c, t) for c in range(len(keys.confirms)) for t in range(len(keys.triggers))]
    order = rng.permutation(len(pairs))
    return [pairs[i] for i in order]


def parse_size(text):
    try:
        w, h = (int(v) for v in text.lower().split("x"))
    except ValueError:
        raise argparse.ArgumentTypeError("size must be WIDTHxHEIGHT, such as 1280x720")
    if w < 320 or h < 240 or w % 2 or h % 2:
        raise argparse.ArgumentTypeError("size must be at least 320x240 with even sides")
    return w, h


# What --held-out builds: the corpus the learned detector is measured on. Its seed is none that
# training uses, its fonts are none that training draws with, two of five names carry a title.
HELD_OUT = {"seed": 2611, "scenes": DEFAULT_SCENES + ART_KINDS, "fonts": "held-out", "titles": 0.4,
            "styles": ("420-crf18", "420-crf23", "420-crf28", "420-crf18-up1.5", "420-crf18-down0.67"),
            "art": "held_out"}
# What --tuning builds: the held-out corpus's scenes and styles over the train split's art, drawn
# with the training fonts from a seed of its own; the detector's settings are chosen on it.
TUNING = dict(HELD_OUT, seed=733, fonts="dejavu", art="train")


def build_one(job):
    """Draws one scene (and the larger masters its styles need) and records it in every style."""
    name, kind, scene_dir, frames, base, seed, specs, styles, threads, font_set, titles, art_split = job
    keys = Keys()
    if os.path.exists(scene_dir):
        shutil.rmtree(scene_dir)
    w, h = base
    info = build_scene(kind, scene_dir, frames, h, w, seed, specs, keys, font_set, titles, art_split)
    info["name"] = name
    masters = {}
    for style in styles:
        folder = master_folder(scene_dir, style, base)
        if folder != scene_dir and folder not in masters:
            mw, mh = geometry(style).master_size(base)
            m = build_scene(kind, folder, frames, mh, mw, seed + 500, specs, keys, font_set, titles, art_split)
            masters[folder] = {"folder": os.path.basename(folder), "width": mw, "height": mh,
                               "instances": m["instances"], "pairs": m["pairs"]}
    if masters:
        info["masters"] = list(masters.values())
    for style in styles:
        record(scene_dir, style, threads, base)
    return info


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--out", default=os.path.join(lc.REPO, "build", "leaks"), help="output folder (build/leaks)")
    p.add_argument("--held-out", action="store_true",
                   help="the held-out corpus's seed, scenes, fonts, titles and styles (%s)" % ", ".join(
                       "%s %s" % (k, v if isinstance(v, (str, int, float)) else ",".join(v)) for k, v in HELD_OUT.items()))
    p.add_argument("--tuning", action="store_true",
                   help="the tuning corpus: the held-out corpus's scenes, titles and styles over the train split's "
                        "game art, fonts dejavu, seed %d" % TUNING["seed"])
    p.add_argument("--seed", type=int, help="seed (17; 2611 with --held-out, 733 with --tuning)")
    p.add_argument("--size", type=parse_size, default=(1280, 720), help="WIDTHxHEIGHT (1280x720; 1920x1080 too)")
    p.add_argument("--frames", type=int, default=30, help="frames per scene (30)")
    p.add_argument("--scenes", help="comma-separated scene kinds, a kind may repeat (%s): %s" % (
        ",".join(DEFAULT_SCENES), ", ".join(SCENE_KINDS)))
    p.add_argument("--styles", help="recording styles (%s): %s" % (",".join(DEFAULT_STYLES), ", ".join(STYLES)))
    p.add_argument("--fonts", choices=sorted(FONT_SETS), help="the fonts names are drawn in (dejavu)")
    p.add_argument("--titles", type=float, help="share of names with a title line above them (0)")
    p.add_argument("--jobs", type=int, default=2, help="ffmpeg threads (2)")
    p.add_argument("--scene-jobs", type=int, default=1, help="scenes drawn and recorded at once (1)")
    p.add_argument("--force", action="store_true", help="rebuild even when OUT/corpus.json exists")
    a = p.parse_args(argv)
    if a.held_out and a.tuning:
        p.error("--held-out and --tuning build different corpora; pass one")
    preset = HELD_OUT if a.held_out else TUNING if a.tuning else {
        "seed": 17, "scenes": DEFAULT_SCENES, "styles": DEFAULT_STYLES, "fonts": "dejavu", "titles": 0.0,
        "art": "held_out"}
    seed = preset["seed"] if a.seed is None else a.seed
    scenes = [s for s in (a.scenes or ",".join(preset["scenes"])).split(",") if s]
    styles = [s for s in (a.styles or ",".join(preset["styles"])).split(",") if s]
    fonts = a.fonts or preset["fonts"]
    titles = preset["titles"] if a.titles is None else a.titles
    for s in scenes:
        if s not in SCENE_KINDS:
            p.error("unknown scene kind '%s'; use %s" % (s, ", ".join(SCENE_KINDS)))
    for s in styles:
        if s not in STYLES:
            p.error("unknown recording style '%s'; use %s" % (s, ", ".join(STYLES)))
    if a.frames < 1:
        p.error("--frames must be 1 or more")
    if not 0 <= titles <= 1:
        p.error("--titles must lie between 0 and 1")
    if a.jobs < 1 or a.scene_jobs < 1:
        p.error("--jobs and --scene-jobs must be 1 or more")
    for s in styles:
        g = geometry(s)
        for fraction in (g.master, g.recorded):
            if any(v * fraction[0] % (2 * fraction[1]) for v in a.size):
                p.error("--size: style %s needs sides that stay even at %d/%d of them" % (s, *fraction))
    if shutil.which("ffmpeg") is None:
        raise SystemExit("make_corpus: ffmpeg not found (apt-get install ffmpeg)")
    for f in FONT_SETS[fonts][0] + FONT_SETS[fonts][1]:
        find_font(f)
    manifest = os.path.join(a.out, "corpus.json")
    if os.path.exists(manifest) and not a.force:
        print("make_corpus: %s exists; --force rebuilds it" % manifest)
        return 0
    start = time.time()
    keys = Keys()
    os.makedirs(a.out, exist_ok=True)
    if os.path.exists(manifest):
        os.remove(manifest)
    base = a.size
    w, h = base
    schedule = pair_schedule(np.random.default_rng(seed), keys)
    jobs = []
    name_scene = 0
    counts = {}
    for i, kind in enumerate(scenes):
        counts[kind] = counts.get(kind, 0) + 1
        name = kind if counts[kind] == 1 else "%s%d" % (kind, counts[kind])
        # Each name scene walks the pair list from another point.
        offset = (name_scene * 37) % len(schedule)
        specs = schedule[offset:] + schedule[:offset]
        if kind in NAME_KINDS:
            name_scene += 1
        jobs.append((name, kind, os.path.join(a.out, name), a.frames, base, seed * 1000 + i, specs, styles, a.jobs,
                     FONT_SETS[fonts], titles, preset["art"]))
    built = []
    with cf.ProcessPoolExecutor(max_workers=min(a.scene_jobs, len(jobs))) as pool:
        for info in pool.map(build_one, jobs):
            built.append(info)
            print("make_corpus: %-10s %3d frames, %4d name instances, %2d key pairs (%.0f s)" %
                  (info["name"], a.frames, info["instances"], len(info["pairs"]), time.time() - start), flush=True)
    pairs = {tuple(pp) for s in built for pp in s["pairs"] + [q for m in s.get("masters", []) for q in m["pairs"]]}
    recordings = {}
    for s in styles:
        g = geometry(s)
        mw, mh = g.master_size(base)
        rw, rh = g.recorded_size(base)
        recordings[s] = {"master": "" if g.master == (1, 1) else "master-%dx%d" % (mw, mh),
                         "master_width": mw, "master_height": mh, "width": rw, "height": rh,
                         "scaler": g.scaler, "matrix": None if s == "rgb-lossless" else g.matrix}
    corpus = {"seed": seed, "width": w, "height": h, "frames": a.frames, "fps": FPS, "preset": PRESET,
              "fonts": fonts, "titles": titles, "art": preset["art"],
              "styles": {s: " ".join(STYLES[s]) for s in styles}, "recordings": recordings, "scenes": built,
              "key_pairs_drawn": len(pairs), "key_pairs_total": len(keys.confirms) * len(keys.triggers),
              "build_seconds": round(time.time() - start, 1)}
    with open(manifest + ".part", "w", encoding="utf-8") as f:
        json.dump(corpus, f, indent=1)
    os.replace(manifest + ".part", manifest)
    print("make_corpus: %d of %d key pairs drawn; built in %.0f s into %s" %
          (len(pairs), corpus["key_pairs_total"], corpus["build_seconds"], a.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
