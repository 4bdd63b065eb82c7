#!/bin/sh
# Instructions per frame of our renderer and of ncurses under callgrind:
#   bench/callgrind_frames.sh <build>/bench/render_bench
set -eu
bench=${1:?usage: callgrind_frames.sh path/to/render_bench}
out=$(mktemp -d)
valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/cg" "$bench" --once >/dev/null 2>"$out/log"
for dump in "$out"/cg*; do
  desc=$(sed -n 's/^desc: Trigger: Client Request: //p' "$dump")
  [ -n "$desc" ] || continue
  total=$(sed -n 's/^totals: \([0-9]*\).*/\1/p' "$dump")
  frames=$(echo "$desc" | sed 's/.* \([0-9]*\) frames$/\1/')
  printf '%-40s %12s instructions %10s per frame\n' "$desc" "$total" "$((total / frames))"
done | sort -k2
rm -rf "$out"
