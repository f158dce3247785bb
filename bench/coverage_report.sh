#!/usr/bin/env bash
# The cost of --coverage and --report: the real time of each example scenario without
# either, with each, and with both, the median of REPEATS runs each (interleaved, so that
# the machine's load falls on all alike). The coverage file and the report's folder are
# made anew for every run.
#     bench/coverage_report.sh [HOST_BUILD_DIR] [REPEATS]     (default: build/host, 21)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
host=${1:-$root/build/host}
repeats=${2:-21}
sim=$host/tools/tavlo-sim
cmake --build "$host" --target tavlo-sim upgrade_host -j 8 >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$root/bench/timing.sh"
options() {  # the options of a variant
  case $1 in
    off) ;;
    coverage) echo --coverage "$work/coverage.txt" ;;
    report) echo --report "$work/report" ;;
    both) echo --coverage "$work/coverage.txt" --report "$work/report" ;;
  esac
}

variants=(off coverage report both)
printf '%-16s %10s %10s %10s %10s  (ms)\n' scenario "${variants[@]}"
for scenario in "$root"/examples/scenarios/*.yaml; do
  declare -A times=()
  for _ in $(seq "$repeats"); do
    for variant in "${variants[@]}"; do
      rm -rf "$work/coverage.txt" "$work/report"
      # shellcheck disable=SC2046
      times[$variant]+="$(time_us "$sim" $(options "$variant") --scenario "$scenario" \
        -- "$host/tools/upgrade_host") "
    done
  done
  row=$(basename "$scenario" .yaml)
  for variant in "${variants[@]}"; do
    row+=" $(tr ' ' '\n' <<<"${times[$variant]}" | grep . | median)"
  done
  awk '{ printf "%-16s %10.1f %10.1f %10.1f %10.1f\n", $1, $2 / 1000, $3 / 1000, $4 / 1000, $5 / 1000 }' <<<"$row"
  unset times
done
