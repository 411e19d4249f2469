#!/usr/bin/python3
"""Chooses the cascade's thresholds Ymin, Cmin: the pair that passes the fewest blocks while at
least TARGET of the letter pixels of validation names, in every judged recording style, lie in
a block that passes (a block passes when one of its pixels is at least Ymin bright and Cmin above
the minimum of its 3x3 neighbourhood).

Prints the table of the chosen pair and writes it into the weights file with --write."""
import argparse
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clip  # noqa: E402
import evaluate  # noqa: E402
import name_net_int as nni  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TARGET = 0.995
YMINS = np.arange(32, 161, 4)
CMINS = np.arange(4, 41, 2)


def block_best(y, cmin):
    """Per block, the brightest pixel whose contrast to its 3x3 minimum is at least cmin (-1: none)."""
    h, w = y.shape
    y = np.pad(y, ((0, h & 1), (0, w & 1)), mode="edge").astype(np.int16)
    h, w = y.shape
    p = np.pad(y, 1, mode="edge")
    lo = y.copy()
    for dy in range(3):
        for dx in range(3):
            lo = np.minimum(lo, p[dy:dy + h, dx:dx + w])
    val = np.where(y - lo >= cmin, y, -1)
    return np.maximum(np.maximum(val[0::2, 0::2], val[0::2, 1::2]), np.maximum(val[1::2, 0::2], val[1::2, 1::2]))


def survival(clips):
    """{style: (letters surviving [Cmin, Ymin], letters)}, candidates [Cmin, Ymin], blocks."""
    per_style = {}
    cand = np.zeros((len(CMINS), len(YMINS)), np.int64)
    blocks = 0
    for c in clips:
        style = c["meta"]["style_name"]
        for t in range(c["y"].shape[0]):
            truth = c["truth"][t]
            ly, lx = np.nonzero(truth == clip.LETTER)
            surv, n = per_style.setdefault(style, [np.zeros_like(cand), 0])
            per_style[style][1] += len(ly)
            for i, cm in enumerate(CMINS):
                best = block_best(c["y"][t], cm)
                blocks_here = best.size
                cand[i] += (best.ravel()[:, None] >= YMINS[None, :]).sum(axis=0)
                lb = best[ly // 2, lx // 2]
                surv[i] += (lb[:, None] >= YMINS[None, :]).sum(axis=0)
            blocks += blocks_here
    return per_style, cand, blocks


def choose(per_style, cand, blocks, target):
    ok = np.ones(cand.shape, bool)
    for surv, n in per_style.values():
        ok &= surv >= target * n
    share = np.where(ok, cand / blocks, np.inf)
    i, j = np.unravel_index(np.argmin(share), share.shape)
    return int(YMINS[j]), int(CMINS[i]), i, j


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--data", default=os.path.join(REPO, "build", "name_net_data"))
    p.add_argument("--target", type=float, default=TARGET)
    p.add_argument("--write", help="a JSON file to write {ymin, cmin} to (train.py --cascade reads it)")
    a = p.parse_args(argv)
    clips = evaluate.load_clips(os.path.join(a.data, "val"))
    per_style, cand, blocks = survival(clips)
    ymin, cmin, i, j = choose(per_style, cand, blocks, a.target)
    print("cascade: Ymin %d Cmin %d passes %.2f%% of blocks" % (ymin, cmin, 100 * cand[i, j] / blocks))
    for style, (surv, n) in sorted(per_style.items()):
        print("  %-24s letter pixels in passing blocks %.3f%%" % (style, 100 * surv[i, j] / max(n, 1)))
    k80, k16 = list(YMINS).index(80), list(CMINS).index(16)
    print("  (Ymin 80 Cmin 16: %.2f%% of blocks; letters %s)" % (100 * cand[k16, k80] / blocks, ", ".join(
        "%s %.2f%%" % (s, 100 * v[0][k16, k80] / max(v[1], 1)) for s, v in sorted(per_style.items()))))
    if a.write:
        with open(a.write, "w", encoding="utf-8") as f:
            json.dump({"ymin": ymin, "cmin": cmin, "target": a.target,
                       "blocks_passing": cand[i, j] / blocks}, f)
    return 0


if __name__ == "__main__":
    sys.exit(main())
