#!/usr/bin/python3
"""Sets a weights file's threshold from the validation clips: the largest logit threshold at which
the validation names are wholly covered in at least --cover of single frames (a name wholly
covered when each of its letter pixels lies in a 10x10 block painted around a found pixel, as
evaluate.py counts it).

The trainer picks its own threshold from calibration clips of the training art, where it asks
for nearly every name; on scenery it never met, that threshold paints a large part of the frame.
Masking adds the window of frames around each frame, which covers names a single frame misses,
so the validation figure asked for here is of single frames and stays below the names covered
in video.

Usage: val_threshold.py --net training/out/name_net.json [--data build/name_net_data] [--cover 0.96]"""
import argparse
import json
import multiprocessing
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import evaluate  # noqa: E402
import name_net_int as nni  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Thresholds are tried on this grid of logits (the export's logits run to some millions).
STEP = 50000

_NET = None


def _init(doc):
    global _NET
    _NET = nni.Net(doc)


def _logits(job):
    y, u, v, truth = job
    return nni.detect(_NET, (y, u, v))[:truth.shape[0], :truth.shape[1]]


def covered_share(logits, truths, threshold):
    names = covered = 0
    for lg, truth in zip(logits, truths):
        r = evaluate.frame_figures(lg >= threshold, truth)
        names += int(r["names"])
        covered += int(r["names_covered"])
    return covered / names if names else 1.0


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--net", default=os.path.join(REPO, "training", "out", "name_net.json"))
    p.add_argument("--data", default=os.path.join(REPO, "build", "name_net_data"))
    p.add_argument("--cover", type=float, default=0.96, help="names wholly covered in single frames")
    p.add_argument("--jobs", type=int, default=os.cpu_count())
    a = p.parse_args(argv)
    with open(a.net, encoding="utf-8") as f:
        doc = json.load(f)
    clips = evaluate.load_clips(os.path.join(a.data, "val"))
    jobs = [(c["y"][t], c["u"][t], c["v"][t], c["truth"][t]) for c in clips for t in range(c["y"].shape[0])]
    with multiprocessing.Pool(a.jobs, initializer=_init, initargs=(doc,)) as pool:
        logits = pool.map(_logits, jobs, chunksize=1)
    truths = [j[3] for j in jobs]
    # Coverage falls as the threshold rises: the largest grid point that still covers enough.
    lo, hi = -4000, 4000  # in steps
    if covered_share(logits, truths, lo * STEP) < a.cover:
        raise SystemExit("val_threshold: even threshold %d covers too few names" % (lo * STEP))
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if covered_share(logits, truths, mid * STEP) >= a.cover:
            lo = mid
        else:
            hi = mid
    old = doc["threshold"]
    doc["threshold"] = int(lo * STEP)
    share = covered_share(logits, truths, doc["threshold"])
    note = ("threshold %d: the largest at which the validation names are wholly covered in %.0f%% of single "
            "frames (val_threshold.py; the window of frames around covers more); the trainer's own pick from "
            "its calibration clips was %d" % (doc["threshold"], 100 * a.cover, old))
    print("val_threshold: %s (%.2f%% covered)" % (note, 100 * share))
    doc["threshold_note"] = note
    with open(a.net + ".part", "w", encoding="utf-8") as f:
        json.dump(doc, f)
    os.replace(a.net + ".part", a.net)
    return 0


if __name__ == "__main__":
    sys.exit(main())
