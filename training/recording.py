"""Recording a clip as capture software does (Debian's ffmpeg and x264, 4:2:0, a matrix and a
range, tagged, scaled or not), decoding it back to the coded planes, and the ground truth at the
recorded size."""
import os
import subprocess
import tempfile

import numpy as np
from PIL import Image

import clip
import name_net_int as nni

MATRICES = {name: (nni.MATRICES[name], tag, name) for name, tag in (("bt601", "smpte170m"), ("bt709", "bt709"))}
# Pixels this close to a visible name (at the recorded size) are neither name nor scenery.
IGNORE_RADIUS = 2
IGNORE = 255


def _even(v):
    return max(2, int(round(v / 2.0)) * 2)


def recorded_size(w, h, factor):
    return (w, h) if factor == 1 else (_even(w * factor), _even(h * factor))


def record(frames, style, workdir=None):
    """Encodes uint8 RGB frames [T, h, w, 3] and decodes them: (y [T, H, W], u, v [T, H/2, W/2]) as
    coded, with the coding (kr, kb, full_range).

    style: crf, preset, matrix (bt601 or bt709), full_range, size (W, H) and scaler flags."""
    t, h, w, _ = frames.shape
    (kr, kb), colorspace, swsmatrix = MATRICES[style["matrix"]]
    rng_tag = "pc" if style["full_range"] else "tv"
    ow, oh = style["size"]
    vf = "scale=%d:%d:flags=%s:out_color_matrix=%s:out_range=%s,format=yuv420p" % (
        ow, oh, style["flags"], swsmatrix, "full" if style["full_range"] else "limited")
    with tempfile.TemporaryDirectory(dir=workdir) as tmp:
        path = os.path.join(tmp, "clip.mkv")
        enc = ["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "%dx%d" % (w, h),
               "-r", "30", "-i", "-", "-vf", vf, "-c:v", "libx264", "-preset", style["preset"], "-crf",
               str(style["crf"]), "-colorspace", colorspace, "-color_primaries", colorspace, "-color_trc", colorspace,
               "-color_range", rng_tag, "-threads", "1", path]
        subprocess.run(enc, input=frames.tobytes(), check=True)
        # Decoded as the stream's own format, so ffmpeg converts nothing (asked for yuv420p, it
        # would squeeze a full-range stream into the limited range).
        coded = "yuvj420p" if style["full_range"] else "yuv420p"
        dec = ["ffmpeg", "-v", "error", "-threads", "1", "-i", path, "-f", "rawvideo", "-pix_fmt", coded, "-"]
        raw = subprocess.run(dec, check=True, capture_output=True).stdout
    ys = ow * oh
    cs = (ow // 2) * (oh // 2)
    per = ys + 2 * cs
    if len(raw) != per * t:
        raise RuntimeError("decoded %d bytes, expected %d" % (len(raw), per * t))
    a = np.frombuffer(raw, np.uint8).reshape(t, per)
    y = a[:, :ys].reshape(t, oh, ow)
    u = a[:, ys:ys + cs].reshape(t, oh // 2, ow // 2)
    v = a[:, ys + cs:].reshape(t, oh // 2, ow // 2)
    return y, u, v, (kr, kb, bool(style["full_range"]))


def _fraction(mask, size):
    """Share of each recorded pixel's footprint that `mask` covers."""
    im = Image.fromarray(mask.astype(np.float32), mode="F")
    return np.asarray(im.resize(size, Image.BOX), np.float32)


def _dilate(mask, r):
    out = mask.copy()
    for _ in range(r):
        d = out.copy()
        d[1:] |= out[:-1]
        d[:-1] |= out[1:]
        e = d.copy()
        e[:, 1:] |= d[:, :-1]
        e[:, :-1] |= d[:, 1:]
        out = e
    return out


def scaled_truth(cls, size):
    """Classes at the recorded size (W, H): a pixel is a letter (or outline) pixel when its
    footprint is mostly letter (or name) ink; pixels near a name and not mostly name are IGNORE."""
    if cls.shape[::-1] == tuple(size):
        name = (cls == clip.LETTER) | (cls == clip.OUTLINE) | (cls == clip.FAINT)
        out = cls.copy()
        near = _dilate(name, IGNORE_RADIUS) & ~name
        out[near] = IGNORE
        return out
    name_f = _fraction((cls == clip.LETTER) | (cls == clip.OUTLINE) | (cls == clip.FAINT), size)
    letter_f = _fraction((cls == clip.LETTER) | (cls == clip.FAINT), size)
    faint_f = _fraction(cls == clip.FAINT, size)
    covered_f = _fraction(cls == clip.COVERED, size)
    decoy_f = _fraction(cls == clip.DECOY, size)
    out = np.zeros(name_f.shape, np.uint8)
    out[decoy_f >= 0.5] = clip.DECOY
    out[covered_f >= 0.5] = clip.COVERED
    name = name_f >= 0.5
    out[name] = clip.OUTLINE
    out[name & (letter_f >= 0.5)] = clip.LETTER
    out[name & (letter_f >= 0.5) & (2 * faint_f >= letter_f)] = clip.FAINT
    near = (_dilate(name_f > 0.01, IGNORE_RADIUS)) & ~name
    out[near] = IGNORE
    return out
