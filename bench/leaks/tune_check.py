#!/usr/bin/python3
"""Chooses the rule by which `orvane check` takes a cluster of the learned detector's name pixels
for a suspected name (SuspectRule in names/name_suspects.h), on a check corpus with truth
(check_corpus.py) built from the TUNING recordings; the held-out ones are for reporting only.

For each sure margin tried, every file is checked once under a loose floor rule
(ORVANE_CHECK_RULE), and the report's evidence of each cluster kept (name pixels, sure pixels,
strongest logit over the threshold, luma steps down per thousand along, box). Every rule of the grid is then judged on those
clusters without running the check again: a frame is flagged when one of its clusters passes
all of the rule's least values. The rule chosen flags the most frames with a readable name among
those that reach both goals (--goal, --goal-clean), or, when none does, the one whose flagged
share less its clean share is largest; and it must pass the command's verdict tests on small drawn
frames (a visible, a half-covered and a scaled name flagged, covers and decoys not, the built-in
sample's names in every frame), run with the rule in ORVANE_CHECK_RULE: a rule the recordings
favour may still lose a whole name they happen to lack. It is printed as ORVANE_CHECK_RULE's value
(the struct's fields in order), with the figures of the best rules.
"""
import argparse
import concurrent.futures as cf
import itertools
import json
import os
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import leaks_common as lc  # noqa: E402

FOUND_NOTHING, FOUND = 0, 3
# The verdict tests a chosen rule must pass, and how many of each margin's best rules are tried.
VERDICT_TESTS = ("NameCheck.*:OrvaneCheck.ThreadsFindWhatOneFinds:OrvaneCheck.ExitStatusSaysWhetherNamesWereFound:"
                 "OrvaneCheck.OnAFileTheTitleBesideACoveredBlockIsNoSuspect")
CANDIDATES = 40
# The floor: every cluster that any rule of the grid could keep.
FLOOR_PIXELS, FLOOR_HEIGHT = 16, 1
# (field of SuspectRule, column of the evidence, values tried); the peak is tried at every
# combination of the others.
GRID = (("least_pixels", 1, (16, 32, 64)),
        ("least_sure", 2, (0, 8, 16, 32, 64)),
        ("least_height", 4, (1, 5, 9)),
        # Above 500 the pixel-font names of the built-in sample (orvane sample, 320x192) are lost:
        # their luma steps down at 530 to 560 per thousand along.
        ("least_down_per_mille", 5, (0, 200, 300, 400)))
GRID_PEAK = tuple(range(0, 3000001, 100000))
FIELDS = ("sure_margin", "least_pixels", "least_sure", "least_peak", "least_height", "least_down_per_mille")


def evidence_of(orvane, path, report, margin):
    """Per frame index, an array of the clusters' (pixels, sure, peak, height, down per mille) under
    the floor."""
    env = dict(os.environ, ORVANE_CHECK_RULE="%d,%d,0,0,%d,0" % (margin, FLOOR_PIXELS, FLOOR_HEIGHT))
    r = subprocess.run([orvane, "check", path, "-y", "--json", report], capture_output=True, text=True, env=env)
    if r.returncode not in (FOUND_NOTHING, FOUND):
        raise SystemExit("tune_check: `%s check %s` failed (exit %d): %s" %
                         (orvane, path, r.returncode, (r.stderr or r.stdout).strip()))
    with open(report, encoding="utf-8") as f:
        data = json.load(f)
    frames = {}
    for fr in data.get("frames", []):
        ev = fr.get("evidence")
        if ev is None:
            raise SystemExit("tune_check: %s gives no evidence in its report; it is not the learned check" % orvane)
        frames[int(fr["frame"])] = np.array([[e[0], e[1], e[2], e[4], e[3]] for e in ev],
                                            dtype=np.int64).reshape(-1, 5)
    return frames


def gather(orvane, manifest, files_dir, margin, jobs):
    """Arrays over every cluster of every file: frame number (over the corpus), pixels, sure, peak,
    height, down per mille; and the truth of every frame (over the corpus)."""
    truth, rows = [], []
    with tempfile.TemporaryDirectory(prefix="leaks-tune-") as tmp, cf.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = [pool.submit(evidence_of, orvane, os.path.join(files_dir, e["file"]), os.path.join(tmp, "r%d.json" % i),
                               margin) for i, e in enumerate(manifest["files"])]
        for entry, fut in zip(manifest["files"], futures):
            base = len(truth)
            truth += entry["readable"]
            for t, clusters in fut.result().items():
                if len(clusters):
                    rows.append(np.concatenate([np.full((len(clusters), 1), base + t), clusters], axis=1))
    rows = np.concatenate(rows) if rows else np.zeros((0, 6), dtype=np.int64)
    return rows, np.array(truth, dtype=bool)


