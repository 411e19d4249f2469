"""Shared pieces of the name-coverage corpus: key colours, the host's colour formula, the
ground truth of a frame and the painted-pixel classifier.

The key and fill colours are read from the filter's own headers, so the corpus always draws
the colours that the filter looks for.
"""
import json
import os
import re
import subprocess

import numpy as np

import recorded_truth as rt

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Label values: letter ids count from 1; an outline pixel holds OUTLINE_BIT | instance id.
OUTLINE_BIT = 0x8000

# A hit at column l paints columns l - 5 .. l + 4 (and the same rows around row k): a pixel at x
# can be painted by a hit in columns x - 4 .. x + 5.
BLOCK_REACH = (-4, 5)


def _read_table(text, name):
    m = re.search(name + r"\[\d+\]\s*=\s*\{(.*?)\};", text, re.S)
    if not m:
        raise RuntimeError("cannot find " + name + " in masking/key_colours.h")
    rows = re.findall(r"\{\s*(-?\d+)\s*,\s*(-?\d+)\s*,\s*(-?\d+)\s*\}\s*,?\s*//\s*([^\n]*)", m.group(1))
    return [(int(y), int(cb), int(cr), label.strip()) for y, cb, cr, label in rows]


def read_keys(repo=REPO):
    """(triggers, confirms, magenta): lists of (y, cb, cr, label) and the magenta fill (y, cb, cr)."""
    with open(os.path.join(repo, "masking", "key_colours.h"), encoding="utf-8") as f:
        text = f.read()
    triggers, confirms = _read_table(text, "TriggerKeys"), _read_table(text, "ConfirmKeys")
    with open(os.path.join(repo, "masking", "fill_colour.h"), encoding="utf-8") as f:
        m = re.search(r"case Magenta:\s*return PixelYC\{\s*(-?\d+),\s*(-?\d+),\s*(-?\d+)\s*\}", f.read())
    if len(triggers) != 9 or len(confirms) != 11 or not m:
        raise RuntimeError("unexpected key tables in masking/key_colours.h or fill_colour.h")
    return triggers, confirms, tuple(int(v) for v in m.groups())


# The host's integer formula from 8-bit RGB to (y, cb, cr), one term per channel.
_TERMS = {
    "y": ((4918, 354), (9655, 585), (1875, 523)),
    "cb": ((-2775, 240), (-5449, 515), (8224, 256)),
    "cr": ((8224, 256), (-6887, 110), (-1337, 646)),
}
_TABLES = {k: [((a * np.arange(256, dtype=np.int64) + b) >> 10).astype(np.int32) for a, b in v]
           for k, v in _TERMS.items()}


def rgb_to_yc(rgb):
    """uint8 array (..., 3) -> int32 array (..., 3) of the host's y, cb, cr."""
    r, g, b = rgb[..., 0], rgb[..., 1], rgb[..., 2]
    return np.stack([t[0][r] + t[1][g] + t[2][b] for t in (_TABLES["y"], _TABLES["cb"], _TABLES["cr"])], axis=-1)


def yc_to_rgb(yc):
    """The 8-bit RGB colour whose host conversion is exactly `yc` (searched around the BT.601
    inverse); raises when there is none."""
    y, cb, cr = (v / 4096.0 for v in yc)
    guess = [round(255 * c) for c in (y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb)]
    span = np.arange(-3, 4)
    cand = np.stack(np.meshgrid(*[np.clip(g + span, 0, 255) for g in guess], indexing="ij"), -1).reshape(-1, 3)
    err = np.abs(rgb_to_yc(cand.astype(np.uint8)) - np.array(yc)).max(axis=1)
    if err.min() != 0:
        raise RuntimeError("no 8-bit RGB colour converts exactly to %s" % (yc,))
    return tuple(int(v) for v in cand[int(err.argmin())])


def distance_to_keys(yc, keys):
    """Per pixel, the smallest tolerance at which the pixel matches one of `keys` (max of the
    luma and chroma differences, as the filter's test with both tolerances equal)."""
    best = None
    for k in keys:
        d = np.abs(yc - np.array(k[:3], dtype=np.int32)).max(axis=-1)
        best = d if best is None else np.minimum(best, d)
    return best


# ---------------------------------------------------------------------------------------------
# Ground truth of a frame.

def load_truth(scene_dir, frame):
    """(labels uint16 HxW, info dict) of one frame of a scene."""
    from PIL import Image
    labels = np.array(Image.open(os.path.join(scene_dir, "labels", "%06d.png" % frame)), dtype=np.uint16)
    with open(os.path.join(scene_dir, "labels", "%06d.json" % frame), encoding="utf-8") as f:
        info = json.load(f)
    return labels, info


