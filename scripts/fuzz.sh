#!/bin/sh
# Runs every fuzz target of the sanitizer tree at once, the cores shared out between them, or folds
# what they grew into the committed seed corpora.
#
#   scripts/fuzz.sh run BUILD_DIR SECONDS CORES
#   scripts/fuzz.sh merge BUILD_DIR
#
# `run`: each target runs in libFuzzer's fork mode on its share of CORES (at least one each) for
# SECONDS, from its committed corpus (tests/fuzz/<target>/corpus, read only) into the build tree's
# (BUILD_DIR/tests/fuzz/<target>/corpus); what it finds goes to BUILD_DIR/tests/fuzz/<target>/artifacts/.
# At the end each target's executions, failing inputs and slow inputs are printed, and the status is
# 1 if any target has a failing input. `merge`: each target's committed corpus becomes the smallest set of its committed and
# grown inputs that covers what they all cover (-merge=1).
set -eu
cd "$(dirname "$0")/.."
TARGETS="frame_pass subsampled_classes temporal_classes hit_clusters leak_detector name_net"
# The frame pass reads larger inputs (a frame's pixels); the others draw their pictures from a
# generator the input seeds once it runs out.
max_len() { [ "$1" = frame_pass ] && echo 8192 || echo 4096; }

mode=$1
build=$2
fuzz=$build/tests/fuzz

case $mode in
run)
    seconds=$3
    cores=$4
    set -- $TARGETS
    count=$#
    share=$((cores / count))
    extra=$((cores % count))
    pids=""
    for target in $TARGETS; do
        jobs=$share
        if [ "$extra" -gt 0 ]; then jobs=$((jobs + 1)); extra=$((extra - 1)); fi
        [ "$jobs" -ge 1 ] || jobs=1
        mkdir -p "$fuzz/$target/corpus" "$fuzz/$target/artifacts"
        echo "fuzz: $target on $jobs cores for $seconds s"
        "$fuzz/orvane_${target}_fuzz" -fork="$jobs" -max_total_time="$seconds" -max_len="$(max_len $target)" \
            -timeout=20 -rss_limit_mb=4096 -artifact_prefix="$fuzz/$target/artifacts/" \
            "$fuzz/$target/corpus" "tests/fuzz/$target/corpus" >"$fuzz/$target/fuzz.log" 2>&1 &
        pids="$pids $!"
    done
    status=0
    for pid in $pids; do wait "$pid" || status=1; done
    total=0
    for target in $TARGETS; do
        # Fork mode's progress lines count the executions of every job so far: "#N: cov: ...".
        runs=$(sed -n 's/^#\([0-9][0-9]*\): cov:.*/\1/p' "$fuzz/$target/fuzz.log" | tail -n 1)
        runs=${runs:-0}
        found=$(sed -n 's/.*oom\/timeout\/crash: \([0-9/]*\).*/\1/p' "$fuzz/$target/fuzz.log" | tail -n 1)
        # Inputs that failed (crash-, leak-, timeout-, oom-) are findings; slow-unit- ones, over 10 s
        # but under the timeout, are not.
        failed=$(find "$fuzz/$target/artifacts" -type f ! -name 'slow-unit-*' | wc -l)
        slow=$(find "$fuzz/$target/artifacts" -type f -name 'slow-unit-*' | wc -l)
        echo "fuzz: $target: $runs executions, oom/timeout/crash ${found:-0/0/0}, $failed failing inputs," \
             "$slow slow ones (log: $fuzz/$target/fuzz.log)"
        total=$((total + runs))
        [ "$failed" -eq 0 ] || status=1
    done
    echo "fuzz: $total executions in all"
    exit $status
    ;;
merge)
    for target in $TARGETS; do
        merged=$fuzz/$target/merged
        rm -rf "$merged" && mkdir -p "$merged" "$fuzz/$target/corpus"
        "$fuzz/orvane_${target}_fuzz" -merge=1 -use_counters=0 -max_len="$(max_len $target)" -rss_limit_mb=4096 \
            "$merged" "tests/fuzz/$target/corpus" "$fuzz/$target/corpus" >"$fuzz/$target/merge.log" 2>&1
        rm -f "tests/fuzz/$target/corpus/"*
        cp "$merged/"* "tests/fuzz/$target/corpus/"
        echo "fuzz-corpus: $target: $(ls "tests/fuzz/$target/corpus" | wc -l) inputs," \
             "$(du -sk "tests/fuzz/$target/corpus" | cut -f1) KiB"
    done
    ;;
*)
    echo "usage: $0 run BUILD_DIR SECONDS CORES | merge BUILD_DIR" >&2
    exit 2
    ;;
esac
