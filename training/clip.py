"""One clip of game-like frames at the game's resolution: moving name tags in key colours (with
title lines), decoys, HUD digits and UI panels over scenery, some names wholly or partly covered
by the filter's blocks (its vertical blur or a solid fill), and each frame's ground truth.

Ground truth classes per pixel (uint8):
  LETTER, OUTLINE  letter and outline pixels of a name that is visible there: what must be found
  FAINT            letter pixels of a name whose key pair has little luma contrast (the letter
                   less than FAINT_CONTRAST codes brighter than its outline): names too, counted
                   apart because a luma test cannot single them out
  COVERED          pixels of a name under a block: not a name any more
  DECOY            ink of text that is not a name
  0                scenery
"""
import os
import sys

import numpy as np

import scenery
import text as tx

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "bench", "leaks"))
import leaks_common as lc  # noqa: E402

LETTER, OUTLINE, COVERED, DECOY, FAINT = 1, 2, 3, 4, 5
FAINT_CONTRAST = 16

# A block painted around a found pixel at x spans x - 5 .. x + 4 (rows alike).
BLOCK_LO, BLOCK_HI = 5, 4
BLUR_WINDOW = 10
BLUR_SEED_GREY = 124  # the blur's mid-grey seed (2000 of 4096), in RGB


class Keys:
    def __init__(self):
        triggers, confirms, magenta = lc.read_keys()
        self.trigger_rgb = [lc.yc_to_rgb(k[:3]) for k in triggers]
        self.confirm_rgb = [lc.yc_to_rgb(k[:3]) for k in confirms]
        self.trigger_names = [k[3] for k in triggers]
        self.confirm_names = [k[3] for k in confirms]
        self.fills = [lc.yc_to_rgb(magenta), lc.yc_to_rgb((565, 297, -232)), (255, 255, 255)]
        self.pairs = [(c, t) for c in range(len(confirms)) for t in range(len(triggers))]
        luma = lambda rgb: lc.bt601_codes(rgb)[0]
        self.faint = {(c, t) for c, t in self.pairs
                      if luma(self.confirm_rgb[c]) - luma(self.trigger_rgb[t]) < FAINT_CONTRAST}


class Track:
    """A line of text (and its title line) moving at a constant speed through the clip."""

    def __init__(self, kind, lines, x0, y0, vx, vy, style):
        self.kind, self.style = kind, style
        self.lines = lines  # [(dy, dx, letters, coverage)] relative to the track's corner
        self.x0, self.y0, self.vx, self.vy = x0, y0, vx, vy
        self.h = max(dy + cov.shape[0] for dy, dx, _, cov in lines)
        self.w = max(dx + cov.shape[1] for dy, dx, _, cov in lines)

    def pos(self, t):
        return int(round(self.x0 + self.vx * t)), int(round(self.y0 + self.vy * t))

    def swept_box(self, frames):
        (xa, ya), (xb, yb) = self.pos(0), self.pos(frames - 1)
        return min(xa, xb), min(ya, yb), max(xa, xb) + self.w, max(ya, yb) + self.h


def _apart(a, b, gap):
    return a[2] + gap <= b[0] or b[2] + gap <= a[0] or a[3] + gap <= b[1] or b[3] + gap <= a[1]


def _lines(rng, fonts, title, antialias):
    text, script = tx.random_name(rng)
    font = fonts.pick(rng, text)
    size = int(rng.choice(tx.SIZES))
    letters, cov = fonts.render(rng, text, font, size, antialias)
    if not letters or not any(m.any() for _, m in letters):
        return None, None
    lines = [(0, 0, letters, cov)]
    meta = {"text": text, "script": script, "font": os.path.basename(font), "size": size}
    if title:
        ttext = tx.random_title(rng, script)
        tsize = max(6, size - int(rng.integers(0, 4)))
        tl, tcov = fonts.render(rng, ttext, fonts.pick(rng, ttext), tsize, antialias)
        if tl:
            dx = (cov.shape[1] - tcov.shape[1]) // 2
            shift = max(0, -dx)
            lines = [(0, max(dx, 0), tl, tcov), (tcov.shape[0] + int(rng.integers(-1, 3)) - 2, shift, letters, cov)]
            meta["title"] = ttext
    return lines, meta


