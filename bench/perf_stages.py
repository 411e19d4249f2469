#!/usr/bin/python3
"""The CPU time of an orvane run by stage, from a `perf record` of it.

Record pinned to one processor, so that the samples of every thread add up to the CPU time:

    taskset -c 12 perf record -F 999 -o run.data build/native/orvane IN -o OUT -y --quiet
    bench/perf_stages.py run.data --frames 300

Each sample's symbol goes to the first stage whose pattern it matches; libx264, the decoder and
libswscale are counted by library (their symbols are stripped, so per-symbol lines miss most of
their samples). Prints a Markdown table of each stage's share and milliseconds a frame.
"""
import argparse
import re
import subprocess

# (stage, library pattern or None, symbol pattern or None), first match wins.
STAGES = [
    ("encode (libx264)", r"libx264", None),
    ("decode (libavcodec)", r"libavcodec", None),
    ("to RGB (libswscale)", r"libswscale", None),
    ("the network's layers", None, r"HiddenColumns|HiddenRow|LogitColumns|LogitsRow"),
    ("logits to the class plane, key classes of the name strip", None,
     r"LearnedClasses|SubsampledClassifier|ApplyPair|AddKeyClasses|OnStroke"),
    ("the network's features, candidate test, runs, logits to pixels", None,
     r"TabledFeatures|GrownSpans|NameNet::|Candidate|CanonicalPlanes|SpreadBlockLogits|BlockFeatures"),
    ("frames around", None, r"TemporalClasses|HitsOfClassesRows"),
    ("clusters", None, r"HitClusters|\bHits\b|NameClusters|NameSuspects|RunRoot"),
    ("conversion to the host's YC", None, r"RgbRowToYc"),
    ("write-back: YC to RGB, RGB to the output's samples", None,
     r"YcRowWriteBack|ChangedBlocks420|WriteChangedSamples|WriteBack"),
    ("the filter's passes", None, r"ClassDetection|ExpandRows|PairRow|PaintRow|Blur|RunPasses|PaintFrame|FillChat"),
    ("libc copies and compares", r"libc", r"mem(move|cpy|cmp|set)"),
    ("locks and waits", None, r"pthread|futex"),
    ("kernel", r"kernel", None),
]


def report(data, sort):
    return subprocess.run(["perf", "report", "-i", data, "--no-children", "--sort", sort, "--stdio"],
                          capture_output=True, text=True, check=True).stdout


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("data", help="perf.data of the run")
    p.add_argument("--frames", type=float, required=True, help="frames the run worked on")
    args = p.parse_args()

    shares = {name: 0.0 for name, _, _ in STAGES}
    by_library = {name: lib for name, lib, sym in STAGES if lib and not sym}
    for line in report(args.data, "dso").splitlines():
        m = re.match(r"\s+([0-9.]+)%\s+(\S+)", line)
        if m:
            for name, lib in by_library.items():
                if re.search(lib, m.group(2)) and name != "kernel":
                    shares[name] += float(m.group(1))
    symbols = report(args.data, "dso,symbol")
    for line in symbols.splitlines():
        m = re.match(r"\s+([0-9.]+)%\s+(\S+)\s+\[.\]\s+(.*)", line)
        if not m:
            continue
        share, library, symbol = float(m.group(1)), m.group(2), m.group(3)
        for name, lib, sym in STAGES:
            if sym is None and lib and name != "kernel":
                if re.search(lib, library):
                    break  # counted by library
                continue
            if (lib is None or re.search(lib, library)) and (sym is None or re.search(sym, symbol)):
                shares[name] += share
                break
    shares["the rest"] = max(0.0, 100.0 - sum(shares.values()))
    count = re.search(r"Event count \(approx.\): ([0-9]+)", symbols)
    seconds = int(count.group(1)) / 1e9 if count else 0.0  # cpu-clock counts nanoseconds
    print(f"{seconds:.2f} s of CPU, {seconds / args.frames * 1000:.1f} ms a frame")
    print("| stage | share | ms a frame |")
    print("|---|---|---|")
    for name, share in shares.items():
        print(f"| {name} | {share:.1f}% | {seconds * share / 100 / args.frames * 1000:.2f} |")


if __name__ == "__main__":
    main()
