#!/bin/bash
# Counts the instructions the filter takes for one 1920x1080 frame of each scene, with each kernel
# selection, under valgrind's callgrind. Unlike times, the counts do not move with the machine's
# load, so two builds can be compared exactly; they do not show waiting on memory. valgrind runs
# no AVX-512, so under it `best` is at most the AVX2 set; the header names the set it was.
#   scripts/bench-count.sh [build/native/bench/orvane_frame_once] [SCENE...]
set -euo pipefail
once=${1:-build/native/bench/orvane_frame_once}
shift || true
scenes=("$@")
[ ${#scenes[@]} -gt 0 ] || scenes=(typical all_black dense_type1 dense_type3 full_blur near_keys_8_8)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
lines=()
best=""
for scene in "${scenes[@]}"; do
    line="| $scene |"
    for selection in plain sse2 best; do
        valgrind --tool=callgrind --callgrind-out-file="$out/cg" "$once" "$scene" "$selection" >"$out/said" 2>/dev/null
        [ "$selection" != best ] || best=$(awk '{ print $NF }' "$out/said")
        count=$(callgrind_annotate --inclusive=yes "$out/cg" | awk '/FilterOneFrame/ { gsub(",", "", $1); print $1; exit }')
        line="$line $(awk -v n="$count" 'BEGIN { printf "%.1fM", n / 1e6 }') |"
    done
    lines+=("$line")
done
printf "| scene | plain | sse2 | best (%s) |\n|---|---|---|---|\n" "$best"
printf "%s\n" "${lines[@]}"
