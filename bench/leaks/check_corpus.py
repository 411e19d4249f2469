#!/usr/bin/python3
"""Builds the leak corpus of `orvane check`: masked files in which some frames still hold a
readable name and others are clean, with the truth of every frame.

The corpus recordings are masked by orvane as PLAN says: with the plug-in's exact detection at
tolerances that leave names visible or partly covered, and with orvane's own default detection,
which covers nearly every name, under the default blur and each solid fill, exported at CRF 18
to 28, from recordings at their size and scaled by the recorder, and with a stretch of frames
put back unmasked; the decoy and empty scenes, without names, give clean frames; a 1080p clip is
added for timing. Each file is masked twice with the same settings: once as published (the fill
and CRF of its plan) and once losslessly with magenta blocks, from which the painted-pixel
classifier gives the truth. Both runs paint the same pixels: detection reads only the input,
and the fill of the name blocks changes how they are painted, not which. `--fill1 MODE` paints
every file's blocks with one fill instead.

A frame holds a readable name when at least one letter has half or more of its pixels
unpainted. Truth goes to OUT/manifest.json: per file, whether each frame holds a readable name
and the boxes (x0, y0, x1, y1, inclusive, in the file's pixels) of the readable letters, which
tell the clusters of the check that lie on one from the others (train_check_verdict.py).
"""
import argparse
import concurrent.futures as cf
import json
import os
import shutil
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import leaks_common as lc  # noqa: E402
import make_corpus  # noqa: E402
import masking_run as mr  # noqa: E402
import recorded_truth as rt  # noqa: E402

# What is masked from every scene of the corpus: (kind of file, style, detection, tolerance, fill of
# the name blocks, CRF of the published file, frames put back unmasked). "exact" is the plug-in's
# detection, which leaves most names of a 4:2:0 recording visible at tolerance 0 and fewer as it
# rises (at 128 and 256 names are left partly covered): the files a plug-in user exports from the
# editor. None is orvane's own default (the learned detector at the default tolerances), which
# covers nearly every name: what users publish, with the default blur and each solid fill,
# exported at CRF 18 to 28 and from recordings the recorder scaled. "put back" files are masked
# by the default but show a stretch of frames of the recording as it was (a cut the editor
# left unmasked).
PLAN = (
    ("visible", "420-crf18", "exact", 0, "blur", 18, None),
    ("visible", "420-crf28", "exact", 0, "blur", 28, None),
    ("visible", "420-crf18-down0.67", "exact", 0, "blur", 23, None),
    ("partly covered", "420-crf18", "exact", 256, "blur", 18, None),
    ("partly covered", "420-crf23", "exact", 128, "black", 23, None),
    ("covered, blur", "420-crf18", None, None, "blur", 18, None),
    ("covered, blur", "420-crf23", None, None, "blur", 23, None),
    ("covered, blur", "420-crf28", None, None, "blur", 28, None),
    ("covered, blur, scaled", "420-crf18-up1.5", None, None, "blur", 23, None),
    ("covered, blur, scaled", "420-crf18-down0.67", None, None, "blur", 18, None),
    ("covered, black", "420-crf23", None, None, "black", 23, None),
    ("covered, dark blue", "420-crf23", None, None, "darkblue", 28, None),
    ("covered, white", "420-crf18", None, None, "white", 18, None),
    ("covered, magenta", "420-crf23", None, None, "magenta", 23, None),
    ("put back", "420-crf18", None, None, "blur", 23, (10, 20)),
)
TIMING_SCENE = "names1080"
TIMING_FRAMES = 60


