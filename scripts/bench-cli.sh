#!/bin/bash
# Times `orvane IN -o OUT` against the same encode by Debian's ffmpeg, on 1080p clips of
# BENCH_SECONDS seconds (60 by default), and prints the CPU and wall ratios of each:
#   420      testsrc2, 8-bit 4:2:0   ffmpeg -i IN -c:v libx264 -crf 18 -preset medium -c:a copy OUT     (goal: cpu <= 1.10)
#   420p10   testsrc2, 10-bit 4:2:0  the same; both keep 10 bits (H.264 High 10)                        (goal: cpu <= 1.20)
#   rgb      testsrc2, RGB           ffmpeg -i IN -c:v libx264rgb -crf 18 -preset medium -c:a copy OUT (goal: cpu <= 1.20)
#   game     the built-in sample at 1920x1080, 8-bit 4:2:0: names over sky, a stone wall, grass and
#            cobbles, as `orvane sample -s 1920x1080 -frames:v N` writes it; libx264 as for 420
#            (goal: cpu <= 1.15 for every detection)
# orvane runs with each detection of BENCH_DETECT (default: every mode `orvane --help` lists for
# --detect but auto; on testsrc2 a detection other than exact may take a further 0.10 of ffmpeg's
# time). The runs take turns, BENCH_ROUNDS times each, and the best of each counts: other work on
# the machine only ever slows a run down. CPU time (user + system) suffers less from a busy machine
# than wall time. BENCH_FORMATS picks clips (default: "420 420p10 rgb game").
# On the game clip orvane also runs with -benchmark: the time its detection takes a frame, in the
# last timed round (detection on its threads, wall time) and once more with -filter_threads 1
# (one processor's time).
set -euo pipefail
orvane=${1:-build/native/orvane}
dir=${BENCH_DIR:-build/bench-cli}
seconds=${BENCH_SECONDS:-60}
rounds=${BENCH_ROUNDS:-2}
formats=${BENCH_FORMATS:-420 420p10 rgb game}
# The modes of --detect: the words of its help right before a parenthesis outside every other
# parenthesis ("exact (the plug-in's own test)"), auto aside.
listed_detections() {
    "$orvane" --help | sed -n '/^  --detect MODE/,/^  -/p' | sed '1s/^  --detect MODE//;$d' | tr '\n' ' ' |
        awk '{
            depth = 0; word = ""; last = ""
            n = split($0 " ", c, "")
            for (i = 1; i <= n; ++i) {
                ch = c[i]
                if (depth == 0 && ch ~ /[a-z0-9-]/) { word = word ch; continue }
                if (word != "") { last = word; word = "" }
                if (ch == "(") {
                    if (depth == 0 && last ~ /^[a-z][a-z0-9-]*$/ && last != "auto" && !(last in seen)) { seen[last]; printf "%s ", last }
                    ++depth
                } else if (ch == ")") { if (depth > 0) --depth }
                else if (ch !~ /[ \t]/) last = ""
            }
        }'
}
detections=${BENCH_DETECT:-$(listed_detections)}
[ -n "${detections// /}" ] || { echo "no detection modes found in $orvane --help; set BENCH_DETECT" >&2; exit 2; }
mkdir -p "$dir"

# Writes the test clip of one format (once) and prints its path.
clip_for() {
    local name=$1 clip="$dir/in-1080p-${seconds}s-$1.mkv" video
    [ "$name" = game ] && clip="$dir/in-1080p-${seconds}s-game.mp4"
    if [ -f "$clip" ]; then
        echo "$clip"
        return
    fi
    echo "writing a ${seconds} s 1080p $name test clip: $clip" >&2
    case $name in
        game)
            "$orvane" sample "$clip" -s 1920x1080 -frames:v $((seconds * 30)) -y --quiet
            echo "$clip"
            return
            ;;
        420) video=(-c:v libx264 -pix_fmt yuv420p) ;;
        420p10) video=(-c:v libx264 -pix_fmt yuv420p10le) ;;
        rgb) video=(-c:v libx264rgb -pix_fmt rgb24) ;;
        *) echo "unknown format $name" >&2; exit 2 ;;
    esac
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30" -f lavfi -i "sine=frequency=440:sample_rate=48000" \
        -t "$seconds" "${video[@]}" -crf 18 -preset veryfast -c:a aac "$clip"
    echo "$clip"
}

