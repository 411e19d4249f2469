#!/usr/bin/python3
"""Chooses the candidate test (docs/name-net.md): Ymin, Cmin, the ridge's reach and least rise,
and the spread.

A pixel passes when it is at least Ymin bright, Cmin above the minimum of its 3x3 neighbourhood
and, with a ridge reach D, at least Rmin above the darker of its two sides (the least of the D
pixels each way) along its row or its column; a block passes when one of its pixels does; with
spread 1 the blocks beside a passing block are candidates too.

Every test of the grid is held to at least TARGET of the letter pixels of the validation names
lying in candidate blocks, in every judged recording style, at the largest Ymin that does so. Its
cost is the network's work: each layer runs on the candidates grown by the receptive radius the
later layers still add, so scattered candidates cost far more than candidates side by side.

Without --weights the choice is the 3x3 rise alone (no ridge, no spread) that passes the fewest
blocks: the letters kept do not tell whether a stricter pixel test loses the names' cover, since
the network's hits beside a letter paint it too. With --weights (after training) every test of
less work is run through that network at its threshold, and the least work that covers as many
names in every style as the 3x3 rise alone, painting no more, is chosen; else the 3x3 rise.

Prints the tests and their figures; --write writes the choice (train.py --cascade reads it),
--into sets it in a weights file (its network and threshold kept)."""
import argparse
import glob
import json
import os
import sys
from multiprocessing import Pool

import numpy as np
from scipy import ndimage as ndi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clip  # noqa: E402
import evaluate  # noqa: E402
import name_net_int as nni  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TARGET = 0.995
# Names whose every letter pixel lies in a candidate block: reported, and bounded only when asked
# (the network's hits beside a letter cover it as well, so the 3x3 rise at 99.5% of the letters
# holds only 88-99% of the names wholly, and the names' cover is judged through the network).
NAMES_TARGET = 0.0
YMINS = np.arange(32, 161, 4)
CMINS = (4, 8, 12, 16)
REACHES = (0, 2, 3, 4, 6)
RIDGE_MINS = tuple(range(8, 41, 4))
SPREADS = (0, 1)
# Multiply-adds per block of the v1 layers and the receptive radius their outputs still grow by:
# the features' first layer (18 -> 16, 3x3) on the candidates grown by 3, the three 16 -> 16
# layers by 2, 1 and 0, the 1x1 head (16 -> 4) by 0.
LAYER_WORK = ((3, 18 * 16 * 9), (2, 16 * 16 * 9), (1, 16 * 16 * 9), (0, 16 * 16 * 9 + 16 * 4))
DENSE_WORK = sum(w for _, w in LAYER_WORK)
# The tests measured for their work: the fewest passing blocks of each spread.
WORK_CANDIDATES = 10


def tests():
    """Every (reach, ridge_min, cmin, spread) of the grid; Ymin is searched within each."""
    for reach in REACHES:
        for ridge_min in (RIDGE_MINS if reach else (0,)):
            for cmin in CMINS:
                for spread in SPREADS:
                    yield reach, ridge_min, cmin, spread


def block_best(y, cmin, rise, ridge_min, spread):
    """Per block, the brightest pixel that passes the test but for Ymin (-1: none), over the
    block's 3x3 of blocks with the spread."""
    ok = nni.passing_pixels(y, 0, cmin)
    if rise is not None:
        ok &= rise >= ridge_min
    v = np.where(ok, y, -1)
    best = np.maximum(np.maximum(v[0::2, 0::2], v[0::2, 1::2]), np.maximum(v[1::2, 0::2], v[1::2, 1::2]))
    if spread:
        best = ndi.maximum_filter(best, size=3, mode="constant", cval=-1)
    return best


def even(y):
    h, w = y.shape
    return np.pad(y, ((0, h & 1), (0, w & 1)), mode="edge").astype(np.int64)


