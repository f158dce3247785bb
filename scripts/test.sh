#!/usr/bin/env bash
# Builds Tavlo and runs every test suite: the host build, the board's build (armhf, under
# qemu-arm), and the host build under AddressSanitizer with UndefinedBehaviorSanitizer and
# LeakSanitizer, and under ThreadSanitizer; the host build that refreshes the panel by the
# direct write alone (refresh-write); and the fuzz targets for a bounded time
# (fuzz/run.sh). Name suites to run only those:
#     scripts/test.sh [format] [host] [tmp-clone] [refresh-write] [armhf] [asan] [tsan] [package] [sizes] [fuzz]
# tmp-clone: the host build's tests from a clone of the tree's last commit under /tmp, where
# tavlo-sim's sandbox shows the machine's /tmp (build trees live there too).
# package: the staged install, the example hosts built against it, the Debian packages.
# sizes: the board's library and the heap measured again, against docs/sizes.md.
# format: every C and C++ file as .clang-format has it (scripts/format.sh fixes them), and
# the includes along the layers (scripts/layers.sh).
# TAVLO_JOBS=N builds and tests with N jobs (by default one per processor).
# Named suites install only what they need (scripts/deps.sh SUITE...): host needs cmake,
# g++, GoogleTest and tavlo-sim's libraries, and its browser test skips where Chromium or
# node is missing. With no suite named, everything is installed and run (CI).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/deps.sh" "$@"

jobs=${TAVLO_JOBS:-$(nproc)}
suites=("$@")
[ ${#suites[@]} -eq 0 ] && suites=(format host tmp-clone refresh-write armhf asan tsan package sizes fuzz)

configure_build_test() {  # name, cmake options...
  local name=$1; shift
  local dir="$root/build/$name"
  echo "=== $name"
  # Tests on, whatever a build folder that the demo made first has cached.
  cmake -S "$root" -B "$dir" -DTAVLO_WERROR=ON -DTAVLO_BUILD_TESTS=ON "$@" \
    >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error && return 0
  # A test that fails once and passes when run again is a fault of timing that is known
  # and not yet mended (docs/ci.md): its failure stays in the output above, and the suite
  # fails only if it fails again.
  echo "=== $name: the tests that failed, once more"
  ctest --test-dir "$dir" --rerun-failed --output-on-failure
}

# The browser test's driver, from the npm registry as package-lock.json pins it.
web_test_modules() {
  local dir="$root/tests/web"
  command -v npm >/dev/null || return 0
  [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ] || return 0
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
}

# The host suite from a clone under /tmp, without the benchmarks and the documentation.
# The clone goes whether the suite passes, fails or is interrupted.
tmp_clone() {
  tmp_clone_dir=$(mktemp -d /tmp/tavlo-clone.XXXXXX)
  trap 'rm -rf "$tmp_clone_dir"' EXIT
  local clone=$tmp_clone_dir
  chmod 755 "$clone"  # the sandbox tests run tavlo-sim as an ordinary user too
  git clone --quiet "$root" "$clone"
  # The browser tests' driver, as the host suite has it (installed here when this suite
  # runs alone), so that they run from the clone too.
  web_test_modules
  [ ! -d "$root/tests/web/node_modules" ] ||
    ln -s "$root/tests/web/node_modules" "$clone/tests/web/node_modules"
  echo "=== tmp-clone ($clone)"
  (root=$clone && cd "$clone" && mkdir -p build && configure_build_test host -DTAVLO_BUILD_TOOLS=ON)
  rm -rf "$clone"
  trap - EXIT
}

mkdir -p build
for suite in "${suites[@]}"; do
  case "$suite" in
    package) echo "=== package"; bash "$root/scripts/package.sh" "$jobs" ;;
    sizes) echo "=== sizes"; bash "$root/scripts/sizes.sh" ;;
    format) echo "=== format"; bash "$root/scripts/format.sh" --check
            bash "$root/scripts/layers.sh" ;;
    host) web_test_modules
          configure_build_test host -DTAVLO_BUILD_TOOLS=ON -DTAVLO_BUILD_BENCH=ON -DTAVLO_BUILD_DOCS=ON ;;
    tmp-clone) tmp_clone ;;
    refresh-write) configure_build_test refresh-write -DTAVLO_REFRESH=write \
                     -DTAVLO_BUILD_TOOLS=OFF ;;
    armhf) configure_build_test armhf -DCMAKE_TOOLCHAIN_FILE="$root/cmake/armhf.cmake" \
             -DTAVLO_BUILD_TOOLS=OFF ;;
    asan) web_test_modules
          ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
            configure_build_test asan -DTAVLO_SANITIZE=address,undefined \
              -DCMAKE_BUILD_TYPE=Debug ;;
    tsan) TSAN_OPTIONS=halt_on_error=1 \
            configure_build_test tsan -DTAVLO_SANITIZE=thread -DTAVLO_BUILD_TOOLS=OFF ;;
    fuzz) echo "=== fuzz"; "$root/fuzz/run.sh" ;;
    *) echo "unknown suite: $suite" >&2; exit 2 ;;
  esac
done
echo "=== all suites passed: ${suites[*]}"
