#!/usr/bin/python3
"""Writes tests/names/fixtures/check_verdict.txt: a small drawn frame (luma and the network's logits),
its clusters of name pixels, each cluster's features by the numpy reference (cluster_features.py)
and its logit by the verdict network (training/out/check_verdict.json through
training/feature_net_int.py). The C++ test finds the clusters on the same planes and must give the
same boxes, features and logits.

The frame (its canonical planes: luma, and chroma a sample per 2x2 pixels) holds light letters
with a dark outline in two colours on noisy ground, a blur-like streak two rows
tall, a small speck and a flat block, so that every feature varies.

    /usr/bin/python3 bench/leaks/make_check_verdict_fixture.py
"""
import argparse
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cluster_features as cf  # noqa: E402
import leaks_common as lc  # noqa: E402

sys.path.insert(0, os.path.join(lc.REPO, "training"))
import feature_net_int as fni  # noqa: E402

W, H = 96, 48
THRESHOLD = -250000
SURE_MARGIN = 1000000


def frame(rng):
    luma = rng.integers(90, 130, size=(H, W)).astype(np.int64)
    logits = rng.integers(-3000000, THRESHOLD, size=(H, W)).astype(np.int64)
    # Letters: vertical and horizontal strokes 2 pixels wide, outlined.
    for k in range(4):
        x = 6 + 9 * k
        luma[8:22, x - 1:x + 4] = 30
        luma[9:21, x:x + 2] = 220
        luma[9:11, x:x + 5] = 220
        logits[9:21, x:x + 2] = THRESHOLD + rng.integers(600000, 3000000, size=(12, 2))
        logits[9:11, x:x + 5] = THRESHOLD + rng.integers(200000, 2500000, size=(2, 5))
    # A streak: two rows of weak name pixels on luma that changes slowly down the column.
    for y in range(28, 40):
        luma[y, 50:90] = 100 + (y - 28) + (np.arange(40) // 6)
    logits[33:35, 52:86] = THRESHOLD + rng.integers(0, 400000, size=(2, 34))
    # A speck near the frame's corner, and a flat block.
    logits[45:48, 92:96] = THRESHOLD + 5000
    luma[40:47, 4:20] = 16
    logits[42:45, 6:18] = THRESHOLD + rng.integers(0, 1200000, size=(3, 12))
    # Chroma: the letters in one colour, their outline in another, the ground grey with noise.
    cb = rng.integers(120, 136, size=(H // 2, W // 2))
    cr = rng.integers(120, 136, size=(H // 2, W // 2))
    cb[4:11, 2:20], cr[4:11, 2:20] = 150, 110
    cb[5:10, 3:19:2], cr[5:10, 3:19:2] = 96, 170
    return luma.clip(0, 255).astype(np.uint8), cb.astype(np.uint8), cr.astype(np.uint8), logits


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--net", default=os.path.join(lc.REPO, "training", "out", "check_verdict.json"))
    p.add_argument("--out", default=os.path.join(lc.REPO, "tests", "names", "fixtures", "check_verdict.txt"))
    a = p.parse_args(argv)
    net = fni.load(a.net)
    rng = np.random.default_rng(11)
    luma, cb, cr, logits = frame(rng)
    sure = THRESHOLD + SURE_MARGIN
    found = cf.clusters(logits, luma, THRESHOLD, sure)
    feats = np.array([cf.features(c, logits, luma, cb, cr, THRESHOLD) for c in found], dtype=np.int64)
    scores = fni.logits(net, feats)
    with open(a.out, "w", encoding="utf-8") as f:
        f.write("# Made by bench/leaks/make_check_verdict_fixture.py from %s (%s); do not edit.\n" %
                (os.path.relpath(a.net, lc.REPO), net["version"]))
        f.write("size %d %d threshold %d sure %d\n" % (W, H, THRESHOLD, sure))
        for row in luma:
            f.write(" ".join(str(int(v)) for v in row) + "\n")
        for plane in (cb, cr):
            for row in plane:
                f.write(" ".join(str(int(v)) for v in row) + "\n")
        for row in logits:
            f.write(" ".join(str(int(v)) for v in row) + "\n")
        f.write("clusters %d features %d\n" % (len(found), len(cf.NAMES)))
        for c, x, s in zip(found, feats, scores):
            f.write("%d %d %d %d %s %d\n" % (c["x0"], c["y0"], c["x1"], c["y1"], " ".join(str(int(v)) for v in x),
                                             int(s)))
    print("make_check_verdict_fixture: %d clusters into %s" % (len(found), a.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
