#!/usr/bin/python3
"""Generates the name detector's training and validation data: clips of game-like frames
recorded through ffmpeg/x264 in many styles, decoded, brought to the canonical planes, with the
ground truth at the recorded size.

  OUT/train/NNNNN.npz, OUT/val/NNNNN.npz   y (T,H,W), u, v (T,H/2,W/2) canonical planes,
                                           truth (T,H,W) classes (clip.py; 255 ignored), meta (json)
  OUT/SPLIT.json                           the list of clips and their settings

Training clips draw the "train" art and fonts; validation clips the held-out art, held-out fonts
and other seeds, in the styles the detector is judged on. Training never reads OUT/val.
"""
import argparse
import json
import multiprocessing
import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import clip  # noqa: E402
import name_net_int as nni  # noqa: E402
import recording  # noqa: E402
import text as tx  # noqa: E402

VERSION = "make_data.py 2"
REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FRAMES = 6
KEPT = (2, 5)  # frames kept of each clip: inter-coded ones, after the first
PRESETS = ("ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow")
FACTORS = (0.5, 2 / 3, 0.75, 4 / 3, 1.5, 2.0)
FLAGS = ("bilinear", "bicubic", "lanczos")
TRAIN_KINDS = ("procedural", "wesnoth", "megaglest", "widelands")
VAL_KINDS = ("procedural", "megaglest", "widelands", "hedgewars")
# The styles the detector is judged on (held-out clips).
VAL_STYLES = {
    "crf18": dict(crf=18, factor=1, flags="bicubic"),
    "crf23": dict(crf=23, factor=1, flags="bicubic"),
    "crf28": dict(crf=28, factor=1, flags="bicubic"),
    "crf18-up1.5-lanczos": dict(crf=18, factor=1.5, flags="lanczos"),
    "crf18-down0.67-bicubic": dict(crf=18, factor=2 / 3, flags="bicubic"),
}
TRAIN_SEED = 2601
VAL_SEED = 9713


def scene_label(scene):
    if scene["dark"]:
        return "night"
    base = "procedural" if scene["kind"] == "procedural" else "art"
    return base + ("-keylike" if scene["key_like"] else "")


def train_spec(index, seed):
    rng = np.random.default_rng([seed, index, 1])
    kind = TRAIN_KINDS[rng.integers(len(TRAIN_KINDS))] if rng.random() < 0.75 else "procedural"
    scene = {"kind": str(kind), "key_like": bool(rng.random() < 0.4), "dark": bool(rng.random() < 0.15)}
    factor = 1.0 if rng.random() < 0.5 else float(FACTORS[rng.integers(len(FACTORS))])
    crf = int(rng.integers(14, 31)) if rng.random() < 0.7 else int(rng.integers(26, 31))
    base = [(640, 360), (960, 540), (1280, 720)][rng.integers(3 if factor >= 1 else 2)]
    game = recording.recorded_size(base[0], base[1], 1 / factor)
    style = {"crf": crf, "preset": str(PRESETS[rng.integers(len(PRESETS))]),
             "matrix": "bt709" if rng.random() < 0.6 else "bt601", "full_range": bool(rng.random() < 0.25),
             "factor": factor, "flags": str(FLAGS[rng.integers(len(FLAGS))])}
    return {"split": "train", "index": index, "seed": seed, "scene": scene, "style": style, "game": game,
            "style_name": "crf%d%s" % (crf, "" if factor == 1 else "-x%.2f-%s" % (factor, style["flags"]))}


def val_specs(per_cell, seed):
    """Every judged style over every scene kind, `per_cell` clips of each."""
    specs = []
    scenes = []
    for kind in VAL_KINDS:
        for key_like in (False, True):
            scenes.append({"kind": kind, "key_like": key_like, "dark": False})
    scenes.append({"kind": "procedural", "key_like": False, "dark": True})
    scenes.append({"kind": "megaglest", "key_like": False, "dark": True})
    for name, s in VAL_STYLES.items():
        for scene in scenes:
            for _ in range(per_cell):
                i = len(specs)
                rng = np.random.default_rng([seed, i, 2])
                factor = s["factor"]
                base = (960, 540) if factor >= 1 else (640, 360)
                game = recording.recorded_size(base[0], base[1], 1 / factor) if factor != 1 else (960, 540)
                if factor > 1:
                    game = (640, 360)
                style = {"crf": s["crf"], "preset": "medium" if rng.random() < 0.6 else "veryfast",
                         "matrix": "bt709" if rng.random() < 0.6 else "bt601", "full_range": bool(rng.random() < 0.2),
                         "factor": factor, "flags": s["flags"]}
                specs.append({"split": "val", "index": i, "seed": seed, "scene": dict(scene), "style": style,
                              "game": game, "style_name": name})
    return specs


