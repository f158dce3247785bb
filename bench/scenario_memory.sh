#!/usr/bin/env bash
# tavlo-sim's peak memory in scenario mode under hosts that print a lot: a small one, then
# 1 GiB in pieces of the longest line (4 KiB, the worst case for the kept window) and 1 GiB
# of 64-byte lines (through `yes`, so with --allow-commands). Each scenario waits for the
# host's end and then looks for a line that never came, so every line is matched on the
# way; its failure (status 1) is expected. Prints the peak resident set (/usr/bin/time)
# and the size of the JUnit file.
#     bench/scenario_memory.sh [HOST_BUILD_DIR] [BYTES]     (default: build/host, 1 GiB)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/host}
bytes=${2:-1073741824}
cmake --build "$build" --target tavlo-sim sim_test_host -j 8 >/dev/null
sim=$build/tools/tavlo-sim
host=$build/tests/tavlo-sim/sim_test_host
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/flood.yaml" <<YAML
name: a host that prints a lot
steps:
  - expect-exit: {status: 0, timeout: 600s}
  - expect-log: 'never printed'
YAML
cat >"$work/lines.sh" <<SCRIPT
#!/bin/sh
yes 'a line of a chatty host, 64 bytes with its line feed, number 00' | head -c $bytes
exec $host flood 0
SCRIPT
chmod +x "$work/lines.sh"

measure() {  # what, tavlo-sim's arguments...
  local what=$1; shift
  /usr/bin/time -f '%M %e' -o "$work/time" "$sim" --scenario "$work/flood.yaml" \
    --junit "$work/report.xml" "$@" >/dev/null 2>&1 || true
  read -r rss seconds < <(tail -n 1 "$work/time")
  printf '%-34s peak RSS %7d KiB  %6.2f s  JUnit %8d bytes  %s\n' "$what" "$rss" "$seconds" \
    "$(stat -c %s "$work/report.xml")" \
    "$(grep -o 'tavlo-sim: [0-9]* earlier lines of [0-9]*' "$work/report.xml" || echo 'all lines kept')"
}

measure "1 MiB in 4 KiB pieces" -- "$host" flood 1048576
measure "$bytes bytes in 4 KiB pieces" -- "$host" flood "$bytes"
measure "$bytes bytes in 64-byte lines" --allow-commands -- "$work/lines.sh"
