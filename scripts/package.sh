#!/usr/bin/env bash
# The library as a firmware project receives it, for the host and for the board (armhf):
#  1. cmake --install into a staging folder (DESTDIR, prefix /usr) and a look at the tree,
#     the API reference and the tools included;
#  2. the example hosts built against that staging folder through find_package(tavlo)
#     and through pkg-config, and with a plain compiler line from pkg-config;
#  3. the C host run under the device simulator (armhf under qemu-arm), with the heap
#     that the library takes counted;
#  4. from the staging folder, the installed tavlo-sim and tavlo-shot, and a host project
#     of its own (tests/package/outside_host) built and its scenario run by ctest with the
#     commands of docs/ci.md, "Your project's CI"; again with the staging folder copied
#     under /tmp;
#  5. the Debian packages built with CPack and checked with dpkg-deb, then unpacked into
#     a scratch root and step 4 again from there.
# Usage: scripts/package.sh [jobs]   (scripts/test.sh package runs it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${1:-$(nproc)}
version=$(sed -nE 's/^project\(tavlo VERSION ([0-9.]+).*/\1/p' "$root/CMakeLists.txt")
major=${version%%.*}

fail() { echo "FAIL: $*" >&2; exit 1; }
expect_file() { [ -e "$1" ] || fail "missing: ${1#"$root"/}"; }
expect_text() { grep -qF -- "$2" "$1" || fail "${1#"$root"/} lacks '$2'"; }

build_library() {  # arch, targets, cmake options...
  local arch=$1 targets=$2; shift 2
  local dir="$root/build/package-$arch"
  # Only what is installed and the preloadable simulator are built; installing builds
  # nothing.
  cmake -S "$root" -B "$dir" -DTAVLO_WERROR=ON -DCMAKE_INSTALL_PREFIX=/usr \
    -DTAVLO_BUILD_DOCS=ON -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON "$@" \
    >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  # shellcheck disable=SC2086  # the targets are separate words
  cmake --build "$dir" -j "$jobs" --target tavlo devsim_preload docs $targets
}

# The API reference is made again when its folder has gone.
check_docs_rebuild() {  # build folder
  rm -rf "$1/docs/html"
  cmake --build "$1" --target docs >/dev/null
  expect_file "$1/docs/html/index.html"
}

# The fenced block that follows the line "<!-- tested: NAME -->" in docs/ci.md.
readme_block() {
  awk -v marker="<!-- tested: $1 -->" '
    $0 == marker { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$root/docs/ci.md"
}

# tavlo.pc names its prefix from its own place: the staging folder moved elsewhere, it
# gives the header and the library where they now are.
check_moved_pc() {  # stage, multiarch
  local moved="$1-moved" flags word
  rm -rf "$moved"
  cp -a "$1" "$moved"
  flags=$(PKG_CONFIG_LIBDIR="$moved/usr/lib/$2/pkgconfig" pkg-config --cflags --libs tavlo)
  for word in $flags; do
    case "$word" in
      -I*) expect_file "${word#-I}/tavlo.h" ;;
      -L*) expect_file "${word#-L}/libtavlo.so" ;;
    esac
  done
  grep -qF -- "-I$moved/" <<<"$flags" || fail "tavlo.pc after a move: $flags"
  rm -rf "$moved"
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
  check_moved_pc "$stage" "$2"
  expect_file "$libdir/cmake/tavlo/tavloConfig.cmake"
  expect_text "$libdir/cmake/tavlo/tavloConfigVersion.cmake" "\"$version\""
  expect_text "$stage/usr/include/tavlo.h" "#define TAVLO_VERSION \"$version\""
  expect_text "$stage/usr/share/doc/tavlo/html/index.html" "Tavlo"
  expect_file "$stage/usr/share/doc/tavlo/html/classCTavlo.html"
  expect_file "$libdir/cmake/tavlo/tavloScenarioTest.cmake"
  expect_file "$stage/usr/bin/tavlo-shot"
  expect_text "$libdir/cmake/tavlo/tavloToolsTargets.cmake" "tavlo::tavlo-shot"
}

# tavlo-sim with its simulator and the example host in the library's folder, and both
# programs finding the library from where they lie.
check_staged_tools() {  # stage, multiarch
  local stage=$1 libdir=$1/usr/lib/$2 program
  expect_file "$stage/usr/bin/tavlo-sim"
  expect_file "$libdir/tavlo/libtavlo-devsim.so"
  expect_file "$libdir/tavlo/upgrade_host"
  expect_text "$libdir/cmake/tavlo/tavloToolsTargets.cmake" "tavlo::tavlo-sim"
  for program in tavlo-sim tavlo-shot; do
    readelf -d "$stage/usr/bin/$program" | grep -qF "[\$ORIGIN/../lib/$2]" ||
      fail "$program has no run path to the library beside it"
  done
}