def at_least(values):
    """For each Ymin, how many of the values (-1..255) are at least Ymin."""
    return np.cumsum(np.bincount(values + 1, minlength=257)[::-1])[::-1][YMINS + 1]


def frame_counts(path):
    """Per frame of one clip: style, scene, blocks, letters, names, and per test at every Ymin the
    passing blocks, the letters in them and the names wholly in them."""
    d = np.load(path)
    meta = json.loads(str(d["meta"]))
    grid = list(tests())
    out = []
    for t in range(d["y"].shape[0]):
        y = even(d["y"][t])
        truth = d["truth"][t]
        letter = truth == clip.LETTER
        ly, lx = np.nonzero(letter)
        # A name: its letters and outline, joined as the figures join them (evaluate.frame_figures).
        labels, _ = ndi.label(ndi.binary_dilation(letter | (truth == clip.OUTLINE)), structure=np.ones((3, 3)))
        name_of = labels[ly, lx]
        order = np.argsort(name_of, kind="stable")
        starts = np.nonzero(np.r_[True, np.diff(name_of[order]) != 0])[0] if len(order) else np.zeros(0, np.int64)
        rises = {reach: nni.ridge_rise(y, reach) for reach in REACHES if reach}
        passing = np.zeros((len(grid), len(YMINS)), np.int64)
        kept = np.zeros_like(passing)
        whole = np.zeros_like(passing)
        for i, (reach, ridge_min, cmin, spread) in enumerate(grid):
            best = block_best(y, cmin, rises.get(reach), ridge_min, spread)
            passing[i] = at_least(best.ravel())
            at_letters = best[ly // 2, lx // 2]
            kept[i] = at_least(at_letters)
            if len(starts):
                whole[i] = at_least(np.minimum.reduceat(at_letters[order], starts))
        out.append((meta["style_name"], meta["scene_label"], y.size // 4, len(ly), passing, kept, len(starts), whole))
    return out


def candidates_of(y, test):
    ymin, cmin, reach, ridge_min, spread = test
    hit = nni.passing_pixels(y, ymin, cmin, reach, ridge_min)
    own = hit[0::2, 0::2] | hit[0::2, 1::2] | hit[1::2, 0::2] | hit[1::2, 1::2]
    return nni.spread_blocks(own, spread)


def work_share(candidates):
    """The sparse evaluation's multiply-adds as a share of the dense network's."""
    total = 0
    for grow, work in LAYER_WORK:
        grown = ndi.maximum_filter(candidates.astype(np.uint8), size=2 * grow + 1, mode="constant") if grow else candidates
        total += work * int(grown.sum())
    return total / (DENSE_WORK * candidates.size)


def frame_work(job):
    path, chosen = job
    d = np.load(path)
    meta = json.loads(str(d["meta"]))
    out = []
    for t in range(d["y"].shape[0]):
        y = even(d["y"][t])
        out.append((meta["scene_label"], [work_share(candidates_of(y, test)) for test in chosen]))
    return out


_NET = None


def _load_net(doc):
    global _NET
    _NET = nni.Net(doc)


def frame_cover(job):
    """Per frame of one clip: its style, and per test the network's figures (evaluate.frame_figures)
    with the found pixels limited to the test's candidates: the network's logits at a candidate do
    not depend on the test, so one dense pass serves every test."""
    path, chosen = job
    d = np.load(path)
    meta = json.loads(str(d["meta"]))
    out = []
    for t in range(d["y"].shape[0]):
        truth = d["truth"][t]
        h, w = truth.shape
        logits = nni.pixel_logits(nni.dense_logits(_NET, (d["y"][t], d["u"][t], d["v"][t])))
        named = logits >= _NET.threshold
        y = even(d["y"][t])
        figures = []
        for test in chosen:
            candidates = candidates_of(y, test)
            found = (named & np.repeat(np.repeat(candidates, 2, axis=0), 2, axis=1))[:h, :w]
            figures.append(evaluate.frame_figures(found, truth, candidates))
        out.append((meta["style_name"], figures))
    return out


def network_check(doc, paths, chosen, jobs):
    """Per test: names covered per style and the false area over all frames, through the network."""
    with Pool(jobs, initializer=_load_net, initargs=(doc,)) as pool:
        frames = [f for clip_frames in pool.map(frame_cover, [(p, chosen) for p in paths], chunksize=1)
                  for f in clip_frames]
    styles = sorted({f[0] for f in frames})
    out = []
    for k in range(len(chosen)):
        per_style = {s: evaluate.summarise([f[1][k] for f in frames if f[0] == s])["names_covered"] for s in styles}
        out.append((per_style, evaluate.summarise([f[1][k] for f in frames])["false_area"]))
    return out


def textured(scene):
    return scene.startswith("art") or scene.startswith("procedural")


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--data", default=os.path.join(REPO, "build", "name_net_data"))
    p.add_argument("--target", type=float, default=TARGET, help="letter pixels to keep in every style")
    p.add_argument("--names-target", type=float, default=NAMES_TARGET,
                   help="names to keep wholly (every letter pixel a candidate) in every style")
    p.add_argument("--jobs", type=int, default=min(os.cpu_count() or 1, 8))
    p.add_argument("--write", help="a JSON file to write the test to (train.py --cascade reads it)")
    p.add_argument("--weights", help="a weights file: judge the tests by its network's names covered and keep "
                                     "its own test unless another of less work covers as many (see below)")
    p.add_argument("--into", help="a weights file whose candidate test to set to the chosen one, its network and "
                                  "threshold kept (the network's logits at candidates do not depend on the test)")
    a = p.parse_args(argv)
    paths = sorted(glob.glob(os.path.join(a.data, "val", "*.npz")))
    if not paths:
        p.error("no validation clips in %s" % os.path.join(a.data, "val"))
    with Pool(a.jobs) as pool:
        frames = [f for clip_frames in pool.map(frame_counts, paths) for f in clip_frames]
    grid = list(tests())
    blocks = sum(f[2] for f in frames)
    passing = sum(f[4] for f in frames)
    styles = sorted({f[0] for f in frames})
    kept = {s: sum(f[5] for f in frames if f[0] == s) for s in styles}
    letters = {s: sum(f[3] for f in frames if f[0] == s) for s in styles}
    names = {s: sum(f[6] for f in frames if f[0] == s) for s in styles}
    whole = {s: sum(f[7] for f in frames if f[0] == s) for s in styles}
    feasible = np.ones(passing.shape, bool)
    for s in styles:
        feasible &= (kept[s] >= a.target * letters[s]) & (whole[s] >= a.names_target * names[s])

    # Within each test the largest Ymin that keeps the letters; of those, the fewest passing
    # blocks of each spread, then their work.
    chosen = {}
    for i, (reach, ridge_min, cmin, spread) in enumerate(grid):
        ok = np.nonzero(feasible[i])[0]
        if len(ok):
            j = ok.max()
            chosen[(int(YMINS[j]), cmin, reach, ridge_min, spread)] = (passing[i, j] / blocks, i, j)
    plain = sorted((v[0], t) for t, v in chosen.items() if t[2] == 0 and t[4] == 0)
    if not plain:
        print("cascade: no test keeps %.1f%% of the letters and %.1f%% of the names" % (
            100 * a.target, 100 * a.names_target))
        return 1
    # The reference: the 3x3 rise alone that passes the fewest blocks.
    reference = plain[0][1]
    measured = [reference]
    for spread in SPREADS:
        measured += [t for _, t in sorted((v[0], t) for t, v in chosen.items() if t[4] == spread and t != reference)
                     ][:WORK_CANDIDATES]
    own = None
    if a.weights:
        with open(a.weights, encoding="utf-8") as f:
            doc = json.load(f)
        own = (int(doc["ymin"]), int(doc["cmin"]), int(doc.get("ridge_reach", 0)), int(doc.get("ridge_min", 0)),
               int(doc.get("spread", 0)))
        if own not in measured:
            measured.append(own)
    with Pool(a.jobs) as pool:
        works = [f for clip_frames in pool.map(frame_work, [(path, measured) for path in paths]) for f in clip_frames]
    work = dict(zip(measured, np.mean([w for _, w in works], axis=0)))
    work_textured = dict(zip(measured, np.mean([w for scene, w in works if textured(scene)], axis=0)))
    textured_blocks = sum(f[2] for f in frames if textured(f[1]))

    def describe(test):
        text = "Ymin %d Cmin %d ridge %d/%d spread %d" % test
        if test not in chosen:
            return text + ": work %.3f (textured %.3f); keeps too few letters" % (work[test], work_textured[test])
        share, i, j = chosen[test]
        textured_share = sum(f[4][i, j] for f in frames if textured(f[1])) / max(textured_blocks, 1)
        return text + ": %.2f%% of blocks (textured %.2f%%), work %.3f (textured %.3f); letters, names: %s" % (
            100 * share, 100 * textured_share, work[test], work_textured[test], ", ".join(
                "%s %.2f%% %.2f%%" % (s, 100 * kept[s][i, j] / max(letters[s], 1),
                                      100 * whole[s][i, j] / max(names[s], 1)) for s in styles))

    print("cascade: tests that keep the letters, by work on the network (work: its multiply-adds as a share of "
          "the dense network's):")
    for test in sorted(measured, key=lambda t: work[t]):
        print("  " + describe(test) + (" (the 3x3 rise alone)" if test == reference else ""))
    pick = reference
    if a.weights:
        # The letters kept are not the names covered: the network's hits beside the letters paint
        # them too, and a test that passes fewer blocks around a name can lose its cover. A test
        # of less work than the reference must cover as many names in every style, and paint no
        # more, through the network at the weights' threshold.
        checked = [reference] + sorted((t for t in measured if t != reference and work[t] < work[reference]),
                                       key=lambda t: work[t])
        figures = dict(zip(checked, network_check(doc, paths, checked, a.jobs)))
        ref_cover, ref_false = figures[reference]
        print("  through the network (T %d): names covered per style; false area:" % int(doc["threshold"]))
        for test in checked:
            cover, false = figures[test]
            ok = test != reference and all(cover[s] >= ref_cover[s] for s in cover) and false <= ref_false
            print("    %s: %s; %.2f%%%s" % (" ".join(map(str, test)), ", ".join(
                "%s %.2f%%" % (s, 100 * v) for s, v in sorted(cover.items())), 100 * false,
                " (the reference)" if test == reference else " (covers as much)" if ok else ""))
            if ok and pick == reference:
                pick = test
    else:
        print("  without a network to judge them by, the 3x3 rise alone (the letters kept do not say whether a "
              "ridge or the spread keeps the names covered)")
    ymin, cmin, reach, ridge_min, spread = pick
    share = chosen[pick][0] if pick in chosen else float("nan")
    work_pick = work[pick]
    print("cascade: chosen " + describe(pick))
    if a.write:
        with open(a.write, "w", encoding="utf-8") as f:
            json.dump({"ymin": ymin, "cmin": cmin, "ridge_reach": reach, "ridge_min": ridge_min, "spread": spread,
                       "target": a.target, "blocks_passing": share, "work": work_pick}, f)
    if a.into:
        with open(a.into, encoding="utf-8") as f:
            doc = json.load(f)
        doc.update({"ymin": ymin, "cmin": cmin, "ridge_reach": reach, "ridge_min": ridge_min, "spread": spread})
        nni.Net(doc)  # the contract holds
        with open(a.into + ".part", "w", encoding="utf-8") as f:
            json.dump(doc, f)
        os.replace(a.into + ".part", a.into)
    return 0


if __name__ == "__main__":
    sys.exit(main())
