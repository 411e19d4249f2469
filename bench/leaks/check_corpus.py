#!/usr/bin/python3
"""Builds the leak corpus of `orvane check`: masked files in which some frames still hold a
readable name and others are clean, with the truth of every frame.

The corpus recordings are masked by orvane with the plug-in's exact detection at a tolerance that
leaves names visible (0 on 4:2:0 recordings), at ones that cover more and at one that covers
nearly all (384), and with orvane's own default detection; the decoy and empty scenes, without
names, give clean frames; a 1080p clip is added for timing. Each file is masked twice with the same settings: once
at orvane's default quality (the file to check, as users publish it) and once losslessly, from
which the painted-pixel classifier gives the truth. Both runs paint the same pixels: detection
reads only the input, and the fill of the name blocks changes how they are painted, not which.
The files to check have their name blocks painted magenta, or with `--fill1 blur` in the filter's
default vertical blur (what users publish); the lossless run always paints magenta, which the
classifier tells from the frame.

A frame holds a readable name when at least one letter has half or more of its pixels
unpainted. Truth goes to OUT/manifest.json.
"""
import argparse
import concurrent.futures as cf
import json
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import leaks_common as lc  # noqa: E402
import make_corpus  # noqa: E402
import masking_run as mr  # noqa: E402

# (style, detection, tolerances) masked for every scene of the corpus. "exact" is the plug-in's
# detection, which leaves most names of a 4:2:0 recording visible at low tolerances and fewer as
# they rise: the files a plug-in user exports from the editor. None is orvane's own default,
# which covers nearly every name and leaves the hardest cases.
PLAN = (("420-crf18", "exact", (0, 64, 256, 384)), ("420-crf23", "exact", (0, 128)), ("444-crf18", "exact", (32,)),
        ("420-crf18", None, (0,)), ("420-crf23", None, (0,)))
TIMING_SCENE = "names1080"
TIMING_FRAMES = 60


def mask_one(orvane, scene_dir, kind, style, detect, tolerance, out_dir, name, fill1):
    src = os.path.join(scene_dir, style + ".mkv")
    published = os.path.join(out_dir, name + ".mkv")
    lossless = os.path.join(out_dir, name + ".lossless.mkv")
    mr.run_orvane(orvane, src, published, tolerance, detect, crf=None, fill1=fill1)
    mr.run_orvane(orvane, src, lossless, tolerance, detect, crf=0)
    try:
        scores, _ = mr.score_masked(scene_dir, src, lossless)
    finally:
        os.remove(lossless)
    return {"file": name + ".mkv", "source": src, "scene_kind": kind, "detect": detect or "auto", "tolerance": tolerance,
            "readable": [bool(s["readable"]) for s in scores]}


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--orvane", required=True, help="the orvane binary that masks the files")
    p.add_argument("--corpus", default=os.path.join(lc.REPO, "build", "leaks"), help="corpus folder (build/leaks)")
    p.add_argument("--out", help="output folder (CORPUS/check)")
    p.add_argument("--jobs", type=int, default=2)
    p.add_argument("--fill1", choices=("magenta", "blur"), default="magenta",
                   help="fill of the name blocks in the files to check (magenta)")
    p.add_argument("--force", action="store_true", help="rebuild even when OUT/manifest.json exists")
    a = p.parse_args(argv)
    if not (os.path.isfile(a.orvane) and os.access(a.orvane, os.X_OK)):
        p.error("--orvane: %s is not an executable file" % a.orvane)
    if not os.path.exists(os.path.join(a.corpus, "corpus.json")):
        p.error("--corpus: %s holds no corpus.json (build it with bench/leaks/make_corpus.py)" % a.corpus)
    out = a.out or os.path.join(a.corpus, "check" if a.fill1 == "magenta" else "check-" + a.fill1)
    manifest_path = os.path.join(out, "manifest.json")
    if os.path.exists(manifest_path) and not a.force:
        with open(manifest_path, encoding="utf-8") as f:
            built_with = json.load(f).get("fill1", "magenta")
        if built_with != a.fill1:
            raise SystemExit("check_corpus: %s was built with --fill1 %s; --force rebuilds it with %s" %
                             (manifest_path, built_with, a.fill1))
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
        for style, detect, tolerances in PLAN:
            if style not in corpus["styles"]:
                continue
            for t in tolerances:
                tasks.append((os.path.join(os.path.abspath(a.corpus), scene["name"]), scene["kind"], style, detect, t,
                              "%s-%s-%s-T%d" % (scene["name"], style, detect or "auto", t)))
    tasks.append((os.path.join(timing_dir, "names"), "names", "420-crf18", "exact", 0,
                  TIMING_SCENE + "-420-crf18-exact-T0"))
    try:
        with cf.ThreadPoolExecutor(max_workers=a.jobs) as pool:
            futures = [pool.submit(mask_one, os.path.abspath(a.orvane), *task[:5], files_dir, task[5], a.fill1)
                       for task in tasks]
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
