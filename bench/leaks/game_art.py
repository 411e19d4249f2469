"""Real game art from Debian's game data packages, split once and for all into the art that
training may use and the art kept apart for validation and measurement.

The held-out art is whole themes, not files picked from the themes that training sees, so that a
figure measured on it says how the detector does on scenery it never met: all of hedgewars-data,
four megaglest tilesets, three wesnoth terrain families and widelands' wasteland climate.

  textures(split)  terrain, ground, water and wall images (scenery to tile over a frame)
  sprites(split)   units, trees, props and decorations with transparency (to scatter over it)
  load_rgb(path)   the image as an H x W x 3 uint8 array (alpha dropped)
  load_rgba(path)  the image as an H x W x 4 uint8 array
"""
import functools
import os

import numpy as np
from PIL import Image

GAMES = "/usr/share/games"
PACKAGES = ("wesnoth-1.16-data", "megaglest-data", "widelands-data", "hedgewars-data")
SPLITS = ("train", "held_out")

HELD_OUT_MEGAGLEST_TILESETS = ("meadow", "jungle", "winter_forest", "desert4")
HELD_OUT_WESNOTH_TERRAINS = ("frozen", "swamp", "cave")
HELD_OUT_WIDELANDS_CLIMATES = ("wasteland",)

IMAGE_EXTENSIONS = (".png", ".jpg", ".jpeg", ".bmp", ".tga")
# Small images are icons and interface parts, not scenery.
MIN_TEXTURE_SIDE = 48
MIN_SPRITE_SIDE = 16


def _parts(path):
    return os.path.relpath(path, GAMES).split(os.sep)


def is_held_out(path):
    """True for art that training never sees."""
    parts = _parts(path)
    game = parts[0]
    if game == "hedgewars":
        return True
    if game == "megaglest" and len(parts) > 2 and parts[1] == "tilesets":
        return parts[2] in HELD_OUT_MEGAGLEST_TILESETS
    if game == "wesnoth" and "terrain" in parts:
        i = parts.index("terrain")
        return i + 1 < len(parts) and parts[i + 1] in HELD_OUT_WESNOTH_TERRAINS
    if game == "widelands" and "terrains" in parts:
        i = parts.index("terrains")
        return i + 1 < len(parts) and parts[i + 1] in HELD_OUT_WIDELANDS_CLIMATES
    return False


def _images_under(folder):
    found = []
    for root, _dirs, files in os.walk(folder):
        for name in files:
            if name.lower().endswith(IMAGE_EXTENSIONS):
                found.append(os.path.join(root, name))
    return sorted(found)


def _texture_folders():
    return (
        [os.path.join(GAMES, "megaglest/tilesets", t, "textures")
         for t in sorted(os.listdir(os.path.join(GAMES, "megaglest/tilesets")))]
        + [os.path.join(GAMES, "wesnoth/1.16/data/core/images/terrain")]
        + [os.path.join(GAMES, "widelands/data/world/terrains")]
        + [os.path.join(GAMES, "hedgewars/Data/Themes")]
    )


def _sprite_folders():
    return (
        [os.path.join(GAMES, "megaglest/tilesets", t, "models")
         for t in sorted(os.listdir(os.path.join(GAMES, "megaglest/tilesets")))]
        + [os.path.join(GAMES, "wesnoth/1.16/data/core/images/units"),
           os.path.join(GAMES, "wesnoth/1.16/data/core/images/items"),
           os.path.join(GAMES, "widelands/data/world/immovables"),
           os.path.join(GAMES, "widelands/data/tribes/buildings")]
        + [os.path.join(GAMES, "hedgewars/Data/Themes")]
    )


def _size_ok(path, least):
    try:
        with Image.open(path) as im:
            w, h = im.size
    except (OSError, ValueError):
        return False
    return min(w, h) >= least


def require_packages():
    missing = [p for p, d in zip(PACKAGES, ("wesnoth", "megaglest", "widelands", "hedgewars"))
               if not os.path.isdir(os.path.join(GAMES, d))]
    if missing:
        raise SystemExit("game art missing: install the Debian packages " + " ".join(missing))


def _opaque(path):
    """Textures cover the frame; images that are mostly transparent are sprites, not ground."""
    try:
        with Image.open(path) as im:
            if im.mode not in ("RGBA", "LA", "P"):
                return True
            alpha = np.asarray(im.convert("RGBA"))[:, :, 3]
    except (OSError, ValueError):
        return False
    return float((alpha > 250).mean()) > 0.97


@functools.lru_cache(maxsize=None)
def textures(split):
    """Scenery images of one split, sorted, so that a seed picks the same ones on any machine."""
    assert split in SPLITS
    require_packages()
    found = []
    for folder in _texture_folders():
        if not os.path.isdir(folder):
            continue
        for path in _images_under(folder):
            # hedgewars themes hold their land and sky textures beside their props
            if "/hedgewars/" in path and os.path.basename(path) not in ("LandTex.png", "Sky.png",
                                                                      "horizont.png", "LandBackTex.png"):
                continue
            if (is_held_out(path) == (split == "held_out") and _size_ok(path, MIN_TEXTURE_SIDE)
                    and _opaque(path)):
                found.append(path)
    return tuple(found)


@functools.lru_cache(maxsize=None)
def sprites(split):
    """Images with transparency to scatter over the scenery (units, trees, props)."""
    assert split in SPLITS
    require_packages()
    found = []
    for folder in _sprite_folders():
        if not os.path.isdir(folder):
            continue
        for path in _images_under(folder):
            if "/hedgewars/" in path and os.path.basename(path) in ("LandTex.png", "Sky.png", "horizont.png",
                                                                  "LandBackTex.png", "icon.png", "icon@2x.png"):
                continue
            if is_held_out(path) == (split == "held_out") and _size_ok(path, MIN_SPRITE_SIDE):
                found.append(path)
    return tuple(found)


def load_rgba(path):
    with Image.open(path) as im:
        return np.asarray(im.convert("RGBA"))


def load_rgb(path):
    return np.ascontiguousarray(load_rgba(path)[:, :, :3])


if __name__ == "__main__":
    for s in SPLITS:
        print("%-8s %5d textures %5d sprites" % (s, len(textures(s)), len(sprites(s))))
