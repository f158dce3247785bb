#!/usr/bin/env bash
# Memory figures: the heap the library takes and the stack its keypad reader touches (on
# this machine, through tavlo-memory), and the size of the board's stripped library.
#     bench/memory.sh [HOST_BUILD_DIR] [ARMHF_BUILD_DIR]
#         (default: build/host, build/armhf-size; the armhf one is configured if missing)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
host=${1:-$root/build/host}
armhf=${2:-$root/build/armhf-size}
jobs=$(nproc)

if [ ! -f "$host/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$host" -DTAVLO_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$host" --target tavlo-memory -j "$jobs" >/dev/null
echo "== this machine ($(uname -m))"
"$host/bench/tavlo-memory"

echo "== the board (armhf), the library alone"
if ! command -v arm-linux-gnueabihf-strip >/dev/null; then
  echo "the armhf tools are missing (scripts/deps.sh)" >&2
  exit 1
fi
if [ ! -f "$armhf/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$armhf" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/armhf.cmake" \
    -DTAVLO_BUILD_TESTS=OFF -DTAVLO_BUILD_TOOLS=OFF >/dev/null
fi
cmake --build "$armhf" --target tavlo -j "$jobs" >/dev/null
stripped=$(mktemp)
trap 'rm -f "$stripped"' EXIT
arm-linux-gnueabihf-strip -o "$stripped" "$armhf/libtavlo.so"
type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$armhf/CMakeCache.txt")
echo "build type: ${type:-RelWithDebInfo, the project default}"
echo "stripped libtavlo.so: $(stat -c %s "$stripped") bytes"
arm-linux-gnueabihf-size "$stripped" | sed 's/^/  /'
