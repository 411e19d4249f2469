#!/usr/bin/python3
"""Validation figures of the integer name detector (name_net_int.py) on the held-out clips, per
recording style and per scene kind:

  letter recall   share of letter pixels of visible names found (faint-pair letters apart: pairs
                  whose letter is less than 16 codes brighter than its outline)
  names covered   share of names (connected name ink) whose every letter pixel lies in a 10x10
                  block painted around some found pixel
  false area      share of the frame those blocks paint outside the names' boxes grown by 5 px
  scenery fp      share of scenery pixels (covered names and decoys included) found
  candidates      share of blocks the cascade passes

Usage: evaluate.py [--net training/out/name_net.json] [--data build/name_net_data]"""
import argparse
import glob
import json
import multiprocessing
import os
import sys

import numpy as np
import scipy.ndimage as ndi

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clip  # noqa: E402
import name_net_int as nni  # noqa: E402

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BOX_GROWTH = 5


def load_clips(folder):
    clips = []
    for path in sorted(glob.glob(os.path.join(folder, "*.npz"))):
        d = np.load(path)
        clips.append({"y": d["y"], "u": d["u"], "v": d["v"], "truth": d["truth"], "meta": json.loads(str(d["meta"]))})
    return clips


def frame_figures(found, truth, candidates=None):
    """Counts of one frame from the found pixels (bool H x W) and the truth classes."""
    h, w = truth.shape
    letters = truth == clip.LETTER
    faint = truth == clip.FAINT
    name = letters | faint | (truth == clip.OUTLINE)
    painted = clip.block_cover(found)
    comps, n = ndi.label(ndi.binary_dilation(name, iterations=1), structure=np.ones((3, 3)))
    legit = np.zeros((h, w), bool)
    covered_names = 0
    names = 0
    for i, sl in enumerate(ndi.find_objects(comps)):
        if sl is None:
            continue
        comp_letters = (letters[sl] | faint[sl]) & (comps[sl] == i + 1)
        if not comp_letters.any():
            continue
        names += 1
        if painted[sl][comp_letters].all():
            covered_names += 1
        y0, y1 = max(sl[0].start - BOX_GROWTH, 0), min(sl[0].stop + BOX_GROWTH, h)
        x0, x1 = max(sl[1].start - BOX_GROWTH, 0), min(sl[1].stop + BOX_GROWTH, w)
        legit[y0:y1, x0:x1] = True
    scenery = (truth == 0) | (truth == clip.COVERED) | (truth == clip.DECOY)
    out = {"letters": int(letters.sum()), "letters_found": int((found & letters).sum()),
           "faint": int(faint.sum()), "faint_found": int((found & faint).sum()),
           "names": names, "names_covered": covered_names,
           "pixels": h * w, "false_painted": int((painted & ~legit).sum()),
           "scenery": int(scenery.sum()), "scenery_found": int((found & scenery).sum()),
           "covered": int((truth == clip.COVERED).sum()), "covered_found": int((found & (truth == clip.COVERED)).sum()),
           "decoy": int((truth == clip.DECOY).sum()), "decoy_found": int((found & (truth == clip.DECOY)).sum())}
    if candidates is not None:
        out["blocks"] = int(candidates.size)
        out["candidates"] = int(candidates.sum())
    return out


def summarise(rows):
    s = {}
    for r in rows:
        for k, v in r.items():
            if isinstance(v, (int, np.integer)):
                s[k] = s.get(k, 0) + int(v)
    div = lambda a, b: (a / b) if b else float("nan")
    return {"frames": len(rows), "letter_recall": div(s["letters_found"], s["letters"]),
            "names_covered": div(s["names_covered"], s["names"]), "names": s["names"],
            "faint_recall": div(s["faint_found"], s["faint"]),
            "false_area": div(s["false_painted"], s["pixels"]),
            "scenery_fp": div(s["scenery_found"], s["scenery"]),
            "covered_fp": div(s.get("covered_found", 0), s.get("covered", 0)),
            "decoy_fp": div(s.get("decoy_found", 0), s.get("decoy", 0)),
            "candidates": div(s.get("candidates", 0), s.get("blocks", 0))}


def grouped(rows, key):
    groups = {}
    for r in rows:
        groups.setdefault(r[key], []).append(r)
    return {k: summarise(v) for k, v in sorted(groups.items())}


def table(rows, title):
    lines = ["| %s | frames | names | names covered | letter recall | faint-pair letters | false area | scenery fp "
             "| covered-name fp | decoy fp | candidates |" % title, "|---|---|---|---|---|---|---|---|---|---|---|"]
    groups = grouped(rows, title)
    groups["all"] = summarise(rows)
    for k, s in groups.items():
        lines.append("| %s | %d | %d | %.2f%% | %.2f%% | %.1f%% | %.2f%% | %.3f%% | %.2f%% | %.2f%% | %.1f%% |" % (
            k, s["frames"], s["names"], 100 * s["names_covered"], 100 * s["letter_recall"], 100 * s["faint_recall"],
            100 * s["false_area"], 100 * s["scenery_fp"], 100 * s["covered_fp"], 100 * s["decoy_fp"],
            100 * s["candidates"]))
    return "\n".join(lines)


_NET = None


def _integer_frame(job):
    y, u, v, truth, style, scene = job
    canon = (y, u, v)
    found = nni.name_mask(_NET, canon, truth.shape[0], truth.shape[1])
    r = frame_figures(found, truth, nni.candidates(_NET, canon))
    r["style"], r["scene"] = style, scene
    return r


def _init(doc):
    global _NET
    _NET = nni.Net(doc)


def integer_figures(net, clips, jobs):
    jobs_list = [(c["y"][t], c["u"][t], c["v"][t], c["truth"][t], c["meta"]["style_name"], c["meta"]["scene_label"])
                 for c in clips for t in range(c["y"].shape[0])]
    with multiprocessing.Pool(jobs, initializer=_init, initargs=(net,)) as pool:
        return pool.map(_integer_frame, jobs_list, chunksize=1)


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--net", default=os.path.join(REPO, "training", "out", "name_net.json"))
    p.add_argument("--data", default=os.path.join(REPO, "build", "name_net_data"))
    p.add_argument("--jobs", type=int, default=os.cpu_count())
    p.add_argument("--write", action="store_true", help="store the figures in the weights file")
    p.add_argument("--json", help="write every frame's counts here")
    a = p.parse_args(argv)
    with open(a.net, encoding="utf-8") as f:
        doc = json.load(f)
    rows = integer_figures(doc, load_clips(os.path.join(a.data, "val")), a.jobs)
    text = table(rows, "style") + "\n\n" + table(rows, "scene")
    print(text)
    if a.json:
        with open(a.json, "w", encoding="utf-8") as f:
            json.dump(rows, f)
    if a.write:
        doc["validation"] = ("held-out clips (make_data.py val: held-out art and fonts, other seeds), integer "
                             "model with its cascade:\n" + text)
        with open(a.net + ".part", "w", encoding="utf-8") as f:
            json.dump(doc, f)
        os.replace(a.net + ".part", a.net)
    return 0


if __name__ == "__main__":
    sys.exit(main())