def place_tracks(rng, fonts, h, w, frames, count, make_style, kind, taken):
    tracks = []
    for _ in range(count):
        for _attempt in range(20):
            style = make_style()
            lines, meta = _lines(rng, fonts, kind == "name" and rng.random() < 0.3, style.get("antialias", False))
            if lines is None:
                continue
            speed = rng.uniform(0, 3.0) if kind == "name" else rng.uniform(0, 1.5)
            angle = rng.uniform(0, 2 * np.pi)
            vx, vy = speed * np.cos(angle), speed * np.sin(angle) * 0.5
            probe = Track(kind, lines, 0, 0, vx, vy, style)
            span_x, span_y = abs(vx) * (frames - 1) + probe.w, abs(vy) * (frames - 1) + probe.h
            if span_x + 8 >= w or span_y + 8 >= h:
                continue
            x0 = rng.uniform(4, w - 4 - span_x) + (abs(vx) * (frames - 1) if vx < 0 else 0)
            y0 = rng.uniform(4, h - 4 - span_y) + (abs(vy) * (frames - 1) if vy < 0 else 0)
            k = Track(kind, lines, x0, y0, vx, vy, style)
            k.meta = meta
            box = k.swept_box(frames)
            if all(_apart(box, o, 4) for o in taken):
                taken.append(box)
                tracks.append(k)
                break
    return tracks


# Decoys: text in colours that make no key pair. After 4:2:0 coding a stroke one or two pixels
# wide keeps little of its chroma, so a decoy colour within a few tens of codes of a key colour
# is a name in all but its label; decoy colours keep DECOY_DISTANCE codes (BT.601, the largest of
# the Y, Cb, Cr differences) from every key colour of their role.
DECOY_DISTANCE = 48


def _far_colour(rng, keys_rgb, lo, hi):
    """A random colour with channels in lo..hi, DECOY_DISTANCE codes from each of `keys_rgb`."""
    codes = np.array([lc.bt601_codes(k) for k in keys_rgb])
    while True:
        c = tuple(int(v) for v in rng.integers(lo, hi + 1, 3))
        if np.abs(np.array(lc.bt601_codes(c)) - codes).max(axis=1).min() >= DECOY_DISTANCE:
            return c


def decoy_style(rng, keys):
    kind = int(rng.integers(5))
    confirm = keys.confirm_rgb[rng.integers(len(keys.confirm_rgb))]
    other_letter = lambda: _far_colour(rng, keys.confirm_rgb, 90, 255)
    other_outline = lambda: _far_colour(rng, keys.trigger_rgb, 0, 200)
    if kind == 0:
        return {"letter": confirm, "outline": None, "decoy": "key letters, no outline"}
    if kind == 1:
        return {"letter": other_letter(), "outline": other_outline(), "decoy": "outlined, other colours"}
    if kind == 2:
        return {"letter": other_letter(), "outline": keys.trigger_rgb[rng.integers(len(keys.trigger_rgb))],
                "decoy": "trigger outline only"}
    if kind == 3:
        return {"letter": confirm, "outline": other_outline(), "decoy": "key letters, off-key outline"}
    return {"letter": other_letter(), "outline": None, "shadow": other_outline(), "decoy": "shadowed, other colours"}


