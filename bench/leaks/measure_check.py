#!/usr/bin/python3
"""How well `orvane check` finds readable names left in masked files, and how fast it is.

Runs `orvane check FILE --json R.json` on every file of the leak corpus (check_corpus.py) and
compares the frames it flags with the truth: the share of frames holding a readable name that
are flagged (goal 98% or more) and the share of clean frames flagged (goal 2% or less), over all
and per kind of file and of scene. Then times `orvane check` against `ffmpeg -i FILE -f null -`
on the 1080p file, in turns, by the CPU time each takes (goal 1.2x or less).
"""
import argparse
import json
import os
import resource
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import leaks_common as lc  # noqa: E402
import masking_run as mr  # noqa: E402

FOUND_NOTHING, FOUND = 0, 3
TIMING_RUNS = 3
GOAL_FLAGGED, GOAL_CLEAN, GOAL_TIME = 0.98, 0.02, 1.2
OTHER = "no decoy (background, or a UI panel where panels are not recorded)"


def scene_dir_of(folder, entry, labels_corpus=None):
    """The folder of the file's source scene (its namesake in `labels_corpus` when given), or None
    when the file names no source."""
    src = entry.get("source")
    if not src:
        return None
    scene = os.path.basename(os.path.dirname(src))
    if labels_corpus:
        return os.path.join(labels_corpus, scene)
    # Manifests name the source as given to check_corpus.py: absolute, or relative to the folder it
    # ran in. The check corpus lies in the corpus it was built from, beside its scenes.
    beside = os.path.join(os.path.dirname(os.path.abspath(folder)), scene, os.path.basename(src))
    candidates = [src] if os.path.isabs(src) else [beside, os.path.join(folder, src), src, os.path.join(lc.REPO, src)]
    for c in candidates:
        if os.path.isdir(os.path.join(os.path.dirname(c), "labels")):
            return os.path.dirname(os.path.abspath(c))
    raise SystemExit("measure_check: no labels for %s (source %s); give --labels CORPUS" % (entry["file"], src))


def labels_of(scene_dir, frame):
    """The truth JSON of a frame of a scene, or None when the scene has no source."""
    if scene_dir is None:
        return None
    path = os.path.join(scene_dir, "labels", "%06d.json" % frame)
    if not os.path.exists(path):
        raise SystemExit("measure_check: %s is missing" % path)
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def touches(box, rect, margin=3):
    x, y, w, h = box
    return (x < rect["x"] + rect["w"] + margin and rect["x"] - margin < x + w and
            y < rect["y"] + rect["h"] + margin and rect["y"] - margin < y + h)


# Decoys that are name text by the filter's own test or within the drift a lossy recording gives
# names: letters in a confirm colour with an outline a few RGB steps from a trigger colour, and
# letters in one of the three colours both key tables hold (two such pixels side by side are
# hits for the filter itself, outline or none).
SHARED_KEYS = {(60, 110, 95), (128, 128, 128), (119, 90, 38)}


def name_like(decoy):
    return decoy["kind"] == "key letters, outline near a trigger" or tuple(decoy.get("letter") or ()) in SHARED_KEYS


def only_on_name_like(labels, boxes):
    """Whether every box of a clean frame touches decoys and name-like ones only."""
    for box in boxes:
        on = [d for d in labels.get("decoys", []) if touches(box, d)]
        if not on or not all(name_like(d) for d in on):
            return False
    return True


def blame(labels, boxes):
    """The decoy kinds that the boxes of a clean frame touch; a box on no decoy blames a UI panel
    it touches (where the corpus records panels) or else OTHER."""
    kinds = set()
    for box in boxes:
        hit = [d["kind"] for d in labels.get("decoys", []) if touches(box, d)]
        if not hit and any(touches(box, d) for d in labels.get("panels", [])):
            hit = ["UI panel"]
        kinds.update(hit or [OTHER])
    return kinds


def run_check(orvane, path, report):
    r = subprocess.run([orvane, "check", path, "--json", report], capture_output=True, text=True)
    if r.returncode not in (FOUND_NOTHING, FOUND):
        msg = (r.stderr or r.stdout).strip().splitlines()
        raise SystemExit("measure_check: `%s check %s` failed (exit %d): %s\n"
                         "measure_check: this orvane seems to lack the check command" %
                         (orvane, path, r.returncode, msg[0] if msg else "no message"))
    with open(report, encoding="utf-8") as f:
        data = json.load(f)
    flagged = {int(fr["frame"]): fr.get("boxes", []) for fr in data.get("frames", [])}
    if (r.returncode == FOUND) != bool(flagged):
        raise SystemExit("measure_check: `%s check %s` exited %d but its report lists %d flagged frames" %
                         (orvane, path, r.returncode, len(flagged)))
    return flagged


