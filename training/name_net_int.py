"""The integer reference of the learned name detector (docs/name-net.md), in numpy only.

Everything the C++ inference in names/ does, written as plainly as numpy allows: the canonical
planes of a coding, the features, the padded valid convolutions with their shifts and clamps, the
logits and the cascade. The trainer reports the integer model's figures with it, and the C++
tests' fixtures are made with it, so no part of it may use floating point after the coding's
matrix has been rounded to Q14.

    import name_net_int as nn
    net = nn.load_weights("training/out/name_net.json")
    canon = nn.canonical_planes(y, u, v, chroma_shift=(1, 1), matrix="bt709", full_range=False)
    logits = nn.detect(net, canon)         # int32 [2*Bh, 2*Bw], INT32_MIN away from candidates
"""

import json
import math

import numpy as np

VERSION = "name_net_int 1"

INT32_MIN = -(2**31)
Q14 = 14

# Kr, Kb of the matrices recordings carry.
MATRICES = {
    "bt601": (0.299, 0.114),
    "bt709": (0.2126, 0.0722),
    "bt2020": (0.2627, 0.0593),
}
CANONICAL = ("bt601", False)


# ----------------------------------------------------------------------------------------------
# Canonical planes: 4:2:0, 8 bits, BT.601, limited range.


def _kr_kb(matrix):
    return MATRICES[matrix] if isinstance(matrix, str) else tuple(matrix)


def _to_rgb(kr, kb, full_range):
    """The 3x3 from (Y - yoff, Cb - 128, Cr - 128) of a coding to normalised R, G, B.

    Written out element by element, in the order names/name_planes.cpp computes them, so that
    both round the same doubles to Q14."""
    kg = 1.0 - kr - kb
    ys, cs = (1.0 / 255.0, 1.0 / 255.0) if full_range else (1.0 / 219.0, 1.0 / 224.0)
    # R = Y + 2(1-Kr) Cr; B = Y + 2(1-Kb) Cb; G = (Y - Kr R - Kb B) / Kg
    base = [
        [1.0, 0.0, 2.0 * (1.0 - kr)],
        [1.0, -kb * 2.0 * (1.0 - kb) / kg, -kr * 2.0 * (1.0 - kr) / kg],
        [1.0, 2.0 * (1.0 - kb), 0.0],
    ]
    scale = [ys, cs, cs]
    return [[base[i][j] * scale[j] for j in range(3)] for i in range(3)]


def _from_rgb(kr, kb, full_range):
    """The 3x3 from normalised R, G, B to (Y - yoff, Cb - 128, Cr - 128) of a coding."""
    kg = 1.0 - kr - kb
    ys, cs = (255.0, 255.0) if full_range else (219.0, 224.0)
    base = [
        [kr, kg, kb],
        [-kr / (2.0 * (1.0 - kb)), -kg / (2.0 * (1.0 - kb)), 0.5],
        [0.5, -kg / (2.0 * (1.0 - kr)), -kb / (2.0 * (1.0 - kr))],
    ]
    scale = [ys, cs, cs]
    return [[scale[i] * base[i][j] for j in range(3)] for i in range(3)]


def canonical_map_q14(matrix, full_range):
    """(coefficients int64 [3][3] in Q14, luma offset of the input coding).

    Row 0 maps (Y - yoff, Cb - 128, Cr - 128) to canonical Y - 16, rows 1 and 2 to canonical
    Cb - 128 and Cr - 128; their luma column is 0 (grey stays grey)."""
    kr, kb = _kr_kb(matrix)
    ckr, ckb = MATRICES[CANONICAL[0]]
    f, t = _from_rgb(ckr, ckb, CANONICAL[1]), _to_rgb(kr, kb, full_range)
    q = np.zeros((3, 3), dtype=np.int64)
    for i in range(3):
        for j in range(3):
            s = f[i][0] * t[0][j]
            s += f[i][1] * t[1][j]
            s += f[i][2] * t[2][j]
            q[i][j] = round_half_away(s * 16384.0)
    q[1][0] = q[2][0] = 0  # exactly 0 but for the doubles' rounding
    return q, (0 if full_range else 16)


