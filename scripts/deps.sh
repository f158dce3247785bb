#!/usr/bin/env bash
# Installs the Debian packages that Tavlo needs and the machine lacks.
#     scripts/deps.sh            everything that building and testing needs (CI)
#     scripts/deps.sh SUITE...   only what those suites of scripts/test.sh need, so that a
#                                contributor's quick loop (host) works on an ordinary machine
#     scripts/deps.sh demo       only what the demo needs: a host build of the library and
#                                tavlo-sim (scripts/demo.sh)
#     scripts/deps.sh kernel     only what scripts/kernel.sh needs: the library on Debian's
#                                kernel under qemu-system (a manual check, in no suite)
# A test that needs what a suite does not install skips (the browser test without Chromium
# or node, the ABI check without libabigail, the layout test without clang++); with
# TAVLO_NO_SKIP set it would fail instead, so then its packages come too.
set -euo pipefail

build=(cmake make g++ pkg-config)                     # a host build
# tavlo-sim: --png, --web, --scenario and expect-log's expressions (RE2), the programs'
# imports for the coverage report (libelf), and the sandbox
tools=(libpng-dev libcpp-httplib-dev libyaml-cpp-dev libre2-dev libelf-dev bubblewrap)
gtest=(googletest libgtest-dev)        # tests (sources for the armhf build, library for the host)
# tavlo-sim's test hosts on event loops and thread pools (tests/tavlo-sim/loop_hosts.cpp)
loops=(libglib2.0-dev libuv1-dev libboost-dev libevent-dev)
board=(g++-arm-linux-gnueabihf qemu-user)  # the board's build, run under user-mode qemu
suites=(format host tmp-clone refresh-write armhf asan tsan package sizes fuzz)

packages=()
browser() {  # tests/web: the page in headless Chromium, driven by node
  packages+=(chromium nodejs)
  # Node.js from another source than Debian's brings npm along; Debian's is a package apart.
  command -v npm >/dev/null || packages+=(npm)
}
abi() { packages+=(abigail-tools); }  # the ABI check against abi/
graph() { packages+=(graphviz); }      # --explore's map laid out by dot (else by columns)
board_tools() { packages+=("${board[@]}"); }
layout() { packages+=(clang); }        # the layout test with a second compiler
unless_skipping() { [ -z "${TAVLO_NO_SKIP:-}" ] || "$@"; }

add_suite() {
  case "$1" in
    demo) packages+=("${build[@]}" "${tools[@]}") ;;
    # the kernel package itself is downloaded by scripts/kernel.sh into its build folder
    kernel) packages+=("${build[@]}" qemu-system-x86 busybox-static cpio python3) ;;
    kernel-armhf) packages+=("${board[@]}" qemu-system-arm) ;;  # TAVLO_KERNEL_ARCH=armhf
    format) packages+=(clang-format) ;;
    host | tmp-clone) packages+=("${build[@]}" "${gtest[@]}" "${tools[@]}" "${loops[@]}" git
                     libbenchmark-dev  # bench/
                     doxygen)          # the API reference
          unless_skipping browser; unless_skipping abi; unless_skipping layout
          unless_skipping graph
          unless_skipping board_tools ;;  # the board's builds under tavlo-sim
    refresh-write | tsan) packages+=("${build[@]}" "${gtest[@]}"); unless_skipping layout ;;
    asan) packages+=("${build[@]}" "${gtest[@]}" "${tools[@]}")
          unless_skipping browser; unless_skipping layout; unless_skipping board_tools ;;
    armhf) packages+=("${build[@]}" "${gtest[@]}" "${board[@]}")
           unless_skipping abi; unless_skipping layout ;;
    package) packages+=("${build[@]}" "${gtest[@]}" "${tools[@]}" "${board[@]}" doxygen
                        dpkg-dev file) ;;  # Debian packages through CPack
    sizes) packages+=("${build[@]}" "${gtest[@]}" "${board[@]}") ;;
    fuzz) packages+=("${build[@]}" clang libclang-rt-14-dev) ;;
    *) echo "usage: scripts/deps.sh [demo | kernel | SUITE...], suites: ${suites[*]}" >&2; exit 2 ;;
  esac
}

if [ $# -eq 0 ]; then
  for suite in "${suites[@]}"; do add_suite "$suite"; done
  packages+=(valgrind)  # bench/icount.sh, and the instruction count's smoke test
  browser
  abi
  layout
  graph
else
  for suite in "$@"; do add_suite "$suite"; done
fi

missing=()
for package in $(printf '%s\n' "${packages[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Not root: run  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
