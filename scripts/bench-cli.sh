#!/bin/bash
# Times `orvane IN -o OUT` against the same encode by Debian's ffmpeg, on 1080p clips of
# BENCH_SECONDS seconds (60 by default) in three pixel formats, and prints the CPU and wall
# ratios of each:
#   8-bit 4:2:0    ffmpeg -i IN -c:v libx264 -crf 18 -preset medium -c:a copy OUT   (goal: cpu <= 1.10)
#   10-bit 4:2:0   the same; both keep 10 bits (H.264 High 10)                      (goal: cpu <= 1.20)
#   RGB            ffmpeg -i IN -c:v libx264rgb -crf 18 -preset medium -c:a copy OUT (goal: cpu <= 1.20)
# orvane runs with each detection of BENCH_DETECT (default "exact subsampled"; subsampled may take
# a further 0.10 of ffmpeg's time). The runs take turns, BENCH_ROUNDS times each, and the best of
# each counts: other work on the machine only ever slows a run down. CPU time (user + system)
# suffers less from a busy machine than wall time. BENCH_FORMATS picks formats (default:
# "420 420p10 rgb").
set -euo pipefail
orvane=${1:-build/native/orvane}
dir=${BENCH_DIR:-build/bench-cli}
seconds=${BENCH_SECONDS:-60}
rounds=${BENCH_ROUNDS:-2}
formats=${BENCH_FORMATS:-420 420p10 rgb}
detections=${BENCH_DETECT:-exact subsampled}
mkdir -p "$dir"

# Writes the test clip of one format (once) and prints its path.
clip_for() {
    local name=$1 clip="$dir/in-1080p-${seconds}s-$1.mkv" video
    case $name in
        420) video=(-c:v libx264 -pix_fmt yuv420p) ;;
        420p10) video=(-c:v libx264 -pix_fmt yuv420p10le) ;;
        rgb) video=(-c:v libx264rgb -pix_fmt rgb24) ;;
        *) echo "unknown format $name" >&2; exit 2 ;;
    esac
    if [ ! -f "$clip" ]; then
        echo "writing a ${seconds} s 1080p $name test clip: $clip" >&2
        ffmpeg -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
            -t "$seconds" "${video[@]}" -crf 18 -preset veryfast -c:a aac "$clip"
    fi
    echo "$clip"
}

# Runs a command; prints "wall cpu" in seconds.
measure() {
    local TIMEFORMAT="%R %U %S"
    { time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ printf "%s %.3f\n", $1, $2 + $3 }'
}
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

summary=()
for name in $formats; do
    clip=$(clip_for "$name")
    encoder=libx264; goal=1.20
    [ "$name" = rgb ] && encoder=libx264rgb
    [ "$name" = 420 ] && goal=1.10
    declare -A best_wall=() best_cpu=()
    for round in $(seq "$rounds"); do
        for run in ffmpeg $detections; do
            if [ "$run" = ffmpeg ]; then
                read -r wall cpu < <(measure ffmpeg -y -i "$clip" -c:v $encoder -crf 18 -preset medium -c:a copy "$dir/ffmpeg-out-$name.mkv")
            else
                read -r wall cpu < <(measure "$orvane" "$clip" -o "$dir/orvane-out-$name-$run.mkv" -y --quiet --detect "$run")
            fi
            echo "$name round $round: $run ${wall} s (cpu ${cpu} s)"
            best_wall[$run]=$(min "${best_wall[$run]:-}" "$wall")
            best_cpu[$run]=$(min "${best_cpu[$run]:-}" "$cpu")
        done
    done
    for run in $detections; do
        extra=0; [ "$run" = subsampled ] && extra=0.10
        summary+=("$(awk -v n="$name" -v d="$run" -v e="$encoder" -v fw="${best_wall[ffmpeg]}" -v fc="${best_cpu[ffmpeg]}" \
            -v ow="${best_wall[$run]}" -v oc="${best_cpu[$run]}" -v g="$goal" -v x="$extra" 'BEGIN {
            printf "%-7s %-10s ffmpeg (%s crf 18 medium) %7.2f s wall %7.2f s cpu | orvane %7.2f s wall %7.2f s cpu | ratio %.3f wall, %.3f cpu (goal: cpu <= %.2f)",
                n, d, e, fw, fc, ow, oc, ow / fw, oc / fc, g + x }')")
    done
    unset best_wall best_cpu
done
echo "${seconds} s 1080p clips, best of ${rounds}:"
printf '%s\n' "${summary[@]}"
