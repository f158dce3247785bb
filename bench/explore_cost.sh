#!/usr/bin/env bash
# What tavlo-sim --explore costs: the example host explored to depth 1 and to depth 2,
# one run at a time and JOBS at once, each TIMES times. Prints, for each, the screens and
# runs it found and the median of the real time that tavlo-sim reports, with the runs a
# second that it makes. Each run replays its path from the start: about 20 s of the
# host's virtual time before the form.
#     bench/explore_cost.sh [HOST_BUILD_DIR] [JOBS] [TIMES]     (default: build/host, 6, 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/host}
jobs=${2:-6}
times=${3:-5}
cmake --build "$build" --target tavlo-sim upgrade_host -j 8 >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

measure() {  # depth, jobs
  local line seconds=()
  for i in $(seq "$times"); do
    # Status 1 says that something was found, which is no failure here.
    line=$("$build/tools/tavlo-sim" --explore "$work/map$i" --explore-depth "$1" -j "$2" \
      -- "$build/tools/upgrade_host" || true)
    line=${line%%$'\n'*}
    seconds+=("$(sed -nE 's/^explored: .*, ([0-9.]+) s.*$/\1/p' <<<"$line")")
  done
  local runs median
  runs=$(sed -nE 's/^explored: [0-9]+ screens in ([0-9]+) runs.*$/\1/p' <<<"$line")
  median=$(printf '%s\n' "${seconds[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  echo "depth $1, $2 at once: $(sed -nE 's/^explored: ([0-9]+ screens in [0-9]+ runs).*$/\1/p' <<<"$line")," \
    "median $median s, $(awk -v r="$runs" -v s="$median" 'BEGIN { printf "%.0f", r / s }') runs a second"
}

for depth in 1 2; do
  measure "$depth" 1
  measure "$depth" "$jobs"
done
