"""Game-like scenery for the training frames: procedural ground and Debian's game art tiled,
rescaled and colour-shifted (some of it towards the key colours), night scenes, sprites and UI
panels. Every function draws from the generator it is given, so a seed fixes the picture."""
import functools
import os
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "bench", "leaks"))
import game_art  # noqa: E402

ART_KINDS = ("procedural", "wesnoth", "megaglest", "widelands", "hedgewars")


def value_noise(rng, h, w, cell):
    cell = max(1.0, float(cell))
    gh, gw = int(h / cell) + 2, int(w / cell) + 2
    grid = rng.random((gh, gw))
    ys, xs = np.arange(h) / cell, np.arange(w) / cell
    y0, x0 = ys.astype(int), xs.astype(int)
    fy, fx = (ys - y0)[:, None], (xs - x0)[None, :]
    a, b = grid[y0][:, x0], grid[y0][:, x0 + 1]
    c, d = grid[y0 + 1][:, x0], grid[y0 + 1][:, x0 + 1]
    return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy


# Ground colours of games, and the key-like ones (dark blue water, grey stone, brown earth, snow).
GROUND = ((70, 140, 60), (150, 190, 90), (110, 150, 50), (210, 190, 130), (60, 120, 170), (140, 160, 175),
          (170, 110, 80), (95, 150, 200), (120, 100, 70), (180, 150, 100), (40, 90, 110), (90, 110, 60))
KEY_LIKE = ((33, 48, 117), (19, 27, 66), (128, 128, 128), (119, 90, 38), (240, 240, 240), (192, 192, 192),
            (20, 20, 20), (60, 110, 95), (85, 107, 134), (48, 118, 33), (179, 135, 56), (90, 90, 100))


def grass(rng, h, w, base):
    """Blades: short vertical strokes of light and dark over a green base."""
    img = np.empty((h, w, 3), np.float32)
    img[:] = base
    img *= (0.75 + 0.5 * value_noise(rng, h, w, rng.uniform(20, 80)))[..., None]
    n = int(h * w / rng.uniform(6, 20))
    ys, xs = rng.integers(0, h, n), rng.integers(0, w, n)
    lengths = rng.integers(2, 7, n)
    tone = rng.uniform(0.55, 1.5, n).astype(np.float32)
    for k in range(7):
        sel = lengths > k
        yy = np.clip(ys[sel] - k, 0, h - 1)
        img[yy, xs[sel]] = img[yy, xs[sel]] * 0.3 + np.outer(tone[sel], base) * 0.7
    return img


def cobbles(rng, h, w, base):
    """Stones with dark joints (a jittered grid of cells, nearest-centre tiling)."""
    cell = rng.uniform(6, 24)
    gh, gw = int(h / cell) + 2, int(w / cell) + 2
    cy = (np.arange(gh)[:, None] + rng.random((gh, gw))) * cell
    cx = (np.arange(gw)[None, :] + rng.random((gh, gw))) * cell
    tone = rng.uniform(0.7, 1.25, (gh, gw))
    yy, xx = np.mgrid[0:h, 0:w]
    gy, gx = (yy / cell).astype(int), (xx / cell).astype(int)
    best = np.full((h, w), 1e9)
    second = np.full((h, w), 1e9)
    shade = np.ones((h, w))
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            ny, nx = np.clip(gy + dy, 0, gh - 1), np.clip(gx + dx, 0, gw - 1)
            d = (yy - cy[ny, nx]) ** 2 + (xx - cx[ny, nx]) ** 2
            closer = d < best
            second = np.where(closer, best, np.minimum(second, d))
            shade = np.where(closer, tone[ny, nx], shade)
            best = np.where(closer, d, best)
    joint = (np.sqrt(second) - np.sqrt(best)) < rng.uniform(0.8, 2.0)
    img = np.asarray(base, np.float32) * shade[..., None]
    img[joint] *= rng.uniform(0.3, 0.7)
    return img


