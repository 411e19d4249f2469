#!/bin/bash
# Times `orvane in.mp4 -o out.mp4` against the same encode by Debian's ffmpeg on a 1080p clip,
# side by side, and prints both times and their ratio (goal: at most 1.15). The two runs take
# turns, BENCH_ROUNDS times each, and the best of each counts: other work on the machine only
# ever slows a run down. CPU time (user + system) is printed too, as it suffers less from a busy
# machine than wall time.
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

best_ffmpeg_wall=; best_ffmpeg_cpu=; best_orvane_wall=; best_orvane_cpu=
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }
for round in $(seq "$rounds"); do
    read -r wall cpu < <(measure ffmpeg -y -i "$clip" -c:v libx264 -crf 18 -preset medium -c:a copy "$dir/ffmpeg-out.mp4")
    echo "round $round: ffmpeg ${wall} s (cpu ${cpu} s)"
    best_ffmpeg_wall=$(min "$best_ffmpeg_wall" "$wall"); best_ffmpeg_cpu=$(min "$best_ffmpeg_cpu" "$cpu")
    read -r wall cpu < <(measure "$orvane" "$clip" -o "$dir/orvane-out.mp4" -y --quiet)
    echo "round $round: orvane ${wall} s (cpu ${cpu} s)"
    best_orvane_wall=$(min "$best_orvane_wall" "$wall"); best_orvane_cpu=$(min "$best_orvane_cpu" "$cpu")
done

awk -v fw="$best_ffmpeg_wall" -v fc="$best_ffmpeg_cpu" -v ow="$best_orvane_wall" -v oc="$best_orvane_cpu" 'BEGIN {
    printf "ffmpeg (libx264 crf 18 medium, audio copied): %.2f s wall, %.2f s cpu\n", fw, fc;
    printf "orvane (same encode, filter applied):          %.2f s wall, %.2f s cpu\n", ow, oc;
    printf "ratio orvane / ffmpeg: %.3f wall, %.3f cpu (goal: at most 1.15)\n", ow / fw, oc / fc;
}'
