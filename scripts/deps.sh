#!/usr/bin/env bash
# Installs the Debian packages that Tavlo needs and the machine lacks.
#     scripts/deps.sh        everything that building and testing needs (scripts/test.sh)
#     scripts/deps.sh demo   only what the demo needs: a host build of the library and
#                            tavlo-sim (scripts/demo.sh)
set -euo pipefail

demo=(
  cmake make g++ pkg-config           # host build
  libpng-dev                          # tavlo-sim --png
  libcpp-httplib-dev                  # tavlo-sim --web
  libyaml-cpp-dev                     # tavlo-sim --scenario
  bubblewrap                          # tavlo-sim's sandbox of a run
)
tests=(
  googletest libgtest-dev             # tests (sources for the armhf build, library for the host)
  libbenchmark-dev                    # bench/
  g++-arm-linux-gnueabihf qemu-user   # the board's build, run under user-mode qemu
  clang libclang-rt-14-dev            # fuzz targets
  valgrind                            # bench/icount.sh
  dpkg-dev file                       # Debian packages through CPack
  doxygen                             # the API reference
  abigail-tools                       # the ABI check against abi/
  clang-format                        # the format check (scripts/format.sh)
)

case "${1:-all}" in
  demo) packages=("${demo[@]}") ;;
  all) packages=("${demo[@]}" "${tests[@]}")
       packages+=(chromium nodejs)    # tests/web: the page in headless Chromium, driven by node
       # Node.js from another source than Debian's brings npm along; Debian's is a package apart.
       command -v npm >/dev/null || packages+=(npm) ;;
  *) echo "usage: scripts/deps.sh [demo]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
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
