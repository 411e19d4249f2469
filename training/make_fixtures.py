"""Writes the learned name detector's test fixtures to tests/names/fixtures/.

Small frames drawn here with PIL (a name, grass-like texture, a blurred bright block, decoys, a
name scaled as a recorder scales it), coded as recordings code them, each with what the integer
reference (name_net_int.py) makes of it: the canonical planes, the candidate blocks and every
block's four logits of the dense network. The C++ tests read them and must agree exactly, without
the training framework installed. A second set holds one frame in every coding and chroma layout
for the canonical planes alone.

    /usr/bin/python3 training/make_fixtures.py --weights training/out/name_net.json

The check's network has the detection fixtures alone, in a folder of its own (the coding ones do
not depend on the weights):

    /usr/bin/python3 training/make_fixtures.py --weights training/out/check_net.json \
      --out tests/names/fixtures/check_net --network-only

The fixtures name the hash of the weights they were made with: they are remade whenever the
weights change (`make train` does it).
"""

import argparse
import os
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dump_weights  # noqa: E402
import name_net_int as nn  # noqa: E402

VERSION = "make_fixtures 1"
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
SEED = 26


def font(size):
    try:
        return ImageFont.truetype(FONT, size)
    except OSError:
        return ImageFont.load_default()


def outlined_text(img, xy, text, size, fill, outline, aliased=False):
    d = ImageDraw.Draw(img)
    if aliased:
        d.fontmode = "1"
    d.text(xy, text, font=font(size), fill=fill, stroke_width=1 if outline else 0, stroke_fill=outline)


def sky(w, h, top=(70, 110, 170), bottom=(140, 170, 210)):
    t = np.linspace(0.0, 1.0, h)[:, None, None]
    a = (1 - t) * np.array(top) + t * np.array(bottom)
    return Image.fromarray(np.broadcast_to(a, (h, w, 3)).round().astype(np.uint8), "RGB")