def dilate_block_reach(mask):
    """Pixels that a 10x10 name block around some pixel of `mask` can cover."""
    lo, hi = BLOCK_REACH
    out = np.zeros_like(mask)
    rows = np.zeros_like(mask)
    h, w = mask.shape
    for d in range(lo, hi + 1):  # a source at y + d covers y
        if d >= 0:
            rows[: h - d] |= mask[d:]
        else:
            rows[-d:] |= mask[: h + d]
    for d in range(lo, hi + 1):
        if d >= 0:
            out[:, : w - d] |= rows[:, d:]
        else:
            out[:, -d:] |= rows[:, : w + d]
    return out


def _is_letter(values):
    return (values > 0) & (values < OUTLINE_BIT)


def legitimate_cover(labels, info, shape):
    """Where a name block may legitimately lie in the recorded frame of `shape`: the reach of every
    letter pixel, and of every outline pixel whose colour is also a confirm colour (such pixels
    touch trigger-coloured outline pixels and are name pixels the filter finds)."""
    confirm_outlines = np.array([OUTLINE_BIT | i["id"] for i in info["instances"] if i.get("outline_is_confirm")],
                                dtype=np.uint16)
    pix, _vals = rt.recorded_pixels(labels, shape, lambda v: _is_letter(v) | np.isin(v, confirm_outlines))
    sources = np.zeros(shape, dtype=bool)
    sources.reshape(-1)[pix] = True
    return dilate_block_reach(sources)


def _letter_counts(pix, vals, info, painted):
    """Per letter id, the recorded pixels its footprint covers and how many of them are unpainted,
    from the (pixel, label) pairs of the recorded frame."""
    n_letters = len(info["letters"])
    letters = _is_letter(vals)
    pix, ids = pix[letters], vals[letters]
    total = np.bincount(ids, minlength=n_letters + 1)
    unpainted = np.bincount(ids[~painted.reshape(-1)[pix]], minlength=n_letters + 1)
    return total, unpainted


def frame_scores(labels, info, painted):
    """Per-frame numbers from the painted mask (of the recorded frame; labels are the master's,
    mapped to the recorded size when the two differ).

    instances: list of (instance id, fully covered bool); readable: whether some letter has half
    or more of its pixels unpainted; wrong: painted pixels outside the legitimate cover."""
    pix, vals = rt.recorded_pixels(labels, painted.shape, _is_letter)
    total, unpainted = _letter_counts(pix, vals, info, painted)
    instance_open = {}
    readable = False
    for lid_str, letter in info["letters"].items():
        lid = int(lid_str)
        inst = letter["instance"]
        instance_open[inst] = instance_open.get(inst, False) or unpainted[lid] > 0
        if total[lid] > 0 and 2 * unpainted[lid] >= total[lid]:
            readable = True
    wrong = int(np.count_nonzero(painted & ~legitimate_cover(labels, info, painted.shape))) if painted.any() else 0
    instances = [(i["id"], not instance_open.get(i["id"], False)) for i in info["instances"]]
    # What each instance was drawn with, for coverage by key pair, size and script.
    # Pairs are named by their places in the key tables, counting from 1, and their colours.
    drawn = [{"pair": "C%s %s / T%s %s" % (i.get("confirm", -1) + 1, i.get("confirm_name"), i.get("trigger", -1) + 1,
                                          i.get("trigger_name")), "size": i.get("size"),
              "script": i.get("script")} for i in info["instances"]]
    return {"instances": instances, "drawn": drawn, "readable": readable, "wrong": wrong,
            "pixels": int(painted.size)}


# A letter is readable when at least this many of its pixels show in the recording and half or
# more of them are unpainted; a name's box (its letters and outline) grown by BOX_GROWTH pixels is
# where painting counts as the name's.
READABLE_LEAST_PIXELS = 4
BOX_GROWTH = 5


def name_scores(labels, info, painted):
    """The measures of names as recorded, from the painted mask of the recorded frame and the
    master's labels (mapped to the recorded size when the two differ):

    instances: list of (instance id, fully covered, has a readable letter): fully covered when every
      recorded pixel that a letter's footprint covers is painted; a readable letter shows
      READABLE_LEAST_PIXELS or more such pixels and half or more of them are unpainted;
    outside: painted pixels outside every name's box (the bounding box of the recorded pixels its
      letters' and outline's footprints cover) grown by BOX_GROWTH on every side."""
    pix, vals = rt.recorded_pixels(labels, painted.shape, lambda v: v > 0)
    total, unpainted = _letter_counts(pix, vals, info, painted)
    instance_of = {int(k): v["instance"] for k, v in info["letters"].items()}
    open_, readable = {}, {}
    for lid, inst in instance_of.items():
        open_[inst] = open_.get(inst, False) or unpainted[lid] > 0
        readable[inst] = readable.get(inst, False) or (
            total[lid] >= READABLE_LEAST_PIXELS and 2 * unpainted[lid] >= total[lid])
    owner = np.where(vals & OUTLINE_BIT, vals & ~OUTLINE_BIT, 0)
    letters = (vals & OUTLINE_BIT) == 0
    if letters.any():
        lookup = np.zeros(int(vals[letters].max()) + 1, dtype=np.int64)
        for lid, inst in instance_of.items():
            if lid < len(lookup):
                lookup[lid] = inst
        owner[letters] = lookup[vals[letters]]
    w = painted.shape[1]
    boxes = []
    for inst in np.unique(owner):
        if inst == 0:
            continue
        p = pix[owner == inst]
        ys, xs = p // w, p % w
        boxes.append((int(xs.min()), int(ys.min()), int(xs.max()), int(ys.max())))
    outside = painted & ~rt.grown_boxes_mask(boxes, painted.shape, BOX_GROWTH)
    instances = [(i["id"], not open_.get(i["id"], False), bool(readable.get(i["id"], False)))
                 for i in info["instances"]]
    return {"instances": instances, "outside": int(np.count_nonzero(outside)), "pixels": int(painted.size)}


