"""Backgrounds of real game art for the corpus: fields of grass, dirt with paths, cobbles and
stone, stone and brick walls, water, and a night scene, drawn from one split of game_art: the
held-out split (art that training never sees) for the corpus the detector is measured on, the
train split for the tuning corpus its settings are chosen on.

Each background is a few textures of one kind, scaled to a natural tile size and tiled over the
frame, laid out in regions of smooth noise as terrain blends in a game, with the game's sprites
(plants, props, units) scattered over it. The colours are the art's own: nothing is pushed away
from the key colours, so ground near a key colour stays near it.
"""
import numpy as np
from PIL import Image

import game_art

SPLIT = "held_out"


def use_split(split):
    """Draws from `split` of game_art from now on ("held_out" or "train")."""
    global SPLIT
    assert split in TEXTURE_KINDS_OF
    SPLIT = split


# Textures by what they show: fragments of their paths under /usr/share/games, per split.
TEXTURE_KINDS_HELD_OUT = {
    "grass": ("meadow/textures/surface1", "meadow/textures/surface2", "jungle/textures/surface1",
              "jungle/textures/surface2", "jungle/textures/surface5"),
    "dirt": ("desert4/textures/sand", "desert4/textures/way", "desert4/textures/crack",
             "meadow/textures/surface3", "jungle/textures/surface3", "wasteland/hardground",
             "wasteland/ashes", "wasteland/beach"),
    "stone": ("desert4/textures/cobble", "desert4/textures/rock1", "jungle/textures/surface4",
              "meadow/textures/surface4", "meadow/textures/rock", "winter_forest/textures/surface4",
              "wasteland/mountain", "Castle/LandTex", "Sheep/LandTex"),
    "wall": ("Brick/LandTex", "Brick/LandBackTex", "City/LandTex", "City/LandBackTex", "Planes/LandTex",
             "Stage/LandTex", "Stage/LandBackTex", "Castle/LandBackTex"),
    "water": ("wasteland/water/", "Underwater/LandTex", "Art/LandTex"),
    "night-sky": ("Castle/Sky", "CrazyMission/Sky", "City/Sky", "Christmas/Sky", "Sheep/Sky"),
}
TEXTURE_KINDS_TRAIN = {
    "grass": ("spring/textures/surface1", "spring/textures/surface2", "fernland/textures/surface1",
              "forest/textures/surface1", "evergreen/textures/surface1", "autumn/textures/surface1",
              "summer/meadow1", "summer/meadow2", "summer/meadow3", "summer/mountain_meadow"),
    "dirt": ("desert2/textures/sand", "autumn/textures/surface3", "spring/textures/surface3",
             "scrub_land/textures/surface3", "desert/desert1", "desert/drysoil", "summer/steppe_barren",
             "summer/steppe"),
    "stone": ("autumn/textures/rock", "desert2/textures/rock", "spring/textures/surface4",
              "winter/textures/surface4", "karningul/textures/surface4", "summer/mountain1", "summer/mountain3",
              "desert/mountain2"),
    "wall": ("castle/aquatic-camp", "terrain/village", "karningul/textures/rock", "hell/textures/rock",
             "dark_forest/textures/rock", "winter/mountain1"),
    "water": ("summer/water/", "terrain/water/ocean", "terrain/water/water", "desert2/textures/water",
              "autumn/textures/water"),
    "night-sky": ("dark_forest/textures/surface1", "hell/textures/surface1", "winter/textures/surface1"),
}
TEXTURE_KINDS_OF = {"held_out": TEXTURE_KINDS_HELD_OUT, "train": TEXTURE_KINDS_TRAIN}

# Scene kinds of the corpus and the ground each lays out: (texture kind, share of the frame).
ART_SCENES = {
    "art-grass": (("grass", 0.85), ("dirt", 0.15)),
    "art-dirt": (("dirt", 0.7), ("grass", 0.3)),
    "art-stone": (("stone", 0.8), ("dirt", 0.2)),
    "art-wall": (("wall", 0.8), ("stone", 0.2)),
    "art-water": (("water", 0.7), ("dirt", 0.15), ("grass", 0.15)),
    "art-night": (("grass", 0.4), ("stone", 0.3), ("wall", 0.3)),
}

# A texture's tile is drawn this many pixels wide (at 1280x720; in proportion to the frame).
TILE_SIDE = (96, 320)


def textures_of(kind):
    fragments = TEXTURE_KINDS_OF[SPLIT][kind]
    found = [p for p in game_art.textures(SPLIT) if any(f in p for f in fragments)]
    if not found:
        raise SystemExit("art_scenes: no %s %s textures found" % (SPLIT, kind))
    return found


def _sprite_ok(rgba):
    """A sprite worth scattering: between 15 and 90% of it opaque (not a full tile, not a wisp)."""
    opaque = rgba[:, :, 3] > 128
    share = float(opaque.mean())
    return 0.15 < share < 0.9