def grass(w, h, rng):
    base = np.zeros((h, w, 3))
    base[...] = (60, 120, 40)
    base += rng.normal(0, 18, (h, w, 1)) * np.array([0.6, 1.0, 0.5])
    # Blades: short light vertical strokes over the noise.
    for _ in range(w * h // 12):
        x, y, n = rng.integers(0, w), rng.integers(0, h), rng.integers(2, 5)
        base[y:y + n, x] += (40, 70, 30)
    return Image.fromarray(np.clip(base, 0, 255).round().astype(np.uint8), "RGB")


def frames():
    """(name, RGB image, chroma shift, matrix, full range) of every detection fixture."""
    rng = np.random.default_rng(SEED)
    out = []

    img = sky(64, 32)
    outlined_text(img, (4, 8), "Aki", 14, (255, 255, 255), (0, 0, 0), aliased=True)
    out.append(("name", img, (1, 1), "bt601", False))

    out.append(("grass", grass(61, 29, rng), (1, 1), "bt709", False))

    img = grass(48, 32, rng)
    ImageDraw.Draw(img).rectangle((14, 8, 33, 23), fill=(250, 250, 250))
    out.append(("blurred", img.filter(ImageFilter.GaussianBlur(3)), (1, 0), "bt601", True))

    img = Image.new("RGB", (64, 32), (40, 40, 48))
    outlined_text(img, (2, 0), "HP 99", 12, (230, 230, 230), None)           # light text, no outline
    outlined_text(img, (2, 16), "Lv7", 12, (255, 60, 60), (0, 0, 160))     # outlined, other colours
    out.append(("decoy", img, (0, 0), "bt709", True))

    big = sky(96, 48, (120, 100, 80), (90, 80, 60))
    outlined_text(big, (6, 12), "Rin", 20, (255, 255, 255), (0, 0, 0), aliased=True)
    out.append(("scaled", big.resize((63, 31), Image.Resampling.BICUBIC), (1, 1), "bt601", False))
    return out


def coding_frames():
    """One small frame in every coding and chroma layout, for the canonical planes."""
    img = sky(33, 19, (30, 200, 90), (220, 40, 160))
    outlined_text(img, (2, 2), "Yo", 12, (255, 255, 255), (0, 0, 0), aliased=True)
    out = []
    for layout, shift in (("420", (1, 1)), ("422", (1, 0)), ("444", (0, 0))):
        for matrix in ("bt601", "bt709"):
            for full in (False, True):
                out.append((f"coding_{matrix}_{'full' if full else 'limited'}_{layout}", img, shift, matrix, full))
    return out


def encode(img, chroma_shift, matrix, full_range):
    """RGB -> the 8-bit planes a recording of this coding holds (the way an encoder rounds)."""
    rgb = np.asarray(img, dtype=np.float64) / 255.0
    kr, kb = nn.MATRICES[matrix]
    kg = 1 - kr - kb
    yn = kr * rgb[..., 0] + kg * rgb[..., 1] + kb * rgb[..., 2]
    cb = (rgb[..., 2] - yn) / (2 * (1 - kb))
    cr = (rgb[..., 0] - yn) / (2 * (1 - kr))
    ys, yoff, cs = (255, 0, 255) if full_range else (219, 16, 224)
    y = np.clip(np.round(yoff + ys * yn), 0, 255).astype(np.uint8)
    sx, sy = chroma_shift
    h, w = y.shape

    def sub(c):
        c = 128 + cs * c
        if sx:
            c = np.pad(c, ((0, 0), (0, w & 1)), mode="edge")
            c = (c[:, 0::2] + c[:, 1::2]) / 2
        if sy:
            c = np.pad(c, ((0, h & 1), (0, 0)), mode="edge")
            c = (c[0::2, :] + c[1::2, :]) / 2
        return np.clip(np.round(c), 0, 255).astype(np.uint8)

    return y, sub(cb), sub(cr)


def plane_text(tag, a):
    a = np.asarray(a)
    lines = [f"{tag} {a.shape[1]} {a.shape[0]}"]
    lines += [" ".join(str(int(v)) for v in row) for row in a]
    return lines


# Candidate tests other than the weights' own (Ymin, Cmin, ridge reach, ridge_min, spread), each
# frame's candidates under them: ridges short and long, with and without the spread.
CANDIDATE_TESTS = ((60, 8, 3, 12, 1), (48, 8, 6, 4, 0), (90, 16, 1, 30, 0), (40, 4, 8, 0, 1))


def fixture(net, name, img, shift, matrix, full, with_network):
    y, u, v = encode(img, shift, matrix, full)
    canon = nn.canonical_planes(y, u, v, shift, matrix, full)
    lines = [
        f"orvane-name-fixture 1 {VERSION}",
        f"frame {name} {y.shape[1]} {y.shape[0]}",
        f"layout {shift[0]} {shift[1]}",
        f"coding {matrix} {'full' if full else 'limited'}",
    ]
    q, yoff = nn.canonical_map_q14(matrix, full)
    lines.append("map " + " ".join(str(int(c)) for c in q.ravel()) + f" {yoff}")
    for tag, p in zip(("y", "u", "v"), (y, u, v)):
        lines += plane_text("plane " + tag, p)
    for tag, p in zip(("y", "u", "v"), canon):
        lines += plane_text("canonical " + tag, p)
    if with_network:
        lines.append(f"weights {dump_weights.weights_hash(net):016x}")
        lines += plane_text("candidates", nn.candidates(net, canon).astype(np.int64))
        dense = nn.dense_logits(net, canon)
        lines += plane_text("logits", dense.reshape(dense.shape[0], -1))
        for test in CANDIDATE_TESTS:
            lines.append("candidate-test " + " ".join(map(str, test)))
            hit = nn.passing_pixels(canon[0], *test[:4])
            own = hit[0::2, 0::2] | hit[0::2, 1::2] | hit[1::2, 0::2] | hit[1::2, 1::2]
            lines += plane_text("candidates", nn.spread_blocks(own, test[4]).astype(np.int64))
    return "\n".join(lines) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--weights", required=True, help="the weights names/name_net_weights.cpp was generated from")
    ap.add_argument("--out", default="tests/names/fixtures")
    ap.add_argument("--network-only", action="store_true", help="the detection fixtures, not the coding ones")
    args = ap.parse_args()
    net = nn.load_weights(args.weights)
    os.makedirs(args.out, exist_ok=True)
    sets = ((True, frames()),) if args.network_only else ((True, frames()), (False, coding_frames()))
    for with_network, items in sets:
        for name, img, shift, matrix, full in items:
            path = os.path.join(args.out, name + ".txt")
            with open(path, "w", encoding="ascii") as f:
                f.write(fixture(net, name, img, shift, matrix, full, with_network))
            print(path)


if __name__ == "__main__":
    main()