def raw_frames(path, w, h):
    """The frames of a 4:2:0 video as raw planar bytes, one at a time."""
    size = w * h + 2 * ((w + 1) // 2) * ((h + 1) // 2)
    proc = subprocess.Popen(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"],
                            stdout=subprocess.PIPE)
    try:
        while True:
            buf = proc.stdout.read(size)
            if len(buf) < size:
                return
            yield buf
    finally:
        proc.stdout.close()
        proc.wait()


def put_back(masked, recording, out, frames, crf):
    """Writes `out`: `masked` with the frames first..last-1 of `recording` in place of its own,
    encoded by x264 at `crf` (0: lossless)."""
    w, h, fmt = lc.probe(recording)
    if fmt != "yuv420p":
        raise SystemExit("check_corpus: put back takes 4:2:0 recordings, not %s (%s)" % (fmt, recording))
    first, last = frames
    enc = subprocess.Popen(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "%dx%d" % (w, h),
                            "-r", "30", "-i", "-", "-c:v", "libx264", "-crf", str(crf), "-preset",
                            "ultrafast" if crf == 0 else "medium", "-pix_fmt", "yuv420p", out], stdin=subprocess.PIPE)
    try:
        for t, (a, b) in enumerate(zip(raw_frames(masked, w, h), raw_frames(recording, w, h))):
            enc.stdin.write(b if first <= t < last else a)
    finally:
        enc.stdin.close()
        if enc.wait() != 0:
            raise SystemExit("check_corpus: encoding %s failed" % out)


def scores_with_letters(labels, info, painted):
    """lc.frame_scores with the boxes of the frame's readable letters as `letters`."""
    scores = lc.frame_scores(labels, info, painted)
    pix, vals = rt.recorded_pixels(labels, painted.shape, lambda v: (v > 0) & (v < lc.OUTLINE_BIT))
    unpainted = ~painted.reshape(-1)[pix]
    w = painted.shape[1]
    boxes = []
    for lid in np.unique(vals):
        mine = vals == lid
        total, shown = int(mine.sum()), int((mine & unpainted).sum())
        if total == 0 or 2 * shown < total:
            continue
        ys, xs = pix[mine] // w, pix[mine] % w
        boxes.append([int(xs.min()), int(ys.min()), int(xs.max()), int(ys.max())])
    scores["letters"] = boxes
    return scores