def tiled(rng, path, h, w, scale):
    """The texture scaled to a tile of a natural size and repeated over h x w, from a random offset."""
    tex = game_art.load_rgb(path)
    th, tw = tex.shape[:2]
    side = rng.uniform(*TILE_SIDE) * scale
    f = side / max(th, tw)
    nh, nw = max(8, int(round(th * f))), max(8, int(round(tw * f)))
    tile = np.asarray(Image.fromarray(tex).resize((nw, nh), Image.BICUBIC))
    oy, ox = int(rng.integers(0, nh)), int(rng.integers(0, nw))
    reps = ((h + oy) // nh + 1, (w + ox) // nw + 1, 1)
    return np.tile(tile, reps)[oy:oy + h, ox:ox + w]


def _layout(rng, h, w, shares, scale, noise):
    """Region index per pixel: smooth noise cut at the shares' quantiles."""
    field = noise(rng, h, w, int(200 * scale)) * 0.75 + noise(rng, h, w, int(50 * scale)) * 0.25
    cuts = np.quantile(field, np.cumsum(shares)[:-1])
    return np.searchsorted(cuts, field)


def _path_mask(rng, h, w, scale):
    """A winding dirt path across the frame."""
    xs = np.arange(w)
    centre = rng.uniform(0.2, 0.8) * h + rng.uniform(0.05, 0.2) * h * np.sin(
        xs / (rng.uniform(150, 400) * scale) + rng.uniform(0, 6.3))
    half = rng.uniform(18, 50) * scale
    ys = np.arange(h)[:, None]
    return np.abs(ys - centre[None, :]) < half


def _scatter_sprites(rng, img, count, scale):
    h, w = img.shape[:2]
    pool = game_art.sprites(SPLIT)
    out = img.astype(np.float32)
    placed = 0
    for _ in range(count * 4):
        if placed >= count:
            break
        rgba = game_art.load_rgba(pool[int(rng.integers(len(pool)))])
        if not _sprite_ok(rgba):
            continue
        target = rng.uniform(24, 140) * scale
        f = target / max(rgba.shape[:2])
        nh, nw = max(4, int(rgba.shape[0] * f)), max(4, int(rgba.shape[1] * f))
        if nh >= h or nw >= w:
            continue
        s = np.asarray(Image.fromarray(rgba).resize((nw, nh), Image.BICUBIC)).astype(np.float32)
        y, x = int(rng.integers(0, h - nh)), int(rng.integers(0, w - nw))
        a = s[:, :, 3:4] / 255
        out[y:y + nh, x:x + nw] = out[y:y + nh, x:x + nw] * (1 - a) + s[:, :, :3] * a
        placed += 1
    return out


def _night(rng, img, scale):
    """Darkened and bluish, as games light a night scene, with a night sky along the top."""
    h, w = img.shape[:2]
    light = rng.uniform(0.28, 0.42)
    tint = np.array([0.75, 0.9, 1.25], dtype=np.float32)
    out = img * light * tint + np.array([0, 2, 10], dtype=np.float32)
    sky_rows = int(h * rng.uniform(0.15, 0.3))
    skies = textures_of("night-sky")
    sky = game_art.load_rgb(skies[int(rng.integers(len(skies)))])
    sky = np.asarray(Image.fromarray(sky).resize((w, max(sky_rows, 8)), Image.BICUBIC)).astype(np.float32)
    out[:sky_rows] = sky[:sky_rows] * 0.8
    return out


def art_background(kind, rng, h, w, noise):
    """An h x w x 3 uint8 background of scene kind `kind` (a key of ART_SCENES); `noise(rng, h, w,
    cell)` is smooth value noise in 0..1."""
    scale = min(h / 720, w / 1280)
    ground = ART_SCENES[kind]
    regions = _layout(rng, h, w, [s for _k, s in ground], scale, noise)
    img = np.zeros((h, w, 3), dtype=np.uint8)
    for i, (tex_kind, _share) in enumerate(ground):
        paths = textures_of(tex_kind)
        # Each region kind shows two textures of its kind, in patches.
        a, b = (paths[int(rng.integers(len(paths)))] for _ in range(2))
        layer = np.where((noise(rng, h, w, int(90 * scale)) < 0.5)[..., None],
                         tiled(rng, a, h, w, scale), tiled(rng, b, h, w, scale))
        img[regions == i] = layer[regions == i]
    if kind == "art-dirt":
        paths = textures_of("dirt")
        for _ in range(int(rng.integers(1, 3))):
            mask = _path_mask(rng, h, w, scale)
            img[mask] = tiled(rng, paths[int(rng.integers(len(paths)))], h, w, scale)[mask]
    out = _scatter_sprites(rng, img, int(h * w / 40000), scale)
    if kind == "art-night":
        out = _night(rng, out, scale)
    return np.clip(np.round(out), 0, 255).astype(np.uint8)
