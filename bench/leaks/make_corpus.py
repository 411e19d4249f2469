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
"""
import argparse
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
SCENE_KINDS = ("names", "surfaces", "decoys", "empty", "names-aa")
DEFAULT_SCENES = ("names", "surfaces", "decoys", "empty")

PRESET = "medium"
STYLES = {
    "rgb-lossless": ["-c:v", "libx264rgb", "-qp", "0", "-preset", PRESET, "-pix_fmt", "rgb24"],
    "444-lossless": ["-c:v", "libx264", "-qp", "0", "-preset", PRESET, "-pix_fmt", "yuv444p"],
    "444-crf18": ["-c:v", "libx264", "-crf", "18", "-preset", PRESET, "-pix_fmt", "yuv444p"],
    "420-lossless": ["-c:v", "libx264", "-qp", "0", "-preset", PRESET, "-pix_fmt", "yuv420p"],
    "420-crf18": ["-c:v", "libx264", "-crf", "18", "-preset", PRESET, "-pix_fmt", "yuv420p"],
    "420-crf23": ["-c:v", "libx264", "-crf", "23", "-preset", PRESET, "-pix_fmt", "yuv420p"],
}
# RGB to YUV as capture software writes it: BT.601, limited range, tagged so.
YUV_TAGS = ["-vf", "scale=out_color_matrix=bt601:out_range=tv", "-colorspace", "smpte170m",
            "-color_primaries", "smpte170m", "-color_trc", "smpte170m", "-color_range", "tv"]
FPS = 30

FONT_DIRS = ("/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/vlgothic")
LATIN_FONTS = ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSerif.ttf", "DejaVuSansMono.ttf",
               "DejaVuSansCondensed.ttf")
KANA_FONTS = ("VL-Gothic-Regular.ttf", "VL-PGothic-Regular.ttf")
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
    raise SystemExit("make_corpus: font %s not found (install fonts-dejavu-core and fonts-vlgothic)" % name)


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


def dilate8(mask):
    out = mask.copy()
    out[1:] |= mask[:-1]
    out[:-1] |= mask[1:]
    rows = out.copy()
    out[:, 1:] |= rows[:, :-1]
    out[:, :-1] |= rows[:, 1:]
    return out


def pick_font(rng, text):
    """A font that has every letter of `text`: kana only from the Japanese fonts."""
    fonts = KANA_FONTS if any(ch in KANA for ch in text) else LATIN_FONTS + KANA_FONTS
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


# ---------------------------------------------------------------------------------------------
# Moving things: names and decoys, each a track living some frames.

class Track:
    def __init__(self, kind, text, script, font, size, letters, coverage, x0, y0, vx, vy, first, last, style):
        self.kind, self.text, self.script, self.font, self.size = kind, text, script, font, size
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


def place_tracks(rng, specs, h, w, frames, glyphs, make_style, target_alive, margin=12):
    """Spawns tracks until about `target_alive` live in each frame; a new track keeps clear of
    every track whose life overlaps its own."""
    tracks = []
    spec_i = 0
    for t in range(frames):
        alive = [k for k in tracks if k.first <= t <= k.last]
        for _ in range(max(0, target_alive - len(alive))):
            placed = False
            for _attempt in range(30):
                text, script = random_name(rng)
                font = pick_font(rng, text)
                size = int(rng.choice(SIZES))
                spec = specs[spec_i % len(specs)] if specs else None
                style = make_style(spec)
                letters, coverage = glyphs.render(text, font, size, style.get("antialias", False))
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
                          x0, y0, vx, vy, first, last, style)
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
        "id": instance_id, "text": track.text, "script": track.script, "font": track.font, "size": track.size,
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

def build_scene(kind, out_dir, frames, h, w, seed, specs, keys):
    rng = np.random.default_rng(seed)
    pan = (int(rng.integers(0, 2)) + 1, int(rng.integers(0, 2)))  # camera pan, px per frame
    bh, bw = h + pan[1] * frames + 2, w + pan[0] * frames + 2
    background = game_background(rng, bh, bw, keys)
    panels = []  # UI panels in background coordinates
    if kind == "surfaces":
        background = add_surfaces(rng, background, keys)
    if kind == "decoys":
        background = draw_panels(rng, background, max(3, (h * w) // 150000), panels)
    glyphs = Glyphs()
    area = h * w / (1280 * 720)
    names = kind in ("names", "surfaces", "names-aa")
    if names:
        def make_style(spec):
            return {"letter": keys.confirm_rgb[spec[0]], "outline": keys.trigger_rgb[spec[1]], "pair": spec,
                    "antialias": kind == "names-aa"}
        tracks = place_tracks(rng, specs, h, w, frames, glyphs, make_style, int(24 * area))
    elif kind == "decoys":
        tracks = place_tracks(rng, None, h, w, frames, glyphs, lambda _spec: decoy_style(rng, keys), int(24 * area))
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


def record(scene_dir, style, jobs_threads):
    out = os.path.join(scene_dir, style + ".mkv")
    args = STYLES[style]
    tags = [] if style == "rgb-lossless" else YUV_TAGS
    cmd = ["ffmpeg", "-v", "error", "-y", "-framerate", str(FPS), "-i", os.path.join(scene_dir, "frames", "%06d.png")] \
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


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--out", default=os.path.join(lc.REPO, "build", "leaks"), help="output folder (build/leaks)")
    p.add_argument("--seed", type=int, default=17)
    p.add_argument("--size", type=parse_size, default=(1280, 720), help="WIDTHxHEIGHT (1280x720; 1920x1080 too)")
    p.add_argument("--frames", type=int, default=30, help="frames per scene (30)")
    p.add_argument("--scenes", default=",".join(DEFAULT_SCENES),
                   help="comma-separated scene kinds, a kind may repeat: " + ", ".join(SCENE_KINDS))
    p.add_argument("--styles", default=",".join(STYLES), help="recording styles: " + ", ".join(STYLES))
    p.add_argument("--jobs", type=int, default=2, help="ffmpeg threads (2)")
    p.add_argument("--force", action="store_true", help="rebuild even when OUT/corpus.json exists")
    a = p.parse_args(argv)
    scenes = [s for s in a.scenes.split(",") if s]
    styles = [s for s in a.styles.split(",") if s]
    for s in scenes:
        if s not in SCENE_KINDS:
            p.error("unknown scene kind '%s'; use %s" % (s, ", ".join(SCENE_KINDS)))
    for s in styles:
        if s not in STYLES:
            p.error("unknown recording style '%s'; use %s" % (s, ", ".join(STYLES)))
    if a.frames < 1:
        p.error("--frames must be 1 or more")
    if shutil.which("ffmpeg") is None:
        raise SystemExit("make_corpus: ffmpeg not found (apt-get install ffmpeg)")
    manifest = os.path.join(a.out, "corpus.json")
    if os.path.exists(manifest) and not a.force:
        print("make_corpus: %s exists; --force rebuilds it" % manifest)
        return 0
    start = time.time()
    keys = Keys()
    os.makedirs(a.out, exist_ok=True)
    if os.path.exists(manifest):
        os.remove(manifest)
    w, h = a.size
    schedule = pair_schedule(np.random.default_rng(a.seed), keys)
    built = []
    name_scene = 0
    counts = {}
    for i, kind in enumerate(scenes):
        counts[kind] = counts.get(kind, 0) + 1
        name = kind if counts[kind] == 1 else "%s%d" % (kind, counts[kind])
        # Each name scene walks the pair list from another point.
        offset = (name_scene * 37) % len(schedule)
        specs = schedule[offset:] + schedule[:offset]
        if kind in ("names", "surfaces", "names-aa"):
            name_scene += 1
        scene_dir = os.path.join(a.out, name)
        if os.path.exists(scene_dir):
            shutil.rmtree(scene_dir)
        info = build_scene(kind, scene_dir, a.frames, h, w, a.seed * 1000 + i, specs, keys)
        info["name"] = name
        for style in styles:
            record(scene_dir, style, a.jobs)
        built.append(info)
        print("make_corpus: %-10s %3d frames, %4d name instances, %2d key pairs (%.0f s)" %
              (name, a.frames, info["instances"], len(info["pairs"]), time.time() - start), flush=True)
    pairs = {tuple(pp) for s in built for pp in s["pairs"]}
    corpus = {"seed": a.seed, "width": w, "height": h, "frames": a.frames, "fps": FPS, "preset": PRESET,
              "styles": {s: " ".join(STYLES[s]) for s in styles}, "scenes": built,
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