def mask_one(orvane, scene_dir, kind, plan, out_dir, name, truth_dir):
    file_kind, style, detect, tolerance, fill1, crf, frames_back = plan
    src = os.path.join(scene_dir, style + ".mkv")
    published = os.path.join(out_dir, name + ".mkv")
    lossless = os.path.join(out_dir, name + ".lossless.mkv")
    try:
        if frames_back:
            shown = os.path.join(out_dir, name + ".shown.mkv")
            try:
                mr.run_orvane(orvane, src, shown, tolerance, detect, crf=0, fill1=fill1)
                put_back(shown, src, published, frames_back, crf)
                mr.run_orvane(orvane, src, shown, tolerance, detect, crf=0)
                put_back(shown, src, lossless, frames_back, 0)
            finally:
                if os.path.exists(shown):
                    os.remove(shown)
        else:
            mr.run_orvane(orvane, src, published, tolerance, detect, crf=crf, fill1=fill1, preset="medium")
            mr.run_orvane(orvane, src, lossless, tolerance, detect, crf=0)
        scores, _ = mr.score_masked(scene_dir, src, lossless, truth_dir=truth_dir, scores=scores_with_letters)
    finally:
        if os.path.exists(lossless):
            os.remove(lossless)
    return {"file": name + ".mkv", "source": src, "scene_kind": kind, "file_kind": file_kind, "style": style,
            "detect": detect or "auto", "tolerance": tolerance, "fill1": fill1, "crf": crf,
            "readable": [bool(s["readable"]) for s in scores], "readable_letters": [s["letters"] for s in scores]}


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--orvane", required=True, help="the orvane binary that masks the files")
    p.add_argument("--corpus", default=os.path.join(lc.REPO, "build", "leaks"), help="corpus folder (build/leaks)")
    p.add_argument("--out", help="output folder (CORPUS/check)")
    p.add_argument("--jobs", type=int, default=2)
    p.add_argument("--fill1", choices=("magenta", "blur", "darkblue", "black", "white"),
                   help="one fill of the name blocks for every file to check (default: each file's own)")
    p.add_argument("--force", action="store_true", help="rebuild even when OUT/manifest.json exists")
    a = p.parse_args(argv)
    if not (os.path.isfile(a.orvane) and os.access(a.orvane, os.X_OK)):
        p.error("--orvane: %s is not an executable file" % a.orvane)
    if not os.path.exists(os.path.join(a.corpus, "corpus.json")):
        p.error("--corpus: %s holds no corpus.json (build it with bench/leaks/make_corpus.py)" % a.corpus)
    out = a.out or os.path.join(a.corpus, "check" if not a.fill1 else "check-" + a.fill1)
    manifest_path = os.path.join(out, "manifest.json")
    if os.path.exists(manifest_path) and not a.force:
        with open(manifest_path, encoding="utf-8") as f:
            built_with = json.load(f).get("fill1")
        if built_with != a.fill1:
            raise SystemExit("check_corpus: %s was built with --fill1 %s; --force rebuilds it with %s" %
                             (manifest_path, built_with or "(each file's own)", a.fill1 or "each file's own"))
        print("check_corpus: %s exists; --force rebuilds it" % manifest_path)
        return 0
    with open(os.path.join(a.corpus, "corpus.json"), encoding="utf-8") as f:
        corpus = json.load(f)
    if os.path.exists(out):
        shutil.rmtree(out)
    files_dir = os.path.join(out, "files")
    os.makedirs(files_dir)

    # The 1080p clip for timing, and as one more file to check.
    timing_dir = os.path.join(out, "source1080")
    make_corpus.main(["--out", timing_dir, "--size", "1920x1080", "--frames", str(TIMING_FRAMES),
                      "--scenes", "names", "--styles", "420-crf18", "--seed", str(corpus["seed"] + 1),
                      "--jobs", str(a.jobs)])
    tasks = []
    for scene in corpus["scenes"]:
        scene_dir = os.path.join(os.path.abspath(a.corpus), scene["name"])
        for plan in PLAN:
            style = plan[1]
            if style not in corpus["styles"]:
                continue
            fill1 = a.fill1 or plan[4]
            plan = plan[:4] + (fill1,) + plan[5:]
            name = "%s-%s-%s-T%s-%s-crf%d%s" % (scene["name"], style, plan[2] or "auto",
                                               "d" if plan[3] is None else plan[3], fill1, plan[5],
                                               "-back" if plan[6] else "")
            tasks.append((scene_dir, scene["kind"], plan, name, mr.truth_dir_of(corpus, scene_dir, style)))
    tasks.append((os.path.join(timing_dir, "names"), "names", ("visible", "420-crf18", "exact", 0, a.fill1 or "blur",
                                                               18, None), TIMING_SCENE + "-420-crf18-exact-T0", None))
    try:
        with cf.ThreadPoolExecutor(max_workers=a.jobs) as pool:
            futures = [pool.submit(mask_one, os.path.abspath(a.orvane), t[0], t[1], t[2], files_dir, t[3], t[4])
                       for t in tasks]
            files = [f.result() for f in futures]
    except mr.OrvaneError as e:
        raise SystemExit("check_corpus: " + str(e))
    frames = sum(len(f["readable"]) for f in files)
    readable = sum(sum(f["readable"]) for f in files)
    manifest = {"files": files, "fill1": a.fill1, "timing_file": TIMING_SCENE + "-420-crf18-exact-T0.mkv", "frames": frames,
                "frames_with_readable_name": readable}
    with open(manifest_path + ".part", "w", encoding="utf-8") as f:
        json.dump(manifest, f, indent=1)
    os.replace(manifest_path + ".part", manifest_path)
    print("check_corpus: %d files, %d frames, %d with a readable name, %d clean, into %s" %
          (len(files), frames, readable, frames - readable, out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