# Runs a command with its standard error to the file $1; prints "wall cpu" in seconds.
measure() {
    local log=$1 TIMEFORMAT="%R %U %S"
    shift
    { time "$@" >/dev/null 2>"$log"; } 2>&1 | awk '{ printf "%s %.3f\n", $1, $2 + $3 }'
}
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }
# The detection's time a frame from a -benchmark line: "3.21 ms (key classes ...)" or "within the filter pass, ...".
detection_time() { sed -n 's/^orvane: bench: detection //p' "$1" | sed 's/; [0-9]* frames.*//'; }

summary=() detection_lines=()
for name in $formats; do
    clip=$(clip_for "$name")
    encoder=libx264; goal=1.20; bench=()
    [ "$name" = rgb ] && encoder=libx264rgb
    [ "$name" = 420 ] && goal=1.10
    [ "$name" = game ] && goal=1.15 && bench=(-benchmark)
    declare -A best_wall=() best_cpu=()
    for round in $(seq "$rounds"); do
        for run in ffmpeg $detections; do
            log="$dir/stderr-$name-$run.txt"
            if [ "$run" = ffmpeg ]; then
                read -r wall cpu < <(measure "$log" ffmpeg -y -i "$clip" -c:v $encoder -crf 18 -preset medium -c:a copy "$dir/ffmpeg-out-$name.mkv")
            else
                read -r wall cpu < <(measure "$log" "$orvane" "$clip" -o "$dir/orvane-out-$name-$run.mkv" -y --quiet --detect "$run" "${bench[@]}")
            fi
            echo "$name round $round: $run ${wall} s (cpu ${cpu} s)"
            best_wall[$run]=$(min "${best_wall[$run]:-}" "$wall")
            best_cpu[$run]=$(min "${best_cpu[$run]:-}" "$cpu")
        done
    done
    for run in $detections; do
        extra=0; [ "$run" != exact ] && [ "$name" != game ] && extra=0.10
        summary+=("$(awk -v n="$name" -v d="$run" -v e="$encoder" -v fw="${best_wall[ffmpeg]}" -v fc="${best_cpu[ffmpeg]}" \
            -v ow="${best_wall[$run]}" -v oc="${best_cpu[$run]}" -v g="$goal" -v x="$extra" 'BEGIN {
            printf "%-7s %-16s ffmpeg (%s crf 18 medium) %7.2f s wall %7.2f s cpu | orvane %7.2f s wall %7.2f s cpu | ratio %.3f wall, %.3f cpu (goal: cpu <= %.2f)",
                n, d, e, fw, fc, ow, oc, ow / fw, oc / fc, g + x }')")
        if [ "$name" = game ]; then
            one="$dir/stderr-$name-$run-one-thread.txt"
            "$orvane" "$clip" -o "$dir/orvane-out-$name-$run.mkv" -y --quiet --detect "$run" -benchmark -filter_threads 1 2>"$one" >/dev/null
            detection_lines+=("$(printf '%-16s %s\n%-16s one thread: %s' "$run" "$(detection_time "$dir/stderr-$name-$run.txt")" "" "$(detection_time "$one")")")
        fi
    done
    unset best_wall best_cpu
done
echo "${seconds} s 1080p clips, best of ${rounds}:"
printf '%s\n' "${summary[@]}"
if [ ${#detection_lines[@]} -gt 0 ]; then
    echo "detection a frame on the game clip (orvane -benchmark; the last round, then with -filter_threads 1):"
    printf '%s\n' "${detection_lines[@]}"
fi
