#!/usr/bin/env bash
# What --lint costs a scenario in real time: the example host's whole flow (every template
# measured, no text cut) and the cut-text host's screens (four cut texts, each a message
# that the host waits for), each run RUNS times without and with the lint, in turns, so
# that a busy machine weighs on both alike. Prints the median and the quartiles of the
# real time that tavlo-sim reports for the scenario (the host's start included).
#     bench/lint_cost.sh [HOST_BUILD_DIR] [RUNS]     (default: build/host, 41)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/host}
runs=${2:-41}
cmake --build "$build" --target tavlo-sim sim_test_host upgrade_host -j 8 >/dev/null
sim=$build/tools/tavlo-sim
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/cut.yaml" <<YAML
name: the cut-text host
steps:
  - wait-text: "Fits"
  - expect-exit: 0
YAML

# The real time of one run in ms, from its last line, "tavlo-sim: ... s of real time in all".
real_ms() {
  "$sim" "$@" | sed -nE 's/^tavlo-sim: ([0-9.]+) s of real time in all.*/\1/p' |
    awk '{ printf "%.1f\n", $1 * 1000 }'
}

quartiles() {
  sort -n | awk '{ v[NR] = $1 } END {
    printf "median %.1f ms (quartiles %.1f to %.1f)", v[int((NR + 1) / 2)],
      v[int((NR + 3) / 4)], v[int((3 * NR + 1) / 4)] }'
}

measure() {  # name, then the scenario and host arguments
  local name=$1; shift
  : >"$work/off"; : >"$work/on"
  for _ in $(seq "$runs"); do
    real_ms "$@" >>"$work/off"
    real_ms --lint "$@" >>"$work/on"
  done
  echo "$name: without --lint $(quartiles <"$work/off"); with --lint $(quartiles <"$work/on")"
}

measure "example flow" --scenario "$root/examples/scenarios/upgrade_flow.yaml" \
  -- "$build/tools/upgrade_host"
measure "cut-text host" --scenario "$work/cut.yaml" \
  -- "$build/tests/tavlo-sim/sim_test_host" cut-texts
