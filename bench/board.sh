#!/usr/bin/env bash
# The cost of running the board's build under tavlo-sim: the real time of each example
# scenario on the PC build of the example host and on the board's (under qemu-arm), the
# median of REPEATS runs each (interleaved, so that the machine's load falls on both
# alike), and the time qemu-arm takes to start and end the board's build of a program that
# does nothing.
#     bench/board.sh [HOST_BUILD_DIR] [REPEATS]     (default: build/host, 21)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
host=${1:-$root/build/host}
repeats=${2:-21}
sim=$host/tools/tavlo-sim
board_host=$host/board/board_examples/upgrade_host
cmake --build "$host" --target tavlo-sim upgrade_host board_examples -j 8 >/dev/null

. "$root/bench/timing.sh"

printf '%-16s %10s %12s %8s\n' scenario "PC (ms)" "board (ms)" ratio
for scenario in "$root"/examples/scenarios/*.yaml; do
  pc=() board=()
  for _ in $(seq "$repeats"); do
    for build in pc board; do
      program=$host/tools/upgrade_host
      [ $build = board ] && program=$board_host
      elapsed=$(time_us "$sim" --scenario "$scenario" -- "$program") ||
        { echo "$(basename "$scenario") failed on the $build build" >&2; exit 1; }
      if [ $build = pc ]; then pc+=("$elapsed"); else board+=("$elapsed"); fi
    done
  done
  a=$(printf '%s\n' "${pc[@]}" | median)
  b=$(printf '%s\n' "${board[@]}" | median)
  awk -v name="$(basename "$scenario" .yaml)" -v a="$a" -v b="$b" \
    'BEGIN { printf "%-16s %10.1f %12.1f %8.1f\n", name, a / 1000, b / 1000, b / a }'
done

bare=()
program=$(mktemp)
trap 'rm -f "$program"' EXIT
printf 'int main(void) { return 0; }\n' | arm-linux-gnueabihf-gcc -x c - -o "$program"
for _ in $(seq "$repeats"); do
  bare+=("$(time_us qemu-arm -L /usr/arm-linux-gnueabihf "$program")")
done
printf '%s\n' "${bare[@]}" | median | awk '{ printf "qemu-arm of a program that does nothing: %.1f ms\n", $1 / 1000 }'
