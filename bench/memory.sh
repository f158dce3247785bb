#!/usr/bin/env bash
# Memory figures: the heap the library takes and the stack its keypad reader touches, on
# this machine through tavlo-memory; then the board's library and the heap of both
# targets, as scripts/sizes.sh measures them for docs/sizes.md.
#     bench/memory.sh [HOST_BUILD_DIR]     (default: build/host)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
host=${1:-$root/build/host}

if [ ! -f "$host/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$host" -DTAVLO_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$host" --target tavlo-memory -j "$(nproc)" >/dev/null
echo "== this machine ($(uname -m))"
"$host/bench/tavlo-memory"

echo "== the board and the heap (scripts/sizes.sh --print)"
"$root/scripts/sizes.sh" --print
