#!/usr/bin/env bash
# What seeing every wait costs in real time: a host that joins 100 threads or reads a pipe
# 100 times, 10 ms of its clock apart, against the same host that sleeps 100 times 10 ms
# alone; 100000 futex wakes with no waiter (each a trapped system call), against a host
# that makes none; and each example scenario. The median of REPEATS runs each, interleaved.
#     bench/wait_cost.sh [HOST_BUILD_DIR] [REPEATS] [SIM_BUILD_DIR]
# (default: build/host, 21, the host build): SIM_BUILD_DIR's tavlo-sim runs the hosts, so
# that an older build's figures come from the same hosts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
host=${1:-$root/build/host}
repeats=${2:-21}
sim=${3:-$host}/tools/tavlo-sim
waits=$host/tests/tavlo-sim/sim_wait_kinds_host
cmake --build "$host" --target tavlo-sim upgrade_host sim_wait_kinds_host -j 8 >/dev/null

. "$root/bench/timing.sh"

median_of() {  # the median real time of a run of tavlo-sim with the given arguments, in ms
  local runs=()
  for _ in $(seq "$repeats"); do runs+=("$(time_us "$sim" "$@" || true)"); done
  printf '%s\n' "${runs[@]}" | median | awk '{ printf "%.1f", $1 / 1000 }'
}

printf '%-22s %10s\n' host "real (ms)"
for kind in sleeps-100 joins-100 pipes-100 nanosleep futex-wakes-100000; do
  printf '%-22s %10s\n' "$kind" "$(median_of -- "$waits" "$kind")"
done
printf '%-22s %10s\n' scenario "real (ms)"
for scenario in "$root"/examples/scenarios/*.yaml; do
  printf '%-22s %10s\n' "$(basename "$scenario" .yaml)" \
    "$(median_of --scenario "$scenario" -- "$host/tools/upgrade_host")"
done