# ---------------------------------------------------------------------------------------------
# Decoding and the painted-pixel classifier.

# (Kr, Kb) of the matrices recordings are tagged with.
MATRICES = {"bt601": (0.299, 0.114), "bt709": (0.2126, 0.0722)}


def yuv_codes(rgb, matrix="bt601"):
    """Limited-range (Y, Cb, Cr) codes of an 8-bit RGB colour in a matrix, as an encoder writes them."""
    kr, kb = MATRICES[matrix]
    r, g, b = rgb
    y = kr * r + (1 - kr - kb) * g + kb * b
    return (round(16 + 219 / 255 * y), round(128 + 224 / 255 * (b - y) / (2 * (1 - kb))),
            round(128 + 224 / 255 * (r - y) / (2 * (1 - kr))))


def bt601_codes(rgb):
    """Limited-range BT.601 (Y, Cb, Cr) codes of an 8-bit RGB colour, as an encoder writes them."""
    return yuv_codes(rgb, "bt601")


def probe(path):
    """(width, height, pixel format) of a video's first stream."""
    s = probe_stream(path)
    return s["width"], s["height"], s["pix_fmt"]


def probe_stream(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "stream=width,height,pix_fmt,color_space", "-of", "json", path],
                         check=True, capture_output=True, text=True).stdout
    return json.loads(out)["streams"][0]


def matrix_of(path):
    """The matrix a recording is tagged with: BT.709 when it says so, BT.601 otherwise (what
    decoders take an untagged standard-definition file for)."""
    return "bt709" if probe_stream(path).get("color_space") == "bt709" else "bt601"


# Margins of the classifier, in 8-bit codes. Masked output is written losslessly (--crf 0), so a
# painted pixel's luma is magenta's code up to the rounding of the colour conversion (1), and an
# unpainted pixel keeps its decoded luma up to the same rounding (its chroma block may be
# converted again). LUMA_MARGIN takes a pixel as magenta-lumed; a pixel that was already within
# LUMA_AMBIGUOUS of magenta's luma before masking is decided by its chroma instead: painted when
# its chroma moved at least halfway towards magenta's (in 4:2:0 a chroma sample is the mean of
# its 2x2 cell, so a cell with two or more painted pixels of four passes).
LUMA_MARGIN = 2
LUMA_AMBIGUOUS = 4
CHROMA_SLACK = 3


def painted_mask(out_yuv, in_yuv, magenta_codes):
    """Painted pixels of one frame: out_yuv, in_yuv uint8 (H, W, 3), the masked output and the
    recording that was masked, decoded alike."""
    m = [int(v) for v in magenta_codes]
    y_out = out_yuv[..., 0]
    painted = (y_out >= m[0] - LUMA_MARGIN) & (y_out <= m[0] + LUMA_MARGIN)
    ys, xs = np.nonzero(painted)
    if len(ys) == 0:
        return painted
    out = out_yuv[ys, xs].astype(np.int32)
    inp = in_yuv[ys, xs].astype(np.int32)
    was_far = np.abs(inp[:, 0] - m[0]) > LUMA_AMBIGUOUS
    d_out = np.maximum(np.abs(out[:, 1] - m[1]), np.abs(out[:, 2] - m[2]))
    d_in = np.maximum(np.abs(inp[:, 1] - m[1]), np.abs(inp[:, 2] - m[2]))
    moved = 2 * d_out <= d_in + 2 * CHROMA_SLACK
    painted[ys, xs] = was_far | moved
    return painted


def exact_painted(masked_rgb, original_rgb, magenta_rgb):
    """The exact painted mask of a frame masked in RGB (a PNG through orvane): pixels that changed
    to the magenta fill."""
    is_magenta = np.all(masked_rgb == np.array(magenta_rgb, dtype=np.uint8), axis=-1)
    return is_magenta & np.any(masked_rgb != original_rgb, axis=-1)