def draw_text(frame, cls, track, t, keys_info=None):
    """Draws a track's lines; returns [(letter mask, outline mask)] in frame coordinates as
    (y, x, union, outline) pieces for the labels."""
    x, y = track.pos(t)
    st = track.style
    pieces = []
    for dy, dx, letters, cov in track.lines:
        hh, ww = cov.shape
        y0, x0 = y + dy, x + dx
        if y0 < 1 or x0 < 1 or y0 + hh >= frame.shape[0] or x0 + ww >= frame.shape[1]:
            continue
        union = np.any([m for _, m in letters], axis=0)
        region = frame[y0:y0 + hh, x0:x0 + ww]
        outline = np.zeros_like(union)
        if st.get("outline") is not None:
            outline = tx.dilate8(union) & ~union
            region[outline] = st["outline"]
        if st.get("shadow") is not None:
            sh = np.zeros_like(union)
            sh[1:, 1:] = union[:-1, :-1]
            region[sh & ~union] = st["shadow"]
        if st.get("antialias"):
            a = (cov.astype(np.float32) / 255)[..., None]
            region[...] = region * (1 - a) + np.asarray(st["letter"], np.float32) * a
        region[union] = st["letter"]
        pieces.append((y0, x0, union, outline))
    return pieces


def label_name(cls, pieces, faint):
    """Marks a name's drawn pieces in the classes; returns the name's pixels."""
    mine = np.zeros(cls.shape, bool)
    for y0, x0, union, outline in pieces:
        sl = (slice(y0, y0 + union.shape[0]), slice(x0, x0 + union.shape[1]))
        cls[sl][union] = FAINT if faint else LETTER
        cls[sl][outline] = OUTLINE
        mine[sl] |= union | outline
    return mine


def block_cover(mask):
    """Pixels the filter's blocks paint around every pixel of `mask`."""
    h, w = mask.shape
    rows = np.zeros_like(mask)
    for d in range(-BLOCK_HI, BLOCK_LO + 1):  # a source at y + d paints y when -5 <= -d <= 4
        src = mask[max(d, 0):h + min(d, 0)]
        rows[max(-d, 0):h - max(d, 0)] |= src
    out = np.zeros_like(mask)
    for d in range(-BLOCK_HI, BLOCK_LO + 1):
        out[:, max(-d, 0):w - max(d, 0)] |= rows[:, max(d, 0):w + min(d, 0)]
    return out


