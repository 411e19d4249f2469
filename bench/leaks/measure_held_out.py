#!/usr/bin/python3
"""Names on the held-out recordings: each recording of the corpus that `make_corpus.py --held-out`
builds, masked by orvane with pairing type 1 and the other settings at their defaults, once for
each --detect mode, and measured against the truth mapped to the recorded size
(recorded_truth.py):

  names fully covered            share of name instances (a name with its title line, in one
                                 frame) whose every letter pixel is painted
  names with a readable letter   share of instances with a letter of 4 or more pixels in the
                                 recording, half or more of them unpainted
  frame covered outside names    share of the frame painted outside every name's box (its letters
                                 and outline) grown by 5 pixels
(leaks_common.name_scores)

per recording style over all scenes, and per scene and style.
"""
import argparse
import concurrent.futures as cf
import json
import os
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import leaks_common as lc  # noqa: E402
import masking_run as mr  # noqa: E402

# `auto` picks one of the others by the input's chroma layout; it is not measured on its own.
NOT_MEASURED = ("auto",)


def listed_modes(help_text):
    """The --detect modes orvane's help names: in the option's paragraph, each word written just
    before a parenthesis ("exact (the plug-in's own test)"), auto left out."""
    lines = help_text.splitlines()
    start = next((i for i, l in enumerate(lines) if re.match(r"\s*--detect\b", l)), None)
    if start is None:
        return []
    para = [lines[start]]
    for l in lines[start + 1:]:
        if re.match(r"\s*-", l) or not l.strip():
            break
        para.append(l)
    text = " ".join(para)
    text = text[text.index("--detect") + len("--detect"):]
    # Words outside every parenthesis, each with whether a parenthesis opens right after it.
    modes, depth, word, last = [], 0, "", ""
    for ch in text + " ":
        if depth == 0 and (ch.isalnum() or ch == "-"):
            word += ch
            continue
        if word:
            last, word = word, ""
        if ch == "(":
            if depth == 0 and re.fullmatch(r"[a-z][a-z0-9-]*", last) and last not in modes + list(NOT_MEASURED):
                modes.append(last)
            depth += 1
        elif ch == ")":
            depth = max(depth - 1, 0)
        elif not ch.isspace():
            last = ""
    return modes


class Tally:
    def __init__(self):
        self.instances = self.covered = self.readable = self.outside = self.pixels = self.frames = 0

    def add(self, s):
        self.instances += len(s["instances"])
        self.covered += sum(1 for _i, full, _r in s["instances"] if full)
        self.readable += sum(1 for _i, _f, readable in s["instances"] if readable)
        self.outside += s["outside"]
        self.pixels += s["pixels"]
        self.frames += 1

    def merge(self, other):
        for k in vars(self):
            setattr(self, k, getattr(self, k) + getattr(other, k))

    def shares(self):
        n = self.instances
        return {"instances": n, "frames": self.frames,
                "covered": self.covered / n if n else None,
                "readable": self.readable / n if n else None,
                "outside": self.outside / self.pixels if self.pixels else None}


def pct(v, digits):
    return "-" if v is None else ("%." + str(digits) + "f%%") % (100 * v)


