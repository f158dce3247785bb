#!/usr/bin/env bash
# Instruction counts of the measured operations: each runs REPEATS times under callgrind,
# with collection on around the repeats only, and the count per call is printed as a
# Markdown table. Unlike times, the counts are the same on every run of the same build.
#     bench/icount.sh [BUILD_DIR] [REPEATS]     (default: build/host, 20)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/host}
repeats=${2:-20}

command -v valgrind >/dev/null || { echo "icount.sh: valgrind is missing (scripts/deps.sh)" >&2; exit 1; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DTAVLO_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" --target tavlo-icount -j "$(nproc)" >/dev/null
program=$build/bench/tavlo-icount
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "| Operation | Instructions per call |"
echo "|---|---:|"
"$program" --list | while read -r name; do
  out=$work/callgrind.out
  valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out" \
    "$program" "$name" "$repeats" >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }
  total=$(awk '/^(summary|totals):/ { print $2; exit }' "$out")
  echo "| $name | $(( (total + repeats / 2) / repeats )) |"
done
