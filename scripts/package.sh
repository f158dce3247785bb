#!/usr/bin/env bash
# The library as a firmware project receives it, for the host and for the board (armhf):
#  1. cmake --install into a staging folder (DESTDIR, prefix /usr) and a look at the tree,
#     the API reference included;
#  2. the example hosts built against that staging folder through find_package(tavlo)
#     and through pkg-config, and with a plain compiler line from pkg-config;
#  3. the C host run under the device simulator (armhf under qemu-arm), with the heap
#     that the library takes counted;
#  4. the Debian packages built with CPack and checked with dpkg-deb.
# Usage: scripts/package.sh [jobs]   (scripts/test.sh package runs it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${1:-$(nproc)}
version=$(sed -nE 's/^project\(tavlo VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")
major=${version%%.*}

fail() { echo "FAIL: $*" >&2; exit 1; }
expect_file() { [ -e "$1" ] || fail "missing: ${1#"$root"/}"; }
expect_text() { grep -qF -- "$2" "$1" || fail "${1#"$root"/} lacks '$2'"; }

build_library() {  # arch, cmake options...
  local arch=$1; shift
  local dir="$root/build/package-$arch"
  # Only the library, its reference and the preloadable simulator are built; installing
  # builds nothing.
  cmake -S "$root" -B "$dir" -DTAVLO_WERROR=ON -DCMAKE_INSTALL_PREFIX=/usr \
    -DTAVLO_BUILD_TOOLS=OFF -DTAVLO_BUILD_DOCS=ON -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "$@" \
    >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs" --target tavlo devsim_preload docs
}

check_staged_tree() {  # stage, multiarch
  local stage=$1 libdir=$1/usr/lib/$2
  expect_file "$stage/usr/include/tavlo.h"
  expect_file "$libdir/libtavlo.so.$version"
  [ "$(readlink "$libdir/libtavlo.so.$major")" = "libtavlo.so.$version" ] ||
    fail "libtavlo.so.$major does not point at libtavlo.so.$version"
  [ "$(readlink "$libdir/libtavlo.so")" = "libtavlo.so.$major" ] ||
    fail "libtavlo.so does not point at libtavlo.so.$major"
  expect_text "$libdir/pkgconfig/tavlo.pc" "Version: $version"
  expect_text "$libdir/pkgconfig/tavlo.pc" "prefix=/usr"
  expect_file "$libdir/cmake/tavlo/tavloConfig.cmake"
  expect_text "$libdir/cmake/tavlo/tavloConfigVersion.cmake" "\"$version\""
  expect_text "$stage/usr/include/tavlo.h" "#define TAVLO_VERSION \"$version\""
  expect_text "$stage/usr/share/doc/tavlo/html/index.html" "Tavlo"
  expect_file "$stage/usr/share/doc/tavlo/html/classCTavlo.html"
}

# A host built against the library: the right machine, the library by its SONAME, and the
# four logging functions in its dynamic symbol table, where the library finds them.
check_host_program() {  # program, file pattern, readelf, nm
  local program=$1
  expect_file "$program"
  file -b "$program" | grep -qE "$2" || fail "$program: $(file -b "$program")"
  "$3" -d "$program" | grep -qF "[libtavlo.so.$major]" || fail "$program does not need libtavlo.so.$major"
  local name
  for name in qm_log_err qm_log_info qm_log_debug qm_log_crit; do
    "$4" -D --defined-only "$program" | grep -qE " T $name$" ||
      fail "$program does not export $name for the library"
  done
}

build_examples() {  # arch, stage, multiarch, file pattern, readelf, nm, cc, cmake options...
  local arch=$1 stage=$2 multiarch=$3 pattern=$4 readelf=$5 nm=$6 cc=$7; shift 7
  local way dir
  for way in package pkg-config; do
    dir="$root/build/examples-$arch-$way"
    rm -rf "$dir"
    PKG_CONFIG_LIBDIR="$stage/usr/lib/$multiarch/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$stage" \
      cmake -S "$root/examples" -B "$dir" -DTAVLO_FIND_WITH=$way "$@" >"$dir.configure.log" 2>&1 ||
      { cat "$dir.configure.log"; return 1; }
    grep -E "^-- tavlo $version from" "$dir.configure.log" | grep -F "$stage" ||
      fail "the examples did not find tavlo $version in $stage through $way"
    cmake --build "$dir" -j "$jobs"
    check_host_program "$dir/c_host" "$pattern" "$readelf" "$nm"
    check_host_program "$dir/upgrade_host" "$pattern" "$readelf" "$nm"
  done
  # The link line of the integration notes, straight from pkg-config.
  local flags
  flags=$(PKG_CONFIG_LIBDIR="$stage/usr/lib/$multiarch/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$stage" \
            pkg-config --cflags --libs tavlo)
  # shellcheck disable=SC2086  # the flags are separate words
  "$cc" -std=c99 -Wall -Wextra -Werror "$root/examples/c_host.c" $flags \
    -o "$root/build/examples-$arch-c_host"
  check_host_program "$root/build/examples-$arch-c_host" "$pattern" "$readelf" "$nm"
}

# The C host on the simulator: exit status 0, the framebuffer reached (only the simulator
# has one here), and the library's own heap no more than the dialog and the bitmap.
run_c_host() {  # arch, stage, multiarch, cc, emulator...
  local arch=$1 stage=$2 multiarch=$3 cc=$4; shift 4
  local simulator="$root/build/package-$arch/sim/libdevsim_preload.so"
  local log="$root/build/examples-$arch-run.log"
  expect_file "$simulator"
  "$root/scripts/library_heap.sh" "$cc" "$stage/usr/lib/$multiarch" "$simulator" \
    "$root/build/examples-$arch-package/c_host" "$@" >"$log" 2>&1 ||
    { cat "$log"; fail "c_host ($arch) failed under the simulator"; }
  ! grep -q "Error opening /dev/fb0" "$log" || { cat "$log"; fail "c_host ($arch) ran without the simulator"; }
  # The dialog and the 1056-byte shadow bitmap at the peak; tavlo_deinit gives the bitmap
  # back and the dialog stays for the life of the process.
  local heap peak live
  heap=$(grep "^library heap:" "$log") || fail "c_host ($arch): no heap count"
  echo "$arch $heap"
  peak=$(sed -nE 's/.*peak ([0-9]+) in 2 blocks, .*/\1/p' <<<"$heap")
  live=$(sed -nE 's/.*live at exit ([0-9]+) in 1 blocks$/\1/p' <<<"$heap")
  [ -n "$peak" ] && [ -n "$live" ] && [ $((peak - live)) -eq 1056 ] ||
    fail "c_host ($arch): the library's heap is not the dialog and the shadow bitmap"
}

# The runtime package holds the shared object and its SONAME link; the -dev package
# the rest, and depends on the exact runtime version.
check_debian_packages() {  # arch, debian arch, multiarch
  local arch=$1 debian=$2 multiarch=$3
  local dir="$root/build/package-$arch"
  rm -f "$dir"/*.deb
  (cd "$dir" && cpack -G DEB >"$dir.cpack.log" 2>&1) || { cat "$dir.cpack.log"; return 1; }
  local runtime="$dir/libtavlo${major}_${version}_${debian}.deb"
  local development="$dir/libtavlo-dev_${version}_${debian}.deb"
  expect_file "$runtime"
  expect_file "$development"
  dpkg-deb --contents "$runtime" >"$dir/runtime.contents"
  dpkg-deb --contents "$development" >"$dir/development.contents"
  local lib="./usr/lib/$multiarch"
  expect_text "$dir/runtime.contents" "$lib/libtavlo.so.$version"
  expect_text "$dir/runtime.contents" "$lib/libtavlo.so.$major -> libtavlo.so.$version"
  ! grep -qE "tavlo\.h|\.pc$|cmake|libtavlo\.so -> |/doc/tavlo/html" "$dir/runtime.contents" ||
    fail "the runtime package holds development files"
  for path in ./usr/include/tavlo.h "$lib/libtavlo.so -> libtavlo.so.$major" \
              "$lib/pkgconfig/tavlo.pc" "$lib/cmake/tavlo/tavloConfig.cmake" \
              "$lib/cmake/tavlo/tavloConfigVersion.cmake" "$lib/cmake/tavlo/tavloTargets.cmake" \
              ./usr/share/doc/tavlo/html/index.html ./usr/share/doc/tavlo/html/classCTavlo.html; do
    expect_text "$dir/development.contents" "$path"
  done
  ! grep -qF "libtavlo.so.$version" "$dir/development.contents" ||
    fail "the -dev package holds the shared object"
  [ "$(dpkg-deb --field "$runtime" Architecture)" = "$debian" ] || fail "runtime package is not $debian"
  [ "$(dpkg-deb --field "$runtime" Version)" = "$version" ] || fail "runtime package is not $version"
  dpkg-deb --field "$runtime" Depends | grep -q "libc6" || fail "runtime package does not depend on libc6"
  dpkg-deb --field "$development" Depends | grep -qF "libtavlo$major (= $version)" ||
    fail "-dev package does not depend on libtavlo$major (= $version)"
  dpkg-deb --info "$runtime" shlibs | grep -qF "libtavlo $major libtavlo$major (>= $version)" ||
    fail "runtime package has no shlibs entry"
  echo "packages: $(basename "$runtime") $(basename "$development")"
}

# The armhf package names its dependencies itself: they must cover what the library needs.
check_armhf_dependencies() {
  local library="$root/build/package-armhf/libtavlo.so.$version"
  local needed
  needed=$(arm-linux-gnueabihf-readelf -d "$library" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p' | sort | xargs)
  [ "$needed" = "libc.so.6 libgcc_s.so.1" ] || fail "armhf library needs '$needed'; adjust TAVLO_DEB_DEPENDS"
  local glibc
  glibc=$(arm-linux-gnueabihf-readelf -V "$library" | grep -oE 'GLIBC_[0-9.]+' | sort -uV | tail -1)
  [ "$(printf '%s\n' "$glibc" GLIBC_2.34 | sort -V | tail -1)" = GLIBC_2.34 ] ||
    fail "armhf library needs $glibc, above the declared libc6 (>= 2.34)"
}

# What goes onto the board: the stripped shared object from the runtime package.
report_board_size() {
  local unpacked="$root/build/package-armhf/runtime-unpacked"
  rm -rf "$unpacked"
  dpkg-deb -x "$root/build/package-armhf/libtavlo${major}_${version}_armhf.deb" "$unpacked"
  local library="$unpacked/usr/lib/arm-linux-gnueabihf/libtavlo.so.$version"
  echo "stripped armhf library: $(stat -c %s "$library") bytes on disk"
  arm-linux-gnueabihf-size "$library"
}

host_multiarch=$(gcc -print-multiarch)
host_debian=$(dpkg --print-architecture)
armhf_toolchain="$root/cmake/armhf.cmake"

echo "--- package: host ($host_multiarch)"
build_library host
rm -rf "$root/build/stage-host"
DESTDIR="$root/build/stage-host" cmake --install "$root/build/package-host" >/dev/null
check_staged_tree "$root/build/stage-host" "$host_multiarch"
build_examples host "$root/build/stage-host" "$host_multiarch" "x86-64|ELF 64-bit" readelf nm gcc \
  -DCMAKE_PREFIX_PATH="$root/build/stage-host/usr"
run_c_host host "$root/build/stage-host" "$host_multiarch" gcc
check_debian_packages host "$host_debian" "$host_multiarch"

echo "--- package: armhf"
# Debian's multiarch folder, as on the host; a board's own root file system may take lib.
build_library armhf -DCMAKE_TOOLCHAIN_FILE="$armhf_toolchain" \
  -DCMAKE_INSTALL_LIBDIR=lib/arm-linux-gnueabihf
rm -rf "$root/build/stage-armhf"
DESTDIR="$root/build/stage-armhf" cmake --install "$root/build/package-armhf" >/dev/null
check_staged_tree "$root/build/stage-armhf" arm-linux-gnueabihf
build_examples armhf "$root/build/stage-armhf" arm-linux-gnueabihf "ELF 32-bit LSB .*ARM.*EABI5" \
  arm-linux-gnueabihf-readelf arm-linux-gnueabihf-nm arm-linux-gnueabihf-gcc \
  -DCMAKE_TOOLCHAIN_FILE="$armhf_toolchain" -DCMAKE_FIND_ROOT_PATH="$root/build/stage-armhf"
run_c_host armhf "$root/build/stage-armhf" arm-linux-gnueabihf arm-linux-gnueabihf-gcc \
  qemu-arm -L /usr/arm-linux-gnueabihf
check_armhf_dependencies
check_debian_packages armhf armhf arm-linux-gnueabihf
report_board_size
echo "--- package: passed"
