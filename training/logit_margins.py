#!/usr/bin/python3
"""How far above the threshold the integer detector's logits lie, on the validation clips: for
the letter pixels of visible names it finds and for the scenery pixels it takes for names
(decoy ink and covered names apart), the percentiles of logit - T. A margin that most letters
pass and little scenery does makes a pixel "sure" (the check's SuspectRule::sure_margin in
names/name_suspects.h, on the check's own network).

Usage: logit_margins.py [--net training/out/name_net.json] [--data build/name_net_data] [--margin M]"""
import argparse
import json
import multiprocessing
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clip  # noqa: E402
import evaluate  # noqa: E402
import name_net_int as nni  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PERCENTILES = (1, 5, 10, 25, 50, 75, 90, 95, 99)
KINDS = (("letters", (clip.LETTER,)), ("scenery", (0,)), ("decoy ink", (clip.DECOY,)),
         ("covered names", (clip.COVERED,)))

_NET = None


def _init(doc):
    global _NET
    _NET = nni.Net(doc)


def _margins(job):
    y, u, v, truth = job
    logits = nni.detect(_NET, (y, u, v))[:truth.shape[0], :truth.shape[1]].astype(np.int64)
    above = logits >= _NET.threshold
    return {name: (logits[above & np.isin(truth, classes)] - _NET.threshold, int(np.isin(truth, classes).sum()))
            for name, classes in KINDS}


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--net", default=os.path.join(REPO, "training", "out", "name_net.json"))
    p.add_argument("--data", default=os.path.join(REPO, "build", "name_net_data"))
    p.add_argument("--margin", type=int, action="append", help="also give the share at or above this margin")
    p.add_argument("--jobs", type=int, default=os.cpu_count())
    a = p.parse_args(argv)
    with open(a.net, encoding="utf-8") as f:
        doc = json.load(f)
    clips = evaluate.load_clips(os.path.join(a.data, "val"))
    jobs = [(c["y"][t], c["u"][t], c["v"][t], c["truth"][t]) for c in clips for t in range(c["y"].shape[0])]
    with multiprocessing.Pool(a.jobs, initializer=_init, initargs=(doc,)) as pool:
        rows = pool.map(_margins, jobs, chunksize=1)
    margins = a.margin or []
    print("threshold T %d; logit - T of the pixels at or above T, on %d validation frames" % (doc["threshold"], len(rows)))
    print("| pixels | of all | at or above T | " + " | ".join("p%d" % q for q in PERCENTILES) +
          "".join(" | >= %d" % m for m in margins) + " |")
    print("|---|---|---|" + "---|" * (len(PERCENTILES) + len(margins)))
    for name, _ in KINDS:
        values = np.concatenate([r[name][0] for r in rows])
        total = sum(r[name][1] for r in rows)
        if not len(values):
            print("| %s | %d | 0 |" % (name, total))
            continue
        cells = ["%d" % v for v in np.percentile(values, PERCENTILES)]
        cells += ["%.1f%%" % (100 * float((values >= m).mean())) for m in margins]
        print("| %s | %d | %d (%.2f%%) | %s |" % (name, total, len(values), 100 * len(values) / max(total, 1),
                                                 " | ".join(cells)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