def round_half_away(x):
    """C's llround: halves away from zero."""
    return math.floor(x + 0.5) if x >= 0 else -math.floor(-x + 0.5)


def is_canonical(matrix, full_range):
    return _kr_kb(matrix) == MATRICES[CANONICAL[0]] and bool(full_range) == CANONICAL[1]


def _even_luma(y):
    """The luma with its last column and row repeated to make both sizes even."""
    h, w = y.shape
    return np.pad(y, ((0, h & 1), (0, w & 1)), mode="edge")


def _chroma_420(c, chroma_shift, bw, bh):
    """A chroma plane of any layout brought to bw x bh samples, in its own coding."""
    sx, sy = chroma_shift
    c = c.astype(np.int32)
    if sx == 0:
        c = np.pad(c, ((0, 0), (0, 2 * bw - c.shape[1])), mode="edge")
    if sy == 0:
        c = np.pad(c, ((0, 2 * bh - c.shape[0]), (0, 0)), mode="edge")
    if sx == 0 and sy == 0:
        return (c[0::2, 0::2] + c[0::2, 1::2] + c[1::2, 0::2] + c[1::2, 1::2] + 2) >> 2
    if sx == 0:
        return (c[:, 0::2] + c[:, 1::2] + 1) >> 1
    if sy == 0:
        return (c[0::2, :] + c[1::2, :] + 1) >> 1
    return c


def canonical_planes(y, u, v, chroma_shift=(1, 1), matrix="bt601", full_range=False):
    """(Y [2Bh, 2Bw], U [Bh, Bw], V [Bh, Bw]) uint8: the canonical planes of a decoded frame.

    y is [H, W] uint8; u, v are [ceil(H / 2^sy), ceil(W / 2^sx)] uint8 for chroma_shift (sx, sy)."""
    y = np.asarray(y, dtype=np.uint8)
    h, w = y.shape
    bw, bh = (w + 1) // 2, (h + 1) // 2
    expect = ((h + (1 << chroma_shift[1]) - 1) >> chroma_shift[1], (w + (1 << chroma_shift[0]) - 1) >> chroma_shift[0])
    assert u.shape == expect and v.shape == expect, (u.shape, v.shape, expect)
    ye = _even_luma(y).astype(np.int64)
    cu = _chroma_420(np.asarray(u), chroma_shift, bw, bh).astype(np.int64)
    cv = _chroma_420(np.asarray(v), chroma_shift, bw, bh).astype(np.int64)
    if is_canonical(matrix, full_range):
        return ye.astype(np.uint8), cu.astype(np.uint8), cv.astype(np.uint8)
    q, yoff = canonical_map_q14(matrix, full_range)
    du, dv = cu - 128, cv - 128
    # Each luma takes the chroma of its own block.
    bu = np.repeat(np.repeat(du, 2, axis=0), 2, axis=1)
    bv = np.repeat(np.repeat(dv, 2, axis=0), 2, axis=1)
    oy = 16 + ((q[0][0] * (ye - yoff) + q[0][1] * bu + q[0][2] * bv + 8192) >> Q14)
    ou = 128 + ((q[1][1] * du + q[1][2] * dv + 8192) >> Q14)
    ov = 128 + ((q[2][1] * du + q[2][2] * dv + 8192) >> Q14)
    return tuple(np.clip(p, 0, 255).astype(np.uint8) for p in (oy, ou, ov))


# ----------------------------------------------------------------------------------------------
# The weights.