def judge(rows, truth, goal, goal_clean):
    """Every rule of the grid on the clusters, best first: dicts of the rule's least values (all but
    the margin) with the shares of frames with a readable name and of clean frames it flags. Best
    are the rules that reach both goals, most flagged first; when none does, those with the largest
    flagged share less clean share."""
    frames = len(truth)
    positives, negatives = max(1, int(truth.sum())), max(1, int((~truth).sum()))
    results = []
    for values in itertools.product(*(g[2] for g in GRID)):
        keep = np.ones(len(rows), dtype=bool)
        for (_, column, _), v in zip(GRID, values):
            keep &= rows[:, column] >= v
        strongest = np.full(frames, -1, dtype=np.int64)
        np.maximum.at(strongest, rows[keep, 0], rows[keep, 3])
        for least_peak in GRID_PEAK:
            flagged = strongest >= least_peak
            r = {g[0]: v for g, v in zip(GRID, values)}
            r.update(least_peak=least_peak, readable_flagged=int((flagged & truth).sum()) / positives,
                     clean_flagged=int((flagged & ~truth).sum()) / negatives)
            results.append(r)
    reaching = [r for r in results if r["readable_flagged"] >= goal and r["clean_flagged"] <= goal_clean]
    if reaching:
        return sorted(reaching, key=lambda r: (-r["readable_flagged"], r["clean_flagged"]))
    return sorted(results, key=lambda r: (r["clean_flagged"] - r["readable_flagged"], r["clean_flagged"]))


def rule_text(margin, r):
    return ",".join(str(margin if f == "sure_margin" else r[f]) for f in FIELDS)


def passes_verdict_tests(tests, rule):
    env = dict(os.environ, ORVANE_CHECK_RULE=rule)
    return subprocess.run([tests, "--gtest_filter=" + VERDICT_TESTS], capture_output=True, env=env).returncode == 0


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--orvane", required=True, help="the orvane binary whose check is tuned")
    p.add_argument("--check-corpus", default=os.path.join(lc.REPO, "build", "leaks", "tuning", "check"),
                   help="check corpus built from the tuning recordings (build/leaks/tuning/check)")
    p.add_argument("--margins", default="500000,1000000,1500000,2000000",
                   help="sure margins over the network's threshold to try, comma-separated")
    p.add_argument("--goal", type=float, default=0.98, help="least share of frames with a readable name flagged")
    p.add_argument("--goal-clean", type=float, default=0.02, help="most share of clean frames flagged")
    p.add_argument("--verdict-tests", default=os.path.join(lc.REPO, "build", "native", "tests", "cli", "orvane_cli_tests"),
                   help="the command's test program, whose verdict tests a chosen rule must pass")
    p.add_argument("--jobs", type=int, default=4)
    p.add_argument("--show", type=int, default=8, help="rules printed per margin")
    p.add_argument("--json", help="write the best rules of every margin to this JSON file")
    a = p.parse_args(argv)
    manifest_path = os.path.join(a.check_corpus, "manifest.json")
    if not os.path.exists(manifest_path):
        p.error("%s is missing (build it with bench/leaks/check_corpus.py --corpus build/leaks/tuning)" % manifest_path)
    with open(manifest_path, encoding="utf-8") as f:
        manifest = json.load(f)
    files_dir = os.path.join(a.check_corpus, "files")
    if not os.access(a.verdict_tests, os.X_OK):
        p.error("--verdict-tests: %s is not an executable file (make native builds it)" % a.verdict_tests)
    shown, candidates = {}, []
    for margin in (int(m) for m in a.margins.split(",")):
        rows, truth = gather(a.orvane, manifest, files_dir, margin, a.jobs)
        ranked = judge(rows, truth, a.goal, a.goal_clean)
        shown[margin] = ranked[: a.show]
        print("sure margin %d: %d frames (%d with a readable name), %d clusters under the floor" %
              (margin, len(truth), int(truth.sum()), len(rows)))
        print("| ORVANE_CHECK_RULE | readable flagged | clean flagged |\n|---|---|---|")
        for r in ranked[: a.show]:
            print("| %s | %.2f%% | %.2f%% |" % (rule_text(margin, r), 100 * r["readable_flagged"],
                                              100 * r["clean_flagged"]))
        for r in ranked[:CANDIDATES]:
            reached = r["readable_flagged"] >= a.goal and r["clean_flagged"] <= a.goal_clean
            key = (reached, r["readable_flagged"] if reached else r["readable_flagged"] - r["clean_flagged"])
            candidates.append((key, margin, r))
    candidates.sort(key=lambda c: c[0], reverse=True)
    chosen = None
    for key, margin, r in candidates:
        if passes_verdict_tests(a.verdict_tests, rule_text(margin, r)):
            chosen = (key, margin, r)
            break
        print("not chosen, fails the verdict tests: %s (%.2f%% / %.2f%%)" %
              (rule_text(margin, r), 100 * r["readable_flagged"], 100 * r["clean_flagged"]))
    if chosen is None:
        raise SystemExit("tune_check: none of the best %d rules of each margin passes the verdict tests" % CANDIDATES)
    (reached, _), margin, r = chosen
    print("chosen%s: %s (%s): %.2f%% of the frames with a readable name flagged, %.2f%% of the clean ones" %
          ("" if reached else " (the goals are not reached; the largest flagged share less clean share)",
           rule_text(margin, r), ", ".join(FIELDS), 100 * r["readable_flagged"], 100 * r["clean_flagged"]))
    if a.json:
        with open(a.json, "w", encoding="utf-8") as f:
            json.dump({"chosen": dict(r, sure_margin=margin), "goals_reached": reached,
                       "best_by_margin": {str(m): v for m, v in shown.items()}}, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
