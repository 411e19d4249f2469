#!/usr/bin/python3
"""How often `orvane check FILE --type 3` tells the title lines that pairing type 3 leaves visible
apart from suspected names, from the pixels alone.

The built-in sample (eight titles, each 11 rows above and 25 columns left of its name) is masked
with the trackbar defaults (pairing type 3) and each name-block fill, written by x264 at several
CRFs, and checked with --type 3: every box the check finds there is a title line beside its covered
name, so a box reported as a suspect is one the check could not tell apart. The sample before
masking, re-encoded at the same CRFs, is checked too: there every name is in sight, and a box
told apart would hide a name.

Usage: pairing_leftovers.py --orvane build/native/orvane [--work DIR] [--crf 18,23] [--jobs N]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

FILLS = ["blur", "black", "darkblue", "white", "magenta"]


def run(args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def check(orvane, clip, report):
    status = subprocess.run([orvane, "check", clip, "--type", "3", "--json", report, "-y", "-q"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    with open(report) as f:
        j = json.load(f)
    suspects = sum(len(fr["boxes"]) for fr in j["frames"])
    left = sum(len(fr["boxes"]) for fr in j["left_by_pairing"]["frames"])
    return status, j["frames_checked"], j["frames_flagged"], suspects, left


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--orvane", required=True)
    p.add_argument("--work", default=None, help="folder for the clips (default: a temporary one)")
    p.add_argument("--crf", default="18,23")
    p.add_argument("--jobs", type=int, default=4)
    a = p.parse_args()
    work = a.work or tempfile.mkdtemp(prefix="orvane-pairing-")
    os.makedirs(work, exist_ok=True)
    orvane = os.path.abspath(a.orvane)
    sample = os.path.join(work, "sample.mp4")
    run([orvane, "sample", sample, "-y", "-q"])
    crfs = a.crf.split(",")

    jobs = []
    for crf in crfs:
        jobs.append(("unmasked", crf, [["ffmpeg", "-v", "error", "-y", "-i", sample, "-c:v", "libx264", "-crf", crf,
                                         "-pix_fmt", "yuv420p", os.path.join(work, f"unmasked-{crf}.mp4")]]))
        for fill in FILLS:
            jobs.append((fill, crf, [[orvane, sample, "-o", os.path.join(work, f"{fill}-{crf}.mp4"), "--fill1", fill,
                                      "--crf", crf, "-y", "-q"]]))

    def make_and_check(job):
        kind, crf, commands = job
        for c in commands:
            run(c)
        clip = os.path.join(work, f"{kind}-{crf}.mp4")
        return (kind, crf) + check(orvane, clip, clip + ".json")

    with ThreadPoolExecutor(a.jobs) as pool:
        rows = list(pool.map(make_and_check, jobs))
    print(f"{'file':<10} {'crf':>3} {'status':>6} {'frames':>6} {'flagged':>7} {'suspects':>8} {'told apart':>10}"
          f" {'share':>6}")
    for kind, crf, status, frames, flagged, suspects, left in rows:
        share = left / (suspects + left) if suspects + left else 0.0
        print(f"{kind:<10} {crf:>3} {status:>6} {frames:>6} {flagged:>7} {suspects:>8} {left:>10} {share:>6.1%}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
