#!/usr/bin/env bash
# The ABI of libtavlo.so.2 held against the baselines in abi/, one for each target, which
# libabigail's abidw writes from the library's debug information.
#     scripts/abi.sh check LIBRARY BASELINE   compare a built library with a baseline
#                                             (the abi test of the host and armhf builds)
#     scripts/abi.sh --update                 build the library for x86-64 and for armhf
#                                             and write both baselines anew
# A changed function, record layout or exported datum, or a symbol that is gone, fails
# the check; a function or datum that was added is reported and passes. A change of the
# ABI on purpose updates the baselines in the same commit.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${TAVLO_JOBS:-$(nproc)}  # builds in parallel; TAVLO_JOBS limits them on a shared machine

# What does not describe the interface stays out of a baseline: the paths of this clone
# and of its build, source locations, and the libraries the library needs.
abidw_options=(--no-corpus-path --no-comp-dir-path --no-show-locs --no-elf-needed)

fail() { echo "FAIL: $*" >&2; exit 1; }

# CTest's skip, unless CI asks that nothing be skipped.
skip() {
  [ -z "${TAVLO_NO_SKIP:-}" ] || fail "$*"
  echo "skipped: $*"
  exit 77
}

# abidiff's status is a bit set: 1 an error, 2 a bad command line, 4 a change of the ABI,
# 8 a change that is surely incompatible (a removal).
check() {  # library, baseline
  local library=$1 baseline=$2
  command -v abidiff >/dev/null || skip "abidiff is missing (abigail-tools, scripts/deps.sh)"
  [ -f "$baseline" ] || skip "no baseline for this target: ${baseline#"$root"/}"
  local report status=0
  report=$(abidiff --no-added-syms "$baseline" "$library") || status=$?
  if [ $((status & 3)) -ne 0 ]; then
    echo "$report" >&2
    fail "abidiff could not compare $(basename "$library") with ${baseline#"$root"/}"
  fi
  if [ $((status & 12)) -ne 0 ]; then
    echo "$report" >&2
    fail "the ABI of $(basename "$library") differs from ${baseline#"$root"/}; if that is" \
      "meant, run scripts/abi.sh --update and commit the baselines with the change"
  fi
  # Only additions are left: shown, not refused.
  status=0
  report=$(abidiff "$baseline" "$library") || status=$?
  if [ $((status & 4)) -ne 0 ]; then
    echo "$report"
    echo "added to the ABI (allowed; scripts/abi.sh --update records them)"
  fi
  echo "ABI of $(basename "$library") as in ${baseline#"$root"/}"
}

# The baseline of one target, from a RelWithDebInfo build of the library alone. Its debug
# information names the sources relative to the clone, so that the baseline comes out the
# same in any folder.
update() {  # target, cmake options...
  local target=$1; shift
  local dir="$root/build/abi-$target"
  mkdir -p "$root/build"
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLO_BUILD_TESTS=OFF \
    -DTAVLO_BUILD_TOOLS=OFF -DTAVLO_BUILD_DOCS=OFF -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$root/=" \
    "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs" --target tavlo >/dev/null
  mkdir -p "$root/abi"
  abidw "${abidw_options[@]}" "$dir/libtavlo.so" >"$root/abi/$target.abi"
  echo "abi/$target.abi written"
}

case "${1:-}" in
  check)
    [ $# -eq 3 ] || fail "usage: scripts/abi.sh check LIBRARY BASELINE"
    check "$2" "$3" ;;
  --update)
    command -v abidw >/dev/null || fail "abidw is missing (abigail-tools, scripts/deps.sh)"
    update "$(gcc -print-multiarch)"
    update arm-linux-gnueabihf -DCMAKE_TOOLCHAIN_FILE="$root/cmake/armhf.cmake" ;;
  *) fail "usage: scripts/abi.sh check LIBRARY BASELINE | scripts/abi.sh --update" ;;
esac