# tests/package/outside_host, whose CMakeLists.txt is that of docs/ci.md, copied into FOLDER.
copy_outside_host() {  # folder
  rm -rf "$1"
  cp -r "$root/tests/package/outside_host" "$1"
  readme_block outside-host-cmake | diff - "$1/CMakeLists.txt" >/dev/null ||
    fail "the CMakeLists.txt of docs/ci.md after <!-- tested: outside-host-cmake --> is not tests/package/outside_host's"
}

# The outside host as a developer breaks it: a version text too long for the notice's
# line. Every step still passes; OPTIONS --lint=error fails the test on the cut text.
check_outside_lint() {  # prefix
  local project="$root/build/outside-host-lint" log="$root/build/outside-host-lint.log"
  copy_outside_host "$project"
  sed -i 's/ARGS "Firmware 4.2"/ARGS "Firmware 4.2 for the north building, east wing"/' \
    "$project/CMakeLists.txt"
  cmake -S "$project" -B "$project/build" -DCMAKE_PREFIX_PATH="$1" >"$log" 2>&1 &&
    cmake --build "$project/build" >>"$log" 2>&1 || { cat "$log"; fail "lint: the build failed"; }
  ! ctest --test-dir "$project/build" --output-on-failure >>"$log" 2>&1 ||
    { cat "$log"; fail "lint: a cut text passed OPTIONS --lint=error"; }
  expect_text "$log" "Firmware 4.2 for the north"
  expect_text "$log" "0% tests passed, 1 tests failed out of 1"
  grep -qiE "cut" "$log" || { cat "$log"; fail "lint: no cut text reported"; }
  echo "lint: a cut text fails the outside host's test"
}

# The outside host built for the board (armhf, against STAGE) by the same CMakeLists.txt:
# ctest runs the board's program under the build machine's tavlo-sim (found on PATH) and
# qemu-arm; without a tavlo-sim the configure still passes and the test is skipped.
check_outside_board() {  # host prefix, board stage
  local project="$root/build/outside-host-board" log="$root/build/outside-host-board.log"
  local cross=(-DCMAKE_TOOLCHAIN_FILE="$armhf_toolchain" -DCMAKE_FIND_ROOT_PATH="$2")
  copy_outside_host "$project"
  (cd "$project" && PATH="$1/bin:$PATH" && cmake -S . -B build "${cross[@]}" &&
     cmake --build build && ctest --test-dir build --output-on-failure) >"$log" 2>&1 ||
    { cat "$log"; fail "board: the outside host's scenario failed"; }
  file -b "$project/build/my_upgrade_program" | grep -q "ARM" || fail "board: not built for ARM"
  expect_text "$log" "100% tests passed, 0 tests failed out of 1"
  expect_text "$project/build/login.xml" 'failures="0" errors="0"'
  local bare=/usr/bin:/bin
  log="$root/build/outside-host-board-bare.log"
  ! PATH=$bare command -v tavlo-sim >/dev/null || fail "board: a tavlo-sim in $bare"
  (cd "$project" && rm -rf build && PATH=$bare && cmake -S . -B build "${cross[@]}" &&
     cmake --build build && ctest --test-dir build --output-on-failure -V) >"$log" 2>&1 ||
    { cat "$log"; fail "board: without tavlo-sim the configure or ctest failed"; }
  expect_text "$log" "no tavlo-sim of the build machine"
  grep -qE "login .*Skipped" "$log" || { cat "$log"; fail "board: the test was not skipped"; }
  echo "board: the outside host's board build by ctest under tavlo-sim, skipped without it"
}

