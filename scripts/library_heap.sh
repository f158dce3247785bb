#!/usr/bin/env bash
# Runs a host program on the preloadable device simulator with the heap counter of
# scripts/library_heap.c preloaded too, and passes the program's output and exit status
# on; the counter's line ("library heap: peak ...") comes last on standard error.
#     scripts/library_heap.sh CC LIBRARY_DIR SIMULATOR PROGRAM [EMULATOR...]
# CC builds the counter for the program's machine; LIBRARY_DIR holds the libtavlo.so that
# the program loads; an emulator (qemu-arm -L ...) runs a program built for another one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 4 ] || { echo "usage: $0 CC LIBRARY_DIR SIMULATOR PROGRAM [EMULATOR...]" >&2; exit 2; }
cc=$1 library_dir=$2 simulator=$3 program=$4; shift 4

counter_dir=$(mktemp -d)
trap 'rm -rf "$counter_dir"' EXIT
counter="$counter_dir/library_heap.so"
"$cc" -std=c99 -Wall -Wextra -Werror -shared -fPIC -O2 "$root/scripts/library_heap.c" \
  -o "$counter" -ldl -lpthread

environment=(LD_PRELOAD="$simulator:$counter" LD_LIBRARY_PATH="$library_dir")
run=(env "${environment[@]}")
if [ $# -gt 0 ]; then  # the emulator passes the environment on to the program only
  run=("$@")
  for setting in "${environment[@]}"; do run+=(-E "$setting"); done
fi
"${run[@]}" "$program"
