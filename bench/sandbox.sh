#!/usr/bin/env bash
# The cost of tavlo-sim's sandbox: the real time of each example scenario with and without
# it, the median of REPEATS runs each (interleaved, so that the machine's load falls on
# both alike), and the time bwrap takes to start and end a program that does nothing.
#     bench/sandbox.sh [HOST_BUILD_DIR] [REPEATS]     (default: build/host, 21)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
host=${1:-$root/build/host}
repeats=${2:-21}
sim=$host/tools/tavlo-sim
cmake --build "$host" --target tavlo-sim upgrade_host -j 8 >/dev/null

. "$root/bench/timing.sh"

printf '%-16s %14s %14s %10s\n' scenario "sandbox (ms)" "none (ms)" "cost (ms)"
for scenario in "$root"/examples/scenarios/*.yaml; do
  with=() without=()
  for _ in $(seq "$repeats"); do
    for sandbox in on off; do
      flag=()
      [ $sandbox = off ] && flag=(--no-sandbox)
      elapsed=$(time_us "$sim" "${flag[@]}" --scenario "$scenario" -- "$host/tools/upgrade_host")
      if [ $sandbox = on ]; then with+=("$elapsed"); else without+=("$elapsed"); fi
    done
  done
  a=$(printf '%s\n' "${with[@]}" | median)
  b=$(printf '%s\n' "${without[@]}" | median)
  awk -v name="$(basename "$scenario" .yaml)" -v a="$a" -v b="$b" \
    'BEGIN { printf "%-16s %14.1f %14.1f %10.1f\n", name, a / 1000, b / 1000, (a - b) / 1000 }'
done

# bwrap alone: as the sandbox was before it dropped capabilities and showed /tmp, and as a
# run has it now (no capability, no user namespace of the run's making, /tmp an overlay).
before=(--unshare-all --die-with-parent --ro-bind / / --dev /dev --proc /proc --tmpfs /tmp)
now=(--unshare-all --unshare-user --disable-userns --cap-drop ALL --die-with-parent
  --ro-bind / / --dev /dev --tmpfs /dev/shm --remount-ro /dev --proc /proc
  --overlay-src /tmp --tmp-overlay /tmp --tmpfs /run)
old_bare=() new_bare=()
for _ in $(seq "$repeats"); do
  old_bare+=("$(time_us bwrap "${before[@]}" -- true)")
  new_bare+=("$(time_us bwrap "${now[@]}" -- true)")
done
printf '%s\n' "${old_bare[@]}" | median | awk '{ printf "bwrap -- true, before: %.1f ms\n", $1 / 1000 }'
printf '%s\n' "${new_bare[@]}" | median | awk '{ printf "bwrap -- true, now: %.1f ms\n", $1 / 1000 }'
