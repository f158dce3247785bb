#!/usr/bin/env bash
# Installs what building and testing Tavlo needs, from Debian's packages, when it is missing.
set -euo pipefail

packages=(
  cmake make g++ pkg-config           # host build
  googletest libgtest-dev             # tests (sources for the armhf build, library for the host)
  libbenchmark-dev                    # bench/
  libpng-dev                          # tavlo-sim --png, tavlo-shot --png
  libyaml-cpp-dev                     # tavlo-sim --scenario
  g++-arm-linux-gnueabihf qemu-user   # the board's build, run under user-mode qemu
  clang libclang-rt-14-dev            # fuzz targets
  valgrind                            # bench/icount.sh
  dpkg-dev file                       # Debian packages through CPack
)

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