def vertical_blur(frame, cover):
    """The filter's blur at `cover`: the mean of the grey seed and the column's rows 10..19 above
    and below (rows of pure white left out)."""
    h = frame.shape[0]
    f = frame.astype(np.int32)
    white = np.all(frame == 255, axis=-1)
    sums = np.zeros(frame.shape, np.int32) + BLUR_SEED_GREY
    counts = np.ones(frame.shape[:2], np.int32)
    ys, xs = np.nonzero(cover)
    for y0 in (-2 * BLUR_WINDOW, BLUR_WINDOW):
        for r in range(BLUR_WINDOW):
            yy = ys + y0 + r
            ok = (ys + y0 >= 0) & (ys + y0 + BLUR_WINDOW <= h)
            yy = np.clip(yy, 0, h - 1)
            take = ok & ~white[yy, xs]
            sums[ys[take], xs[take]] += f[yy[take], xs[take]]
            counts[ys[take], xs[take]] += 1
    out = frame.copy()
    out[ys, xs] = (sums[ys, xs] // counts[ys, xs][:, None]).astype(np.uint8)
    return out


def build(rng, split, h, w, frames, scene, keys, fonts):
    """(frames uint8 [T, h, w, 3], classes uint8 [T, h, w], info) of one clip.

    scene: dict(kind = procedural or a game, key_like, dark)."""
    pan = (int(rng.integers(-2, 3)), int(rng.integers(-1, 2)))
    bh, bw = h + abs(pan[1]) * frames + 2, w + abs(pan[0]) * frames + 2
    bg = scenery.background(rng, bh, bw, split, scene["kind"], scene["key_like"], scene["dark"])
    area = h * w / (640 * 360)
    boxes = []
    if rng.random() < 0.4:
        bg = scenery.panels(rng, bg, fonts, int(rng.integers(1, 3)), boxes)
    bg = np.clip(bg, 0, 255).astype(np.uint8)
    taken = []
    n_names = int(rng.integers(4, 14) * area)
    pair_of = lambda: keys.pairs[rng.integers(len(keys.pairs))]

    def name_style():
        c, t = pair_of()
        return {"letter": keys.confirm_rgb[c], "outline": keys.trigger_rgb[t], "pair": (c, t),
                "antialias": rng.random() < 0.15}

    names = place_tracks(rng, fonts, h, w, frames, n_names, name_style, "name", taken)
    decoys = place_tracks(rng, fonts, h, w, frames, int(rng.integers(1, 8) * area),
                          lambda: decoy_style(rng, keys), "decoy", taken)
    hud = []
    for _ in range(int(rng.integers(0, 3))):  # HUD digits: still, large, in other colours
        digits = "".join(str(d) for d in rng.integers(0, 10, int(rng.integers(2, 6))))
        size = int(rng.integers(10, 25))
        font = tx.LATIN[split][rng.integers(len(tx.LATIN[split]))]
        letters, cov = fonts.render(rng, digits, font, size)
        if letters and cov.shape[0] + 4 < h and cov.shape[1] + 4 < w:
            st = decoy_style(rng, keys)
            k = Track("decoy", [(0, 0, letters, cov)], rng.integers(2, w - cov.shape[1] - 2),
                      rng.integers(2, h - cov.shape[0] - 2), 0, 0, st)
            k.meta = {"text": digits}
            hud.append(k)
    # Covers: a name stays covered through the clip (the filter found it), wholly or in part.
    for k in names:
        r = rng.random()
        k.cover = None if r < 0.7 else ("whole" if r < 0.85 else "part")
        k.cover_fill = None if rng.random() < 0.6 else keys.fills[rng.integers(len(keys.fills))]
        k.cover_cut = rng.uniform(0.2, 0.8)
        k.cover_left = rng.random() < 0.5
    out_frames = np.zeros((frames, h, w, 3), np.uint8)
    out_cls = np.zeros((frames, h, w), np.uint8)
    for t in range(frames):
        ox = (pan[0] * t) if pan[0] >= 0 else (abs(pan[0]) * (frames - t))
        oy = (pan[1] * t) if pan[1] >= 0 else (abs(pan[1]) * (frames - t))
        frame = bg[oy:oy + h, ox:ox + w].copy()
        cls = np.zeros((h, w), np.uint8)
        for k in hud + decoys:
            for y0, x0, union, outline in draw_text(frame, cls, k, t):
                cls[y0:y0 + union.shape[0], x0:x0 + union.shape[1]][union | outline] = DECOY
        name_mask = np.zeros((h, w), bool)
        cover = np.zeros((h, w), bool)
        fill_cover = []
        for k in names:
            mine = label_name(cls, draw_text(frame, cls, k, t), tuple(k.style["pair"]) in keys.faint)
            name_mask |= mine
            if k.cover and mine.any():
                src = mine
                if k.cover == "part":
                    xs = np.nonzero(mine.any(axis=0))[0]
                    cut = xs[0] + k.cover_cut * (xs[-1] - xs[0])
                    cols = np.arange(w)
                    src = mine & ((cols < cut) if k.cover_left else (cols > cut))[None, :]
                c = block_cover(src)
                if k.cover_fill is None:
                    cover |= c
                else:
                    fill_cover.append((c, k.cover_fill))
        if cover.any():
            frame = vertical_blur(frame, cover)
        for c, colour in fill_cover:
            frame[c] = colour
            cover |= c
        covered = name_mask & cover
        cls[covered] = COVERED
        # Ink of a decoy that a block covers is scenery now.
        cls[(cls == DECOY) & cover] = 0
        out_frames[t] = frame
        out_cls[t] = cls
    info = {"names": len(names), "decoys": len(decoys) + len(hud), "panels": len(boxes),
            "covered": sum(1 for k in names if k.cover), "fonts": sorted({k.meta["font"] for k in names}),
            "pairs": sorted({tuple(k.style["pair"]) for k in names})}
    return out_frames, out_cls, info