def cpu_seconds(cmd):
    """User + system time of one run of cmd and its children, and its wall time."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    r = subprocess.run(cmd, capture_output=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if r.returncode not in (FOUND_NOTHING, FOUND):
        raise SystemExit("measure_check: %s failed (exit %d)" % (" ".join(cmd), r.returncode))
    return after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime, wall


def timed_in_turns(check_cmd, ffmpeg_cmd):
    """The least CPU time (and wall time) of each command over TIMING_RUNS turns, one after the
    other, so that both see the machine alike."""
    check, ffmpeg = [], []
    for run in range(TIMING_RUNS):
        check.append(cpu_seconds(check_cmd(run)))
        ffmpeg.append(cpu_seconds(ffmpeg_cmd))
    return min(check), min(ffmpeg)


class Tally:
    """Frames with a readable name and clean frames, and how many of each were flagged."""

    def __init__(self):
        self.hit = self.positives = self.false_alarms = self.negatives = 0

    def add(self, truth, flagged):
        self.hit += sum(1 for t, r in enumerate(truth) if r and t in flagged)
        self.positives += sum(truth)
        self.false_alarms += sum(1 for t, r in enumerate(truth) if not r and t in flagged)
        self.negatives += len(truth) - sum(truth)

    def row(self, label):
        def share(n, d):
            return "%.1f%% (%d of %d)" % (100 * n / d, n, d) if d else "-"
        return "| %s | %s | %s |" % (label, share(self.hit, self.positives), share(self.false_alarms, self.negatives))

    def as_json(self):
        return {"frames_with_readable_name": self.positives, "flagged_of_them": self.hit, "clean_frames": self.negatives,
                "clean_flagged": self.false_alarms}


def scene_group(kind):
    """Game-like procedural ground, or real game art."""
    return "real game art" if kind.startswith("art-") else "game-like"


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--orvane", required=True, help="the orvane binary whose check command is measured")
    p.add_argument("--corpus", default=os.path.join(lc.REPO, "build", "leaks"), help="corpus folder (build/leaks)")
    p.add_argument("--check-corpus", help="leak corpus folder (CORPUS/check)")
    p.add_argument("--json", help="write every number to this JSON file")
    p.add_argument("--labels", help="read the scenes' label JSON from this corpus folder instead (one built "
                   "by make_corpus.py with the same seed, size and scenes, whose labels may say more)")
    p.add_argument("--no-timing", action="store_true", help="measure the findings only, not the time")
    a = p.parse_args(argv)
    if not (os.path.isfile(a.orvane) and os.access(a.orvane, os.X_OK)):
        p.error("--orvane: %s is not an executable file" % a.orvane)
    if "orvane check" not in mr.orvane_help(a.orvane):
        raise SystemExit("measure_check: %s has no check command (its --help lists no `orvane check`)" % a.orvane)
    folder = a.check_corpus or os.path.join(a.corpus, "check")
    manifest_path = os.path.join(folder, "manifest.json")
    if not os.path.exists(manifest_path):
        p.error("%s is missing (build it with bench/leaks/check_corpus.py)" % manifest_path)
    with open(manifest_path, encoding="utf-8") as f:
        manifest = json.load(f)
    files_dir = os.path.join(folder, "files")

    per_file = []
    hit = positives = false_alarms = negatives = 0
    by_file_kind, by_scene_group, by_style = {}, {}, {}
    clean_by_kind = {}  # scene kind -> [clean frames flagged, clean frames]
    by_decoy = {}  # decoy kind -> [clean frames with a box on one, clean frames showing one]
    name_like_only = 0  # clean frames flagged whose boxes all lie on name-like decoys
    with tempfile.TemporaryDirectory(prefix="leaks-check-") as tmp:
        for i, entry in enumerate(manifest["files"]):
            flagged = run_check(a.orvane, os.path.join(files_dir, entry["file"]), os.path.join(tmp, "r%d.json" % i))
            truth = entry["readable"]
            tp = sum(1 for t, r in enumerate(truth) if r and t in flagged)
            fp = sum(1 for t, r in enumerate(truth) if not r and t in flagged)
            hit += tp
            positives += sum(truth)
            false_alarms += fp
            negatives += len(truth) - sum(truth)
            kind = entry.get("scene_kind") or entry["file"].split("-")[0].rstrip("0123456789")
            by_file_kind.setdefault(entry.get("file_kind", "as masked"), Tally()).add(truth, flagged)
            by_scene_group.setdefault(scene_group(kind), Tally()).add(truth, flagged)
            by_style.setdefault(entry.get("style", "?"), Tally()).add(truth, flagged)
            c = clean_by_kind.setdefault(kind, [0, 0])
            c[0] += fp
            c[1] += len(truth) - sum(truth)
            scene_dir = scene_dir_of(folder, entry, a.labels)
            for t, r in enumerate(truth):
                labels = None if r else labels_of(scene_dir, t)
                if labels is None or not (labels.get("decoys") or labels.get("panels")):
                    continue
                if t in flagged and only_on_name_like(labels, flagged[t]):
                    name_like_only += 1
                # Per decoy kind: of the clean frames showing that kind, those with a box on one.
                shown = {d["kind"] for d in labels.get("decoys", [])} | ({"UI panel"} if labels.get("panels") else set())
                blamed = blame(labels, flagged[t]) if t in flagged else set()
                for k in shown | {OTHER}:
                    d = by_decoy.setdefault(k, [0, 0])
                    d[0] += k in blamed
                    d[1] += 1
            per_file.append({"file": entry["file"], "frames": len(truth), "readable": sum(truth), "flagged_readable": tp,
                             "flagged_clean": fp})
            print("  %-36s %3d frames, %3d readable: %3d of them flagged, %3d clean flagged" %
                  (entry["file"], len(truth), sum(truth), tp, fp), file=sys.stderr, flush=True)

    timing = os.path.join(files_dir, manifest["timing_file"])
    t_check = t_ffmpeg = (float("nan"), float("nan"))
    if not a.no_timing:
        with tempfile.TemporaryDirectory(prefix="leaks-check-") as tmp:
            t_check, t_ffmpeg = timed_in_turns(
                lambda run: [a.orvane, "check", timing, "--json", os.path.join(tmp, "r%d.json" % run)],
                ["ffmpeg", "-v", "error", "-i", timing, "-f", "null", "-"])
    result = {
        "frames_with_readable_name": positives, "flagged_of_them": hit,
        "readable_flagged_share": hit / positives if positives else None,
        "clean_frames": negatives, "clean_flagged": false_alarms,
        "clean_flagged_share": false_alarms / negatives if negatives else None,
        "timing_file": manifest["timing_file"], "check_cpu_seconds": t_check[0], "check_wall_seconds": t_check[1],
        "ffmpeg_decode_cpu_seconds": t_ffmpeg[0], "ffmpeg_decode_wall_seconds": t_ffmpeg[1],
        "time_ratio": t_check[0] / t_ffmpeg[0], "files": per_file,
        "by_file_kind": {k: v.as_json() for k, v in by_file_kind.items()},
        "by_scene_group": {k: v.as_json() for k, v in by_scene_group.items()},
        "by_style": {k: v.as_json() for k, v in by_style.items()},
        "clean_flagged_by_scene_kind": {k: {"flagged": v[0], "clean": v[1]} for k, v in clean_by_kind.items()},
        "clean_with_a_box_on_decoy_kind": {k: {"flagged": v[0], "clean": v[1]} for k, v in by_decoy.items()},
        "clean_flagged_only_on_name_like_decoys": name_like_only,
        "fill1": manifest.get("fill1", "magenta"),
    }
    print("check corpus %s: name blocks painted %s" % (folder, result["fill1"] or "as each file's plan says"))
    print("| files | frames with a readable name flagged (goal >= %d%%) | clean frames flagged (goal <= %d%%) |" %
          (100 * GOAL_FLAGGED, 100 * GOAL_CLEAN))
    print("|---|---|---|")
    everything = Tally()
    everything.hit, everything.positives, everything.false_alarms, everything.negatives = (
        hit, positives, false_alarms, negatives)
    print(everything.row("all"))
    for k in sorted(by_file_kind):
        print(by_file_kind[k].row("kind: " + k))
    for k in sorted(by_scene_group):
        print(by_scene_group[k].row("scenes: " + k))
    for k in sorted(by_style):
        print(by_style[k].row("recording: " + k))
    print()
    print("| measure | value | goal |\n|---|---|---|")
    print("| clean frames flagged, not counting those whose boxes all lie on name-like decoys | %.1f%% (%d of %d) | |" %
          (100 * (false_alarms - name_like_only) / negatives if negatives else 0, false_alarms - name_like_only,
           negatives))
    for k, v in clean_by_kind.items():
        if v[1]:
            print("| clean frames flagged, %s scene | %.1f%% (%d of %d) | |" % (k, 100 * v[0] / v[1], v[0], v[1]))
    for k, v in sorted(by_decoy.items()):
        print("| clean frames with a box on: %s | %.1f%% (%d of %d) | |" % (k, 100 * v[0] / v[1], v[0], v[1]))
    if not a.no_timing:
        print("| CPU time of orvane check / ffmpeg -f null, %s (least of %d turns; wall %.2f s / %.2f s) | "
              "%.2fx (%.2f s / %.2f s) | <= %.1fx |" %
              (manifest["timing_file"], TIMING_RUNS, t_check[1], t_ffmpeg[1], result["time_ratio"], t_check[0],
               t_ffmpeg[0], GOAL_TIME))
    if a.json:
        with open(a.json, "w", encoding="utf-8") as f:
            json.dump(result, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