def mode_tables(mode, styles, scenes, tallies):
    out = ["detect: %s" % mode, "",
           "| recording | names fully covered | names with a readable letter | frame covered outside the names "
           "(all scenes) | most on a scene |", "|---|---|---|---|---|"]
    for style in styles:
        total = Tally()
        for name, _kind in scenes:
            total.merge(tallies[(mode, style, name)])
        s = total.shares()
        worst = max(scenes, key=lambda sc: tallies[(mode, style, sc[0])].shares()["outside"] or 0)[0]
        out.append("| %s | %s | %s | %s | %s %s |" % (style, pct(s["covered"], 1), pct(s["readable"], 2),
                                                    pct(s["outside"], 2), worst,
                                                    pct(tallies[(mode, style, worst)].shares()["outside"], 2)))
    out += ["", "per scene: fully covered / with a readable letter / frame covered outside the names", "",
            "| scene | " + " | ".join(styles) + " |", "|---|" + "---|" * len(styles)]
    for name, _kind in scenes:
        cells = []
        for style in styles:
            s = tallies[(mode, style, name)].shares()
            cells.append("%s / %s / %s" % (pct(s["covered"], 1), pct(s["readable"], 2), pct(s["outside"], 2)))
        out.append("| %s | %s |" % (name, " | ".join(cells)))
    return "\n".join(out)


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--orvane", required=True, help="the orvane binary")
    p.add_argument("--corpus", default=os.path.join(lc.REPO, "build", "leaks", "held-out"),
                   help="the held-out corpus (build/leaks/held-out)")
    p.add_argument("--detect", default="listed",
                   help="comma-separated --detect modes; 'listed' (the default): every mode orvane --help names "
                        "but auto; '' : orvane's default, without --detect")
    p.add_argument("--styles", default="", help="recording styles to measure (all of the corpus)")
    p.add_argument("--scenes", default="", help="scenes to measure (all of the corpus)")
    p.add_argument("--jobs", type=int, default=2, help="recordings masked at once (2)")
    p.add_argument("--json", help="write every number to this JSON file")
    a = p.parse_args(argv)

    if not (os.path.isfile(a.orvane) and os.access(a.orvane, os.X_OK)):
        p.error("--orvane: %s is not an executable file" % a.orvane)
    manifest_path = os.path.join(a.corpus, "corpus.json")
    if not os.path.exists(manifest_path):
        p.error("--corpus: %s holds no corpus.json (build it with bench/leaks/make_corpus.py --held-out)" % a.corpus)
    if a.jobs < 1:
        p.error("--jobs must be 1 or more")
    with open(manifest_path, encoding="utf-8") as f:
        manifest = json.load(f)
    help_text = mr.orvane_help(a.orvane)
    if a.detect == "listed":
        modes = listed_modes(help_text) or [None]
    else:
        modes = [m for m in a.detect.split(",") if m] or [None]
        if modes != [None] and "--detect" not in help_text:
            raise SystemExit("measure_held_out: %s has no --detect option; use --detect ''" % a.orvane)
    recordings = manifest.get("recordings") or {s: {"master": ""} for s in manifest["styles"]}
    styles = [s for s in a.styles.split(",") if s] or list(recordings)
    for s in styles:
        if s not in recordings:
            p.error("--styles: the corpus has no recording '%s' (it has %s)" % (s, ", ".join(recordings)))
    scenes = [(s["name"], s["kind"]) for s in manifest["scenes"]]
    if a.scenes:
        wanted = [s for s in a.scenes.split(",") if s]
        unknown = [s for s in wanted if s not in dict(scenes)]
        if unknown:
            p.error("--scenes: the corpus has no scene %s" % ", ".join(unknown))
        scenes = [sc for sc in scenes if sc[0] in wanted]

    work = tempfile.mkdtemp(prefix="leaks-held-out-", dir=a.corpus)
    orvane = os.path.abspath(a.orvane)

    def task(mode, style, scene):
        scene_dir = os.path.join(a.corpus, scene)
        truth_dir = mr.truth_dir_of(manifest, scene_dir, style)
        src = os.path.join(scene_dir, style + ".mkv")
        dst = os.path.join(work, "%s-%s-%s.mkv" % (scene, style, mode or "default"))
        mr.run_orvane(orvane, src, dst, None, mode)
        try:
            frames, _kept = mr.score_masked(scene_dir, src, dst, truth_dir=truth_dir, scores=lc.name_scores)
        finally:
            os.remove(dst)
        t = Tally()
        for s in frames:
            t.add(s)
        return t

    start = time.time()
    tallies = {}
    try:
        with cf.ThreadPoolExecutor(max_workers=a.jobs) as pool:
            futures = {(m, s, sc): pool.submit(task, m, s, sc) for m in modes for s in styles for sc, _k in scenes}
            for key, f in futures.items():
                tallies[key] = f.result()
    except mr.OrvaneError as e:
        raise SystemExit("measure_held_out: " + str(e))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    modes_named = [m or "default" for m in modes]
    print("held-out corpus %s: seed %s, %dx%d, %d frames a scene, fonts %s; modes %s (%.0f s)\n" % (
        a.corpus, manifest["seed"], manifest["width"], manifest["height"], manifest["frames"],
        manifest.get("fonts"), ", ".join(modes_named), time.time() - start))
    for m in modes:
        print(mode_tables(m or "default", styles, scenes, {(m2 or "default", s, sc): t
                                                          for (m2, s, sc), t in tallies.items()}) + "\n", flush=True)
    if a.json:
        report = {"corpus": {k: manifest.get(k) for k in ("seed", "width", "height", "frames", "fonts", "titles")},
                  "recordings": {s: recordings[s] for s in styles}, "modes": {}}
        for (m, s, sc), t in tallies.items():
            report["modes"].setdefault(m or "default", {}).setdefault(s, {})[sc] = t.shares()
        with open(a.json, "w", encoding="utf-8") as f:
            json.dump(report, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