def bricks(rng, h, w, base):
    bh, bw = int(rng.integers(5, 16)), int(rng.integers(12, 40))
    yy, xx = np.mgrid[0:h, 0:w]
    row = yy // bh
    xs = xx + (row % 2) * (bw // 2)
    tone = rng.uniform(0.8, 1.2, (h // bh + 2, w // bw + 3))
    img = np.asarray(base, np.float32) * tone[row, xs // bw][..., None]
    joint = (yy % bh == 0) | (xs % bw == 0)
    img[joint] *= rng.uniform(0.3, 0.7)
    return img


def water(rng, h, w, base):
    n = value_noise(rng, h, w, rng.uniform(8, 30))
    ripples = np.sin((np.arange(h)[:, None] * rng.uniform(0.3, 1.0) + 6 * n) * 2) * 0.5 + 0.5
    img = np.asarray(base, np.float32) * (0.8 + 0.35 * ripples)[..., None]
    img[ripples > 0.97] = np.minimum(np.asarray(base, np.float32) * 1.8 + 40, 255)
    return img


def dirt(rng, h, w, base):
    img = np.asarray(base, np.float32) * (0.7 + 0.4 * value_noise(rng, h, w, rng.uniform(3, 12)))[..., None]
    img *= (0.85 + 0.3 * value_noise(rng, h, w, 60))[..., None]
    pebbles = rng.random((h, w)) < 0.01
    img[pebbles] *= rng.uniform(0.4, 1.6)
    return img


def flat_regions(rng, h, w, base):
    """Cartoon ground: regions of a few flat colours around the base with a fine grain, as games
    draw fields, roads and roofs."""
    regions = value_noise(rng, h, w, rng.uniform(60, 200)) * 0.7 + value_noise(rng, h, w, rng.uniform(20, 50)) * 0.3
    tones = np.asarray(base, np.float32) * rng.uniform(0.55, 1.45, (int(rng.integers(3, 7)), 3))
    img = tones[np.clip((regions * len(tones)).astype(int), 0, len(tones) - 1)]
    img *= (0.85 + 0.3 * value_noise(rng, h, w, 64))[..., None]
    return img + rng.normal(0, rng.uniform(1, 7), img.shape).astype(np.float32)


PATTERNS = (grass, cobbles, bricks, water, dirt, flat_regions)


def _contrast_colour(rng, fill):
    """A border colour for `fill`: darker or lighter, by a little or by a lot."""
    if rng.random() < 0.5:
        return fill * rng.uniform(0.1, 0.75)
    return np.minimum(fill + rng.uniform(40, 200), 255)


def flat_shapes(rng, img, count):
    """Hard-edged flat objects as games draw them (walls, roofs, rocks, trees, buttons, bars):
    rectangles and discs of one colour with a border of another, light ones with dark borders
    and dark ones with light borders, and thin light lines and grids. Their edges are what a
    detector of outlined letters must not take for text."""
    h, w = img.shape[:2]
    for _ in range(count):
        fill = rng.uniform(0, 255, 3) if rng.random() < 0.6 else np.full(3, rng.uniform(150, 255)) + rng.uniform(-20, 0, 3)
        border = _contrast_colour(rng, fill)
        width = int(rng.choice([0, 1, 1, 2, 2, 3]))
        y, x = int(rng.integers(0, h)), int(rng.integers(0, w))
        kind = rng.random()
        if kind < 0.45:
            hh, ww = int(rng.integers(4, 100)), int(rng.integers(4, 160))
            region = img[y:y + hh, x:x + ww]
            region[...] = border if width else fill
            region[width:region.shape[0] - width, width:region.shape[1] - width] = fill
            if width == 0 and rng.random() < 0.5:  # a shaded side only, as a wall's
                region[:, :2] = border
                region[:2, :] = border
        elif kind < 0.8:
            r = rng.uniform(2, 30)
            yy, xx = np.ogrid[-y:h - y, -x:w - x]
            d = np.sqrt(yy * yy + xx * xx)
            img[d <= r + width] = border
            img[d <= r] = fill
        elif kind < 0.92:
            colour = border if rng.random() < 0.5 else np.full(3, rng.uniform(170, 255))
            thick = int(rng.integers(1, 3))
            if rng.random() < 0.5:
                img[y:y + thick, max(0, x - int(rng.integers(10, 400))):x] = colour
            else:
                img[max(0, y - int(rng.integers(10, 300))):y, x:x + thick] = colour
        else:  # a grid of thin lines over a patch
            hh, ww = int(rng.integers(30, 200)), int(rng.integers(30, 300))
            step = int(rng.integers(4, 24))
            colour = np.full(3, rng.uniform(120, 255)) if rng.random() < 0.6 else border
            region = img[y:y + hh, x:x + ww]
            region[::step] = colour
            region[:, ::step] = colour
    return img


def procedural(rng, h, w, key_like):
    """Regions of procedural ground (grass, cobbles, bricks, water, dirt) blended by a noise map."""
    palette = KEY_LIKE if key_like else GROUND
    layers = []
    for _ in range(int(rng.integers(1, 4))):
        base = np.asarray(palette[rng.integers(len(palette))], np.float32) * rng.uniform(0.8, 1.15, 3)
        layers.append(PATTERNS[rng.integers(len(PATTERNS))](rng, h, w, base))
    return _blend_regions(rng, layers, h, w)


def _blend_regions(rng, layers, h, w):
    out = layers[0]
    for layer in layers[1:]:
        m = value_noise(rng, h, w, rng.uniform(60, 240)) > rng.uniform(0.35, 0.65)
        if rng.random() < 0.5:  # soft edges
            m = np.clip((value_noise(rng, h, w, rng.uniform(60, 240)) - 0.5) * 8 + 0.5, 0, 1)
            out = out * (1 - m[..., None]) + layer * m[..., None]
        else:
            out = np.where(m[..., None], layer, out)
    return out


@functools.lru_cache(maxsize=512)
def _art(path):
    return game_art.load_rgb(path)


@functools.lru_cache(maxsize=512)
def _sprite(path):
    return game_art.load_rgba(path)


def art_of(split, kind):
    return tuple(p for p in game_art.textures(split) if "/%s/" % kind in p)


def tiled_art(rng, h, w, split, kind, key_like):
    """One to three textures of a game, each rescaled and tiled over the frame, colour-shifted,
    blended into regions; with `key_like`, pulled towards a key-like colour."""
    paths = art_of(split, kind)
    layers = []
    for _ in range(int(rng.integers(1, 4))):
        img = _art(paths[rng.integers(len(paths))])
        scale = float(rng.choice([0.5, 0.75, 1.0, 1.0, 1.5, 2.0, 3.0]))
        th, tw = max(8, int(img.shape[0] * scale)), max(8, int(img.shape[1] * scale))
        tile = np.asarray(Image.fromarray(img).resize((tw, th), Image.BILINEAR), np.float32)
        reps = (h // th + 2, w // tw + 2, 1)
        big = np.tile(tile, reps)
        oy, ox = rng.integers(0, th), rng.integers(0, tw)
        layer = big[oy:oy + h, ox:ox + w]
        layer = layer * rng.uniform(0.75, 1.25, 3) + rng.uniform(-25, 25, 3)
        if key_like:
            target = np.asarray(KEY_LIKE[rng.integers(len(KEY_LIKE))], np.float32)
            t = rng.uniform(0.4, 0.85)
            mean = layer.reshape(-1, 3).mean(axis=0)
            layer = (layer - mean) * (1 - t * 0.5) + mean * (1 - t) + target * t
        layers.append(layer)
    return _blend_regions(rng, layers, h, w)


def scatter_sprites(rng, img, split, count):
    paths = game_art.sprites(split)
    h, w = img.shape[:2]
    for _ in range(count):
        s = _sprite(paths[rng.integers(len(paths))])
        scale = float(rng.choice([0.5, 0.75, 1.0, 1.0, 1.5]))
        sh, sw = max(4, int(s.shape[0] * scale)), max(4, int(s.shape[1] * scale))
        if sh >= h or sw >= w:
            continue
        s = np.asarray(Image.fromarray(s).resize((sw, sh), Image.BILINEAR), np.float32)
        y, x = int(rng.integers(0, h - sh)), int(rng.integers(0, w - sw))
        a = s[..., 3:4] / 255.0
        img[y:y + sh, x:x + sw] = img[y:y + sh, x:x + sw] * (1 - a) + s[..., :3] * a
    return img


def night(rng, img):
    """A dark scene: darkened, tinted blue, with a few lit spots."""
    img = img * rng.uniform(0.15, 0.45) * np.array([0.8, 0.9, 1.2], np.float32)
    h, w = img.shape[:2]
    for _ in range(int(rng.integers(0, 4))):
        y, x, r = rng.integers(0, h), rng.integers(0, w), rng.uniform(20, 90)
        yy, xx = np.ogrid[-y:h - y, -x:w - x]
        img *= (1 + 2.0 * np.exp(-(yy * yy + xx * xx) / (r * r)))[..., None]
    return img


def background(rng, h, w, split, kind, key_like, dark):
    """A float32 RGB scene of one kind, larger than the frame by `h`, `w` as given."""
    if kind == "procedural":
        img = procedural(rng, h, w, key_like)
    else:
        img = tiled_art(rng, h, w, split, kind, key_like)
    img = img + rng.normal(0, rng.uniform(0, 4), img.shape).astype(np.float32)
    if rng.random() < 0.6:
        img = flat_shapes(rng, img, int(rng.uniform(2, 30) * h * w / 230400))
    img = scatter_sprites(rng, img, split, int(rng.integers(0, 12) * h * w / 300000) + int(rng.integers(0, 3)))
    if dark:
        img = night(rng, img)
    return np.clip(img, 0, 255)


def panels(rng, img, fonts, count, boxes):
    """UI panels: dark boxes with a light border and light text without an outline."""
    from text import random_name
    h, w = img.shape[:2]
    for _ in range(count):
        ph, pw = int(rng.integers(30, min(140, h // 2))), int(rng.integers(80, min(360, w // 2)))
        y, x = int(rng.integers(0, h - ph)), int(rng.integers(0, w - pw))
        fill = np.clip(np.array([24, 34, 80]) * rng.uniform(0.5, 1.6) + rng.integers(-14, 15, 3), 0, 255)
        img[y:y + ph, x:x + pw] = fill
        border = np.clip(np.array([150, 150, 170]) + rng.integers(-40, 41, 3), 0, 255)
        img[y:y + 2, x:x + pw] = border
        img[y + ph - 2:y + ph, x:x + pw] = border
        img[y:y + ph, x:x + 2] = border
        img[y:y + ph, x + pw - 2:x + pw] = border
        boxes.append((x, y, pw, ph))
        size = int(rng.integers(8, 13))
        ty = y + 5
        colour = np.clip(np.array([236, 236, 240]) + rng.integers(-30, 6, 3), 0, 255)
        while ty + size + 4 < y + ph:
            text = random_name(rng)[0] + " " + random_name(rng)[0]
            letters, _ = fonts.render(rng, text, fonts.pick(rng, text), size)
            if letters:
                union = np.any([m for _, m in letters], axis=0)
                hh, ww = min(union.shape[0], y + ph - ty), min(union.shape[1], pw - 8)
                region = img[ty:ty + hh, x + 4:x + 4 + ww]
                region[union[:hh, :ww]] = colour
            ty += size + 5
    return img
