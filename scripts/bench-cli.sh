#!/bin/bash
# Times `orvane in.mp4 -o out.mp4` against the same encode by Debian's ffmpeg on a 1080p 4:2:0
# clip, side by side, with each detection (`--detect exact` and `--detect subsampled`, the one
# `auto` takes for such a clip), and prints the times and their ratios (goal: at most 1.15 for
# exact, 1.25 for subsampled). The runs take turns, BENCH_ROUNDS times each, and the best of each
# counts: other work on the machine only ever slows a run down. CPU time (user + system) is
# printed too, as it suffers less from a busy machine than wall time.
set -euo pipefail
orvane=${1:-build/native/orvane}
dir=${BENCH_DIR:-build/bench-cli}
seconds=${BENCH_SECONDS:-5}
rounds=${BENCH_ROUNDS:-2}
mkdir -p "$dir"
clip="$dir/in-1080p-${seconds}s.mp4"
if [ ! -f "$clip" ]; then
    echo "writing a ${seconds} s 1080p test clip: $clip"
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
        -t "$seconds" -c:v libx264 -crf 18 -preset veryfast -pix_fmt yuv420p -c:a aac "$clip"
fi

# Runs a command; prints "wall cpu" in seconds.
measure() {
    local TIMEFORMAT="%R %U %S"
    { time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ printf "%s %.3f\n", $1, $2 + $3 }'
}

min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }
declare -A best_wall best_cpu
runs=(ffmpeg exact subsampled)
for round in $(seq "$rounds"); do
    for run in "${runs[@]}"; do
        if [ "$run" = ffmpeg ]; then
            read -r wall cpu < <(measure ffmpeg -y -i "$clip" -c:v libx264 -crf 18 -preset medium -c:a copy "$dir/ffmpeg-out.mp4")
        else
            read -r wall cpu < <(measure "$orvane" "$clip" -o "$dir/orvane-$run.mp4" -y --quiet --detect "$run")
        fi
        echo "round $round: $run ${wall} s (cpu ${cpu} s)"
        best_wall[$run]=$(min "${best_wall[$run]:-}" "$wall")
        best_cpu[$run]=$(min "${best_cpu[$run]:-}" "$cpu")
    done
done

awk -v fw="${best_wall[ffmpeg]}" -v fc="${best_cpu[ffmpeg]}" -v ew="${best_wall[exact]}" -v ec="${best_cpu[exact]}" \
    -v sw="${best_wall[subsampled]}" -v sc="${best_cpu[subsampled]}" 'BEGIN {
    printf "ffmpeg (libx264 crf 18 medium, audio copied):  %.2f s wall, %.2f s cpu\n", fw, fc;
    printf "orvane --detect exact (same encode, filtered):  %.2f s wall, %.2f s cpu\n", ew, ec;
    printf "orvane --detect subsampled:                     %.2f s wall, %.2f s cpu\n", sw, sc;
    printf "ratio orvane / ffmpeg, exact:      %.3f wall, %.3f cpu (goal: at most 1.15)\n", ew / fw, ec / fc;
    printf "ratio orvane / ffmpeg, subsampled: %.3f wall, %.3f cpu (goal: at most 1.25)\n", sw / fw, sc / fc;
}'