# What a firmware team does with an install in PREFIX: tavlo-sim's version, the demo,
# tavlo-shot's usage, and its own host project (tests/package/outside_host, copied out of
# this tree) built with the commands of docs/ci.md, which run its scenario with ctest.
run_from_prefix() {  # prefix, name of the run
  local prefix=$1 name=$2
  local project="$root/build/outside-host-$name" log="$root/build/outside-host-$name.log"
  [ "$("$prefix/bin/tavlo-sim" --version)" = "tavlo-sim $version" ] ||
    fail "$name: tavlo-sim --version is not $version"
  "$prefix/bin/tavlo-sim" --ascii </dev/null >"$log" 2>&1 || { cat "$log"; fail "$name: the demo failed"; }
  expect_text "$log" 'form: confirmed, user "admin"'
  "$prefix/bin/tavlo-shot" --help | grep -q "^usage: tavlo-shot" || fail "$name: tavlo-shot --help"
  grep -q "^\.TH TAVLO-SIM 1 .*tavlo-sim $version" "$prefix/share/man/man1/tavlo-sim.1" ||
    fail "$name: no manual page tavlo-sim(1) of $version"
  copy_outside_host "$project"
  readme_block ci-commands >"$project/ci.sh"
  [ -s "$project/ci.sh" ] || fail "docs/ci.md has no block after <!-- tested: ci-commands -->"
  (cd "$project" && TAVLO_PREFIX=$prefix bash -euo pipefail ci.sh) >"$log" 2>&1 ||
    { cat "$log"; fail "$name: the outside host's scenario failed"; }
  grep -qF "tavlo_DIR:PATH=$prefix/" "$project/build/CMakeCache.txt" ||
    fail "$name: the outside host did not find tavlo in $prefix"
  expect_text "$log" "100% tests passed, 0 tests failed out of 1"
  expect_text "$project/build/login.xml" 'failures="0" errors="0"'
  echo "$name: tavlo-sim $version, tavlo-shot --help and the outside host's scenario by ctest"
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
    check_host_program "$dir/form_host" "$pattern" "$readelf" "$nm"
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

# The build machine's tools package: both programs, the simulator and the example host,
# the programs' CMake targets; dpkg-shlibdeps' dependencies and ours. Unpacked into a
# scratch root with the library's packages, they work from there.
check_tools_package() {  # debian arch, multiarch
  local debian=$1 multiarch=$2
  local dir="$root/build/package-host" lib="./usr/lib/$2"
  local tools="$dir/tavlo-tools_${version}_${debian}.deb"
  expect_file "$tools"
  dpkg-deb --contents "$tools" >"$dir/tools.contents"
  for path in ./usr/bin/tavlo-sim ./usr/bin/tavlo-shot "$lib/tavlo/libtavlo-devsim.so" \
              "$lib/tavlo/upgrade_host" "$lib/cmake/tavlo/tavloToolsTargets.cmake" \
              ./usr/share/man/man1/tavlo-sim.1; do
    expect_text "$dir/tools.contents" "$path"
  done
  ! grep -qF "arm-linux-gnueabihf" "$dir/tools.contents" || fail "tavlo-tools holds the board's simulator"
  local board_sim="$dir/tavlo-board-sim_${version}_${debian}.deb"
  expect_file "$board_sim"
  dpkg-deb --contents "$board_sim" >"$dir/board-sim.contents"
  expect_text "$dir/board-sim.contents" "$lib/tavlo/arm-linux-gnueabihf/libtavlo-devsim.so"
  dpkg-deb --field "$board_sim" Depends | grep -qF "qemu-user" ||
    fail "tavlo-board-sim does not depend on qemu-user"
  ! grep -qE "libtavlo\.so|tavlo\.h" "$dir/tools.contents" || fail "tavlo-tools holds the library's files"
  local depends
  depends=$(dpkg-deb --field "$tools" Depends)
  for package in "libtavlo$major (= $version)" bubblewrap libc6 libelf1 libpng16-16 libre2 libyaml-cpp; do
    grep -qF "$package" <<<"$depends" || fail "tavlo-tools does not depend on $package: $depends"
  done
  echo "tavlo-tools depends on: $depends"
  local scratch="$root/build/debroot-host" deb
  rm -rf "$scratch"
  for deb in "$dir/libtavlo${major}_${version}_${debian}.deb" \
             "$dir/libtavlo-dev_${version}_${debian}.deb" "$tools" "$board_sim"; do
    dpkg-deb -x "$deb" "$scratch"
  done
  run_from_prefix "$scratch/usr" debs
}

# The board's tools package: tavlo-shot alone, with what it needs on the board.
check_shot_package() {
  local dir="$root/build/package-armhf"
  local shot="$dir/tavlo-shot_${version}_armhf.deb"
  expect_file "$shot"
  dpkg-deb --contents "$shot" >"$dir/shot.contents"
  expect_text "$dir/shot.contents" ./usr/bin/tavlo-shot
  ! grep -qE "tavlo-sim|libtavlo\.so" "$dir/shot.contents" || fail "tavlo-shot (armhf) holds more than tavlo-shot"
  local depends needed library
  depends=$(dpkg-deb --field "$shot" Depends)
  grep -qF "libtavlo$major (= $version)" <<<"$depends" || fail "tavlo-shot does not depend on libtavlo$major"
  needed=$(arm-linux-gnueabihf-readelf -d "$dir/tools/tavlo-shot" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p')
  for library in $needed; do
    case "$library" in
      libc.so.6) grep -qF libc6 <<<"$depends" ;;
      libgcc_s.so.1) grep -qF libgcc-s1 <<<"$depends" ;;
      "libtavlo.so.$major") true ;;
      *) false ;;
    esac || fail "tavlo-shot (armhf) needs $library, which its Depends ($depends) lacks"
  done
  local scratch="$dir/debroot"
  rm -rf "$scratch"
  dpkg-deb -x "$dir/libtavlo${major}_${version}_armhf.deb" "$scratch"
  dpkg-deb -x "$shot" "$scratch"
  qemu-arm -L /usr/arm-linux-gnueabihf "$scratch/usr/bin/tavlo-shot" --help | grep -q "^usage: tavlo-shot" ||
    fail "the unpacked armhf tavlo-shot does not run"
  echo "tavlo-shot (armhf) depends on: $depends"
}

