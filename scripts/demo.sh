#!/usr/bin/env bash
# Installs what the demo needs and the machine lacks (cmake, a C++ compiler, and the
# libpng, yaml-cpp, cpp-httplib, RE2 and libelf of tavlo-sim), builds the library and tavlo-sim into
# build/host (scripts/test.sh later adds the tests to that build), and runs the demo: the
# example upgrade host against simulated devices, drawn in this terminal (keys as on the
# legend, q quits). Without a terminal (ssh -T, CI) the demo types its own keys and
# prints its screens as text. Arguments go to tavlo-sim:
#     scripts/demo.sh --png /tmp/screens
#     scripts/demo.sh --web 8080      # in a web browser too, at http://127.0.0.1:8080/
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh" demo
dir="$root/build/host"
mkdir -p "$root/build"
echo "Building into $dir ..." >&2
cmake -S "$root" -B "$dir" -DTAVLO_WERROR=ON -DTAVLO_BUILD_TOOLS=ON >"$dir.configure.log" 2>&1 ||
  { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j "$(nproc)" >"$dir.build.log" 2>&1 ||
  { tail -50 "$dir.build.log"; exit 1; }
exec "$dir/tools/tavlo-sim" "$@"