_KEYS = None
_FONTS = {}


def make_clip(job):
    spec, out_dir = job
    global _KEYS
    if _KEYS is None:
        _KEYS = clip.Keys()
    art_split = "train" if spec["split"] == "train" else "held_out"
    fonts = _FONTS.setdefault(art_split, tx.Fonts(art_split))
    rng = np.random.default_rng([spec["seed"], spec["index"], 3])
    gw, gh = spec["game"]
    frames, cls, info = clip.build(rng, art_split, gh, gw, FRAMES, spec["scene"], _KEYS, fonts)
    style = dict(spec["style"])
    style["size"] = recording.recorded_size(gw, gh, style["factor"])
    y, u, v, coding = recording.record(frames, style)
    ys, us, vs, truth = [], [], [], []
    for t in KEPT:
        cy, cu, cv = nni.canonical_planes(y[t], u[t], v[t], (1, 1), coding[:2], coding[2])
        ys.append(cy)
        us.append(cu)
        vs.append(cv)
        truth.append(recording.scaled_truth(cls[t], style["size"]))
    meta = dict(spec)
    meta.update({"size": list(style["size"]), "coding": list(coding), "scene_label": scene_label(spec["scene"]),
                 "info": {k: (list(map(list, v)) if k == "pairs" else v) for k, v in info.items()}})
    path = os.path.join(out_dir, "%05d.npz" % spec["index"])
    np.savez(path + ".part.npz", y=np.stack(ys), u=np.stack(us), v=np.stack(vs), truth=np.stack(truth),
             meta=json.dumps(meta))
    os.replace(path + ".part.npz", path)
    return meta


def generate(specs, out_dir, jobs):
    os.makedirs(out_dir, exist_ok=True)
    todo = [(s, out_dir) for s in specs if not os.path.exists(os.path.join(out_dir, "%05d.npz" % s["index"]))]
    metas = []
    with multiprocessing.Pool(jobs) as pool:
        for i, m in enumerate(pool.imap_unordered(make_clip, todo, chunksize=1)):
            metas.append(m)
            if (i + 1) % 100 == 0:
                print("make_data: %s %d/%d" % (os.path.basename(out_dir), i + 1, len(todo)), flush=True)
    return metas


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--out", default=os.path.join(REPO, "build", "name_net_data"))
    p.add_argument("--train-clips", type=int, default=2400)
    p.add_argument("--val-per-cell", type=int, default=3, help="validation clips per style and scene kind")
    p.add_argument("--first", type=int, default=0, help="first training clip index (to add clips)")
    p.add_argument("--jobs", type=int, default=os.cpu_count())
    p.add_argument("--seed", type=int, default=TRAIN_SEED)
    p.add_argument("--only", choices=("train", "val"))
    a = p.parse_args(argv)
    start = time.time()
    if a.only != "train":
        specs = val_specs(a.val_per_cell, VAL_SEED)
        generate(specs, os.path.join(a.out, "val"), a.jobs)
        print("make_data: %d validation clips (%.0f s)" % (len(specs), time.time() - start), flush=True)
    if a.only != "val":
        specs = [train_spec(i, a.seed) for i in range(a.first, a.first + a.train_clips)]
        generate(specs, os.path.join(a.out, "train"), a.jobs)
        with open(os.path.join(a.out, "train.json"), "w", encoding="utf-8") as f:
            json.dump({"generator": VERSION, "clips": a.first + a.train_clips, "seed": a.seed, "kept": KEPT,
                       "frames": FRAMES}, f)
        print("make_data: %d training clips (%.0f s)" % (len(specs), time.time() - start), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