class Net:
    """The integer model of a weights file."""

    def __init__(self, doc):
        self.doc = doc
        self.lut_y = np.asarray(doc["lut_y"], dtype=np.int64).reshape(256, 2)
        self.lut_uv = np.asarray(doc["lut_uv"], dtype=np.int64).reshape(64, 64, 4)
        self.layers = []
        for layer in doc["layers"]:
            k, cin, cout = int(layer["k"]), int(layer["cin"]), int(layer["cout"])
            w = np.asarray(layer["weights"], dtype=np.int64).reshape(cout, k, k, cin)
            b = np.asarray(layer["bias"], dtype=np.int64).reshape(cout)
            self.layers.append({"k": k, "cin": cin, "cout": cout, "shift": int(layer.get("shift", 0)), "w": w, "b": b})
        self.threshold = int(doc["threshold"])
        self.ymin = int(doc["ymin"])
        self.cmin = int(doc["cmin"])
        # Weights files from before the ridge test have none.
        self.ridge_reach = int(doc.get("ridge_reach", 0))
        self.ridge_min = int(doc.get("ridge_min", 0))
        self.spread = int(doc.get("spread", 0))
        self.validate()

    @property
    def radius(self):
        return sum((l["k"] - 1) // 2 for l in self.layers)

    def validate(self):
        """Raises ValueError when the file breaks the contract the C++ code relies on."""
        def fail(msg):
            raise ValueError("name_net weights: " + msg)

        for lut in (self.lut_y, self.lut_uv):
            if lut.max() > 127 or lut.min() < -128:
                fail("look-up tables must be int8")
        if not self.layers:
            fail("no layers")
        cin = FEATURES
        for i, l in enumerate(self.layers):
            last = i == len(self.layers) - 1
            if l["cin"] != cin:
                fail(f"layer {i} takes {l['cin']} channels, the one before gives {cin}")
            if l["k"] not in (1, 3):
                fail(f"layer {i}: kernel {l['k']} (1 or 3)")
            if l["cin"] % 2 or l["cout"] % 2:
                fail(f"layer {i}: channel counts must be even")
            if not last and l["cout"] % 8:
                fail(f"layer {i}: hidden widths must be multiples of 8")
            if not 0 <= l["shift"] <= 31:
                fail(f"layer {i}: shift {l['shift']}")
            if l["w"].max(initial=0) > 32767 or l["w"].min(initial=0) < -32768:
                fail(f"layer {i}: weights must be int16")
            amax = 128 if i == 0 else 255
            bound = np.abs(l["w"]).reshape(l["cout"], -1).sum(axis=1) * amax + np.abs(l["b"])
            if bound.max() >= 2**31:
                fail(f"layer {i}: a sum can reach {int(bound.max())}, past int32")
            cin = l["cout"]
        if not self.layers[-1]["k"] == 1 or self.layers[-1]["cout"] != 4:
            fail("the last layer must be 1x1 with four outputs")
        if not -(2**31) < self.threshold < 2**31:
            fail("threshold must be int32")
        if not 0 <= self.ridge_reach <= LARGEST_RIDGE_REACH:
            fail(f"ridge_reach {self.ridge_reach} (0..{LARGEST_RIDGE_REACH})")
        if not 0 <= self.ridge_min <= 255:
            fail(f"ridge_min {self.ridge_min} (0..255)")
        if self.spread not in (0, 1):
            fail(f"spread {self.spread} (0 or 1)")

    def overflow_margin(self):
        """The largest possible |sum| of every layer, for the generated file's header."""
        out = []
        for i, l in enumerate(self.layers):
            amax = 128 if i == 0 else 255
            out.append(int((np.abs(l["w"]).reshape(l["cout"], -1).sum(axis=1) * amax + np.abs(l["b"])).max()))
        return out


def load_weights(path):
    with open(path, encoding="utf-8") as f:
        return Net(json.load(f))


# ----------------------------------------------------------------------------------------------
# Features, layers, logits, cascade.

FEATURES = 18
LARGEST_RIDGE_REACH = 8


def features(net, canon):
    """int64 [Bh, Bw, 18]: the features of every block of canonical planes."""
    y, u, v = (np.asarray(p, dtype=np.int64) for p in canon)
    ys = [y[0::2, 0::2], y[0::2, 1::2], y[1::2, 0::2], y[1::2, 1::2]]
    f = [yi - 128 for yi in ys] + [u - 128, v - 128]
    for yi in ys:
        f += [net.lut_y[yi, 0], net.lut_y[yi, 1]]
    uv = net.lut_uv[u >> 2, v >> 2]
    f += [uv[..., c] for c in range(4)]
    return np.stack(f, axis=-1)


def conv_valid(a, layer, last):
    """A valid convolution of int64 activations [H + k - 1, W + k - 1, cin] -> [H, W, cout]."""
    k = layer["k"]
    h, w = a.shape[0] - k + 1, a.shape[1] - k + 1
    acc = np.broadcast_to(layer["b"], (h, w, layer["cout"])).astype(np.int64).copy()
    for ky in range(k):
        for kx in range(k):
            acc += a[ky:ky + h, kx:kx + w, :] @ layer["w"][:, ky, kx, :].T
    assert np.abs(acc).max(initial=0) < 2**31
    if last:
        return acc
    return np.clip(acc >> layer["shift"], 0, 255)


def dense_logits(net, canon):
    """int64 [Bh, Bw, 4]: the network on every block, the feature grid padded by the radius."""
    r = net.radius
    a = np.pad(features(net, canon), ((r, r), (r, r), (0, 0)), mode="edge")
    for i, layer in enumerate(net.layers):
        a = conv_valid(a, layer, i == len(net.layers) - 1)
    return a


def ridge_rise(y, reach):
    """int64 [H, W]: how far each pixel rises over the darker of its two sides, the sides being the
    least of the `reach` pixels left and right (or above and below), along the row or the column,
    whichever rises more; the planes' edges repeated."""
    y = np.asarray(y, dtype=np.int64)
    h, w = y.shape
    p = np.pad(y, reach, mode="edge")

    def side(dy, dx):
        return np.min([p[reach + d * dy:reach + d * dy + h, reach + d * dx:reach + d * dx + w]
                       for d in range(1, reach + 1)], axis=0)

    along = y - np.maximum(side(0, -1), side(0, 1))
    across = y - np.maximum(side(-1, 0), side(1, 0))
    return np.maximum(along, across)


def passing_pixels(y, ymin, cmin, ridge_reach=0, ridge_min=0):
    """bool [H, W]: the pixels bright enough, above their 3x3 neighbourhood's minimum by cmin, and
    with a ridge reach, above both sides of a row or a column by ridge_min."""
    y = np.asarray(y, dtype=np.int64)
    p = np.pad(y, 1, mode="edge")
    h, w = y.shape
    low = np.min([p[dy:dy + h, dx:dx + w] for dy in range(3) for dx in range(3)], axis=0)
    hit = (y >= ymin) & (y - low >= cmin)
    if ridge_reach > 0:
        hit &= ridge_rise(y, ridge_reach) >= ridge_min
    return hit


def spread_blocks(blocks, spread):
    """bool [Bh, Bw]: with spread 1, the blocks with a passing block in their 3x3 of blocks."""
    if not spread:
        return blocks
    h, w = blocks.shape
    p = np.pad(blocks, 1)
    return np.any([p[dy:dy + h, dx:dx + w] for dy in range(3) for dx in range(3)], axis=0)


def candidates(net, canon):
    """bool [Bh, Bw]: the blocks with a passing pixel (passing_pixels), spread by net.spread."""
    hit = passing_pixels(canon[0], net.ymin, net.cmin, net.ridge_reach, net.ridge_min)
    own = hit[0::2, 0::2] | hit[0::2, 1::2] | hit[1::2, 0::2] | hit[1::2, 1::2]
    return spread_blocks(own, net.spread)


def block_logits(net, canon):
    """int64 [Bh, Bw, 4]: the detector's logits per block, INT32_MIN away from candidates."""
    dense = dense_logits(net, canon)
    return np.where(candidates(net, canon)[..., None], dense, INT32_MIN)


def pixel_logits(block):
    """[Bh, Bw, 4] block logits -> [2Bh, 2Bw] per canonical pixel."""
    bh, bw, _ = block.shape
    out = np.empty((2 * bh, 2 * bw), dtype=np.int64)
    out[0::2, 0::2], out[0::2, 1::2] = block[..., 0], block[..., 1]
    out[1::2, 0::2], out[1::2, 1::2] = block[..., 2], block[..., 3]
    return out


def detect(net, canon):
    """int32 [2Bh, 2Bw]: each canonical pixel's logit (INT32_MIN away from candidates)."""
    return pixel_logits(block_logits(net, canon)).astype(np.int32)


def name_mask(net, canon, height=None, width=None):
    """bool [H, W]: the name pixels (logit >= threshold), cropped to the frame's own size."""
    m = detect(net, canon) >= net.threshold
    return m[:height, :width]
