#!/usr/bin/python3
"""Name coverage of orvane on the corpus recordings.

Each recording is masked at each tolerance (luma and chroma tolerance both T) with every name
block painted magenta, written losslessly, decoded, and compared with the ground truth:
  covered   share of name instances whose every letter pixel is painted
  wrong     share of the frame painted where no 10x10 block around a true name pixel reaches,
            for scenes on plain game backgrounds (plain) and for scenes with areas close to key
            colours: surfaces, UI panels, decoy text (key-like)
and the smallest tolerance at which 99% of the instances are covered is searched for.
"""
import argparse
import concurrent.futures as cf
import json
import os
import shutil
import sys
import tempfile

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import leaks_common as lc  # noqa: E402
import masking_run as mr  # noqa: E402

GOAL = 0.99
MAX_TOLERANCE = 500
SEARCH_STEP = 8  # the tolerance needed is found to within this many units


def parse_list(text, conv=str):
    return [conv(v) for v in text.split(",") if v != ""]


class Measurement:
    def __init__(self, orvane, corpus, work, jobs):
        self.orvane, self.corpus, self.work, self.jobs = orvane, corpus, work, jobs
        with open(os.path.join(corpus, "corpus.json"), encoding="utf-8") as f:
            self.manifest = json.load(f)
        self.scenes = [(s["name"], s["kind"]) for s in self.manifest["scenes"]]
        self.results = {}  # (detect, style, tolerance) -> summary
        self.pool = cf.ThreadPoolExecutor(max_workers=jobs)

    def _scene_task(self, detect, style, tolerance, scene, keep_frames=()):
        scene_dir = os.path.join(self.corpus, scene)
        src = os.path.join(scene_dir, style + ".mkv")
        dst = os.path.join(self.work, "%s-%s-%s-%d.mkv" % (scene, style, detect or "default", tolerance))
        mr.run_orvane(self.orvane, src, dst, tolerance, detect)
        try:
            return mr.score_masked(scene_dir, src, dst, keep_frames, mr.truth_dir_of(self.manifest, scene_dir, style))
        finally:
            os.remove(dst)

    def evaluate(self, detect, style, tolerance):
        key = (detect, style, tolerance)
        if key not in self.results:
            futures = {name: (kind, self.pool.submit(self._scene_task, detect, style, tolerance, name))
                       for name, kind in self.scenes}
            per_scene = {name: (kind, f.result()[0]) for name, (kind, f) in futures.items()}
            self.results[key] = mr.summarise(per_scene)
            r = self.results[key]
            print("  %-10s %-13s T=%-3d covered %5.1f%%  wrong %.3f%% / %.3f%%" %
                  (detect or "default", style, tolerance, 100 * r["covered_share"], 100 * r["wrong_plain"],
                   100 * (r["wrong_keylike"] or 0)), file=sys.stderr, flush=True)
        return self.results[key]

    def needed(self, detect, style):
        """Smallest tolerance (to within SEARCH_STEP) with GOAL of the instances covered, taking
        coverage to grow with the tolerance; None when even MAX_TOLERANCE falls short."""
        def share(t):
            return self.evaluate(detect, style, t)["covered_share"]
        done = sorted(t for (d, s, t) in self.results if d == detect and s == style)
        for probe in (128, 256, MAX_TOLERANCE):
            if any(share(t) >= GOAL for t in done):
                break
            if probe not in done:
                share(probe)
                done = sorted(set(done) | {probe})
        reached = [t for t in done if share(t) >= GOAL]
        if not reached:
            return None
        hi = min(reached)
        below = [t for t in done if t < hi]
        lo = max(below) if below else -1
        while hi - lo > SEARCH_STEP:
            mid = (lo + hi) // 2
            if share(mid) >= GOAL:
                hi = mid
            else:
                lo = mid
        return hi

    def self_check(self, detect, tolerance):
        """The classifier on the RGB-lossless recording against the exact painted pixels of the
        master frames masked as PNG images: mismatching pixels and painted pixels."""
        frames = self.manifest["frames"]
        picks = sorted({0, frames // 2})
        _t, _c, magenta = lc.read_keys()
        magenta_rgb = lc.yc_to_rgb(magenta)
        mismatched = painted_total = 0
        for name, _kind in self.scenes:
            scene_dir = os.path.join(self.corpus, name)
            _scores, kept = self._scene_task(detect, "rgb-lossless", tolerance, name, picks)
            for t in picks:
                src = os.path.join(scene_dir, "frames", "%06d.png" % t)
                dst = os.path.join(self.work, "%s-%06d-still.png" % (name, t))
                mr.run_orvane(self.orvane, src, dst, tolerance, detect, crf=None)
                exact = lc.exact_painted(np.array(Image.open(dst).convert("RGB")),
                                         np.array(Image.open(src).convert("RGB")), magenta_rgb)
                os.remove(dst)
                mismatched += int(np.count_nonzero(exact != kept[t]))
                painted_total += int(np.count_nonzero(exact))
        return {"tolerance": tolerance, "frames": len(picks) * len(self.scenes), "painted_pixels": painted_total,
                "mismatched_pixels": mismatched}


def pct(v, digits=1):
    if v is None:
        return "-"
    s = ("%." + str(digits) + "f") % (100 * v)
    return s.rstrip("0").rstrip(".") if "." in s else s


def table(detect, styles, tolerances, m, needed, searched=True):
    head = ["recording"] + ["tolerance %d" % tolerances[0]] + [str(t) for t in tolerances[1:]] + \
        ["tolerance needed for 99%", "wrongly covered there (plain / key-like)"]
    lines = ["detect: %s" % (detect or "default (no --detect)"), "",
             "| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    for style in styles:
        row = [style] + [pct(m.results[(detect, style, t)]["covered_share"]) for t in tolerances]
        n = needed[style]
        if not searched:
            row += ["-", "-"]
        elif n is None:
            row += ["> %d" % MAX_TOLERANCE, "-"]
        else:
            r = m.results[(detect, style, n)]
            row += [str(n), "%s%% / %s%%" % (pct(r["wrong_plain"], 2), pct(r["wrong_keylike"], 2))]
        lines.append("| " + " | ".join(row) + " |")
    return "\n".join(lines)


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--orvane", required=True, help="the orvane binary")
    p.add_argument("--corpus", default=os.path.join(lc.REPO, "build", "leaks"), help="corpus folder (build/leaks)")
    p.add_argument("--detect", default="", help="comma-separated --detect modes (exact,subsampled); none: "
                                                "orvane's default, without --detect")
    p.add_argument("--tolerances", default="0,32,128", help="tolerances of the table (0,32,128)")
    p.add_argument("--styles", default="", help="recording styles to measure (all of the corpus)")
    p.add_argument("--no-search", action="store_true", help="skip the search for the tolerance needed for 99%%")
    p.add_argument("--no-self-check", action="store_true", help="skip checking the classifier against exact masks")
    p.add_argument("--jobs", type=int, default=2, help="recordings masked at once (2)")
    p.add_argument("--json", help="write every number to this JSON file")
    a = p.parse_args(argv)

    if not (os.path.isfile(a.orvane) and os.access(a.orvane, os.X_OK)):
        p.error("--orvane: %s is not an executable file" % a.orvane)
    if not os.path.exists(os.path.join(a.corpus, "corpus.json")):
        p.error("--corpus: %s holds no corpus.json (build it with bench/leaks/make_corpus.py)" % a.corpus)
    try:
        tolerances = sorted(set(parse_list(a.tolerances, int)))
    except ValueError:
        p.error("--tolerances: a comma-separated list of whole numbers, such as 0,32,128")
    if not tolerances or min(tolerances) < 0 or max(tolerances) > MAX_TOLERANCE:
        p.error("--tolerances: values 0 to %d" % MAX_TOLERANCE)
    detects = parse_list(a.detect) or [None]
    if detects != [None] and "--detect" not in mr.orvane_help(a.orvane):
        raise SystemExit("measure: %s has no --detect option; run without --detect" % a.orvane)
    if a.jobs < 1:
        p.error("--jobs must be 1 or more")

    work = tempfile.mkdtemp(prefix="leaks-measure-", dir=a.corpus)
    m = Measurement(os.path.abspath(a.orvane), a.corpus, work, a.jobs)
    corpus_styles = list(m.manifest["styles"])
    styles = parse_list(a.styles) or corpus_styles
    for s in styles:
        if s not in corpus_styles:
            p.error("--styles: the corpus has no recording '%s' (it has %s)" % (s, ", ".join(corpus_styles)))
    report = {"corpus": {k: m.manifest[k] for k in ("seed", "width", "height", "frames", "preset")},
              "scenes": m.scenes, "modes": {}}
    try:
        out = []
        for detect in detects:
            needed = {}
            for style in styles:
                for t in tolerances:
                    m.evaluate(detect, style, t)
                needed[style] = None if a.no_search else m.needed(detect, style)
            mode = {"needed_for_99": needed, "results": {}}
            for (d, s, t), r in sorted(m.results.items(), key=lambda kv: (kv[0][1], kv[0][2])):
                if d == detect:
                    mode["results"].setdefault(s, {})[str(t)] = r
            if not a.no_self_check and "rgb-lossless" in corpus_styles:
                mode["self_check"] = [m.self_check(detect, t) for t in (0, 128)]
            report["modes"][detect or "default"] = mode
            text = table(detect, styles, tolerances, m, needed, not a.no_search)
            if "self_check" in mode:
                text += "\n\nclassifier against exact masks (RGB lossless): " + "; ".join(
                    "T=%d: %d of %d painted pixels differ" % (c["tolerance"], c["mismatched_pixels"],
                                                             c["painted_pixels"]) for c in mode["self_check"])
            out.append(text)
            print(text + "\n", flush=True)
    except mr.OrvaneError as e:
        raise SystemExit("measure: " + str(e))
    finally:
        m.pool.shutdown()
        shutil.rmtree(work, ignore_errors=True)
    if a.json:
        with open(a.json, "w", encoding="utf-8") as f:
            json.dump(report, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
