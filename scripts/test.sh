#!/usr/bin/env bash
# Builds Tavlo and runs every test suite: the host build, the board's build (armhf, under
# qemu-arm), and the host build under AddressSanitizer with UndefinedBehaviorSanitizer and
# LeakSanitizer, and under ThreadSanitizer; and the fuzz targets for a bounded time
# (fuzz/run.sh). Name suites to run only those:
#     scripts/test.sh [host] [armhf] [asan] [tsan] [package] [fuzz]
# package: the staged install, the example hosts built against it, the Debian packages.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/deps.sh"

jobs=$(nproc)
suites=("$@")
[ ${#suites[@]} -eq 0 ] && suites=(host armhf asan tsan package fuzz)

configure_build_test() {  # name, cmake options...
  local name=$1; shift
  local dir="$root/build/$name"
  echo "=== $name"
  cmake -S "$root" -B "$dir" -DTAVLO_WERROR=ON "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error
}

mkdir -p build
for suite in "${suites[@]}"; do
  case "$suite" in
    package) echo "=== package"; bash "$root/scripts/package.sh" "$jobs" ;;
    host) configure_build_test host -DTAVLO_BUILD_BENCH=ON ;;  # CI builds and smoke-runs them
    armhf) configure_build_test armhf -DCMAKE_TOOLCHAIN_FILE="$root/cmake/armhf.cmake" \
             -DTAVLO_BUILD_TOOLS=OFF ;;
    asan) ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
            configure_build_test asan -DTAVLO_SANITIZE=address,undefined \
              -DCMAKE_BUILD_TYPE=Debug ;;
    tsan) TSAN_OPTIONS=halt_on_error=1 \
            configure_build_test tsan -DTAVLO_SANITIZE=thread -DTAVLO_BUILD_TOOLS=OFF ;;
    fuzz) echo "=== fuzz"; "$root/fuzz/run.sh" ;;
    *) echo "unknown suite: $suite" >&2; exit 2 ;;
  esac
done
echo "=== all suites passed: ${suites[*]}"