# The armhf package names its dependencies itself: they must cover what the library needs.
check_armhf_dependencies() {
  local library="$root/build/package-armhf/libtavlo.so.$version"
  local needed
  needed=$(arm-linux-gnueabihf-readelf -d "$library" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]/\1/p' | sort | xargs)
  # The dynamic loader comes with libc6: a library with thread-local state names it.
  needed=$(xargs -n1 <<<"$needed" | grep -vx 'ld-linux-armhf\.so\.3' | xargs)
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
build_library host "tavlo-sim tavlo-shot" -DTAVLO_BUILD_TOOLS=ON
check_docs_rebuild "$root/build/package-host"
rm -rf "$root/build/stage-host"
DESTDIR="$root/build/stage-host" cmake --install "$root/build/package-host" >/dev/null
check_staged_tree "$root/build/stage-host" "$host_multiarch"
check_staged_tools "$root/build/stage-host" "$host_multiarch"
run_from_prefix "$root/build/stage-host/usr" staged
# The same install with its prefix under /tmp, which the run's sandbox shows as it is.
tmp_prefix=$(mktemp -d /tmp/tavlo-prefix.XXXXXX)
cp -a "$root/build/stage-host/usr" "$tmp_prefix/usr"
run_from_prefix "$tmp_prefix/usr" tmp-prefix
rm -rf "$tmp_prefix"
check_outside_lint "$root/build/stage-host/usr"
build_examples host "$root/build/stage-host" "$host_multiarch" "x86-64|ELF 64-bit" readelf nm gcc \
  -DCMAKE_PREFIX_PATH="$root/build/stage-host/usr"
run_c_host host "$root/build/stage-host" "$host_multiarch" gcc
check_debian_packages host "$host_debian" "$host_multiarch"
check_tools_package "$host_debian" "$host_multiarch"

echo "--- package: armhf"
# Debian's multiarch folder, as on the host; a board's own root file system may take lib.
build_library armhf tavlo-shot -DCMAKE_TOOLCHAIN_FILE="$armhf_toolchain" \
  -DCMAKE_INSTALL_LIBDIR=lib/arm-linux-gnueabihf -DTAVLO_BUILD_TOOLS=OFF
rm -rf "$root/build/stage-armhf"
DESTDIR="$root/build/stage-armhf" cmake --install "$root/build/package-armhf" >/dev/null
check_staged_tree "$root/build/stage-armhf" arm-linux-gnueabihf
build_examples armhf "$root/build/stage-armhf" arm-linux-gnueabihf "ELF 32-bit LSB .*ARM.*EABI5" \
  arm-linux-gnueabihf-readelf arm-linux-gnueabihf-nm arm-linux-gnueabihf-gcc \
  -DCMAKE_TOOLCHAIN_FILE="$armhf_toolchain" -DCMAKE_FIND_ROOT_PATH="$root/build/stage-armhf"
run_c_host armhf "$root/build/stage-armhf" arm-linux-gnueabihf arm-linux-gnueabihf-gcc \
  qemu-arm -L /usr/arm-linux-gnueabihf
check_outside_board "$root/build/stage-host/usr" "$root/build/stage-armhf"
check_armhf_dependencies
check_debian_packages armhf armhf arm-linux-gnueabihf
check_shot_package
report_board_size
echo "--- package: passed"
