#!/usr/bin/env bash
# Installs what is missing, builds Tavlo with tavlo-sim, and runs the demo: the example
# upgrade host against simulated devices, drawn in this terminal (keys as on the legend,
# q quits). Without a terminal (ssh -T, CI) the demo types its own keys and prints its
# screens as text. Arguments go to tavlo-sim:  scripts/demo.sh --png /tmp/screens
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build/demo" -DTAVLO_BUILD_TESTS=OFF >"$root/build/demo.configure.log" 2>&1 ||
  { cat "$root/build/demo.configure.log"; exit 1; }
cmake --build "$root/build/demo" -j "$(nproc)" >"$root/build/demo.build.log" 2>&1 ||
  { tail -50 "$root/build/demo.build.log"; exit 1; }
exec "$root/build/demo/tools/tavlo-sim" "$@"
