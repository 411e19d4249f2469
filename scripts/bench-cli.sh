#!/bin/sh
# Times `orvane in.mp4 -o out.mp4` against the same encode by Debian's ffmpeg on a 1080p clip,
# side by side, and prints both times and their ratio. The filter should cost at most 15 %.
set -eu
orvane=${1:-build/native/orvane}
dir=${BENCH_DIR:-build/bench-cli}
seconds=${BENCH_SECONDS:-5}
mkdir -p "$dir"
clip="$dir/in-1080p.mp4"
if [ ! -f "$clip" ]; then
    echo "writing a ${seconds} s 1080p test clip: $clip"
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
        -t "$seconds" -c:v libx264 -crf 18 -preset veryfast -pix_fmt yuv420p -c:a aac "$clip"
fi

now() { date +%s.%N; }

t0=$(now)
ffmpeg -v error -y -i "$clip" -c:v libx264 -crf 18 -preset medium -c:a copy "$dir/ffmpeg-out.mp4"
t1=$(now)
"$orvane" "$clip" -o "$dir/orvane-out.mp4" -y --quiet
t2=$(now)

awk -v a="$t0" -v b="$t1" -v c="$t2" 'BEGIN {
    f = b - a; o = c - b;
    printf "ffmpeg (libx264 crf 18 medium, audio copied): %.2f s\n", f;
    printf "orvane (same encode, filter applied):          %.2f s\n", o;
    printf "ratio orvane / ffmpeg: %.3f (goal: at most 1.15)\n", o / f;
}'
