#!/usr/bin/env bash
# The size of the board's library and the heap the library takes, as docs/sizes.md gives
# them; the documentation links there instead of holding figures that drift.
#     scripts/sizes.sh            measure, and fail when docs/sizes.md says otherwise (CI)
#     scripts/sizes.sh --update   measure, and write docs/sizes.md
#     scripts/sizes.sh --print    measure, and print the page
# The figures come out the same on every run: fixed build types, SOURCE_DATE_EPOCH, the
# stripped library, and the heap counted by scripts/library_heap.c while the C example
# runs on the device simulator (under qemu-arm for the board).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${TAVLO_JOBS:-$(nproc)}  # builds in parallel; TAVLO_JOBS limits them on a shared machine
page="$root/docs/sizes.md"
mode=${1:-check}
case "$mode" in
  check | --update | --print) ;;
  *) echo "usage: scripts/sizes.sh [--update | --print]" >&2; exit 2 ;;
esac
# ShowVersion's date and time: fixed, although their length is the same on any day.
export SOURCE_DATE_EPOCH=0

fail() { echo "FAIL: $*" >&2; exit 1; }
number() { sed -E ':a; s/([0-9])([0-9]{3})($|,)/\1,\2\3/; ta' <<<"$1"; }  # 34472: 34,472

build() {  # dir, build type, targets (space separated), cmake options...
  local dir=$1 type=$2 targets=$3; shift 3
  mkdir -p "$root/build"
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DTAVLO_BUILD_TOOLS=OFF \
    -DTAVLO_BUILD_DOCS=OFF "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  # shellcheck disable=SC2086  # the targets are separate words
  cmake --build "$dir" -j "$jobs" --target $targets >"$dir.build.log" 2>&1 ||
    { tail -30 "$dir.build.log"; return 1; }
}

# The stripped library of a build: "file text data bss", in bytes.
stripped_sizes() {  # build dir
  local stripped="$1/libtavlo.stripped.so"
  arm-linux-gnueabihf-strip -o "$stripped" "$1/libtavlo.so"
  echo "$(stat -c %s "$stripped") $(arm-linux-gnueabihf-size "$stripped" | awk 'NR == 2 { print $1, $2, $3 }')"
}

symbol_size() {  # library, demangled name
  local hex
  hex=$(arm-linux-gnueabihf-nm -S -C "$1" | sed -nE 's/^[0-9a-f]+ ([0-9a-f]+) [A-Za-z] (.*)$/\2|\1/p' |
          awk -F'|' -v name="$2" '$1 == name { print $2 }')
  [ -n "$hex" ] || fail "no symbol $2 in $1"
  echo $((16#$hex))
}

section_size() {  # library, section
  local hex
  hex=$(arm-linux-gnueabihf-readelf -S -W "$1" | sed -E 's/^ *\[ *[0-9]+\] *//' |
          awk -v name="$2" '$1 == name { print $5 }')
  [ -n "$hex" ] || fail "no section $2 in $1"
  echo $((16#$hex))
}

# "peak bytes, peak blocks, bytes after tavlo_deinit, blocks after" of the C example.
heap_of() {  # build dir, cc, emulator...
  local dir=$1 cc=$2; shift 2
  "$cc" -std=c99 -Wall -Wextra -Werror -I"$root/include" "$root/examples/c_host.c" \
    -L"$dir" -ltavlo -o "$dir/c_host"
  local log="$dir/c_host.log"
  "$root/scripts/library_heap.sh" "$cc" "$dir" "$dir/sim/libdevsim_preload.so" "$dir/c_host" \
    "$@" >"$log" 2>&1 || { cat "$log"; fail "c_host failed under the simulator"; }
  ! grep -q "Error opening /dev/fb0" "$log" || fail "c_host ran without the simulator"
  sed -nE 's/^library heap: peak ([0-9]+) in ([0-9]+) blocks, live at exit ([0-9]+) in ([0-9]+) blocks$/\1 \2 \3 \4/p' \
    "$log" | grep . || fail "c_host: no heap count in $log"
}

toolchain="$root/cmake/armhf.cmake"
board="$root/build/sizes-armhf"
build "$board" RelWithDebInfo "tavlo devsim_preload" -DTAVLO_BUILD_TESTS=ON \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain"
build "$board-small" MinSizeRel tavlo -DTAVLO_BUILD_TESTS=OFF -DCMAKE_TOOLCHAIN_FILE="$toolchain"
build "$root/build/sizes-host" RelWithDebInfo "tavlo devsim_preload" -DTAVLO_BUILD_TESTS=ON

read -r file text data bss < <(stripped_sizes "$board")
read -r small_file small_text small_data small_bss < <(stripped_sizes "$board-small")
library="$board/libtavlo.so"
font=$(symbol_size "$library" "(anonymous namespace)::kFont")
tables=$(( $(symbol_size "$library" g_input_char_list) + $(symbol_size "$library" g_input_text) ))
picture=$(symbol_size "$library" g_image_upgrading)
code=$(section_size "$library" .text)
dynamic=$(( $(section_size "$library" .dynsym) + $(section_size "$library" .dynstr) +
            $(section_size "$library" .gnu.hash) ))
read -r board_peak board_peak_blocks board_live board_live_blocks < <(heap_of "$board" \
  arm-linux-gnueabihf-gcc qemu-arm -L /usr/arm-linux-gnueabihf)
read -r host_peak host_peak_blocks host_live host_live_blocks < <(heap_of "$root/build/sizes-host" gcc)

compiler=$(arm-linux-gnueabihf-g++ -dumpfullversion)
generated=$(cat <<EOF
# Sizes and memory

Written by \`scripts/sizes.sh --update\`; CI runs \`scripts/sizes.sh\`, which fails when
this page differs from what the tree builds. After a change that moves a figure, run
\`scripts/sizes.sh --update\` and commit the page with the change.

## The library on the board

The stripped armhf \`libtavlo.so.2\` (the file that goes onto the board), built with
\`cmake/armhf.cmake\` and Debian's \`arm-linux-gnueabihf-g++\` $compiler, measured with
\`arm-linux-gnueabihf-size\`.

| Build | File | text | data | bss |
|---|---:|---:|---:|---:|
| RelWithDebInfo (\`-O2\`, the default; what \`cpack\` packages) | $(number "$file") B | $(number "$text") B | $(number "$data") B | $(number "$bss") B |
| MinSizeRel (\`-Os\`) | $(number "$small_file") B | $(number "$small_text") B | $(number "$small_data") B | $(number "$small_bss") B |

Of the RelWithDebInfo text:

| Part | Bytes |
|---|---:|
| code (\`.text\`) | $(number "$code") |
| the font | $(number "$font") |
| the multi-tap tables (\`g_input_char_list\`, \`g_input_text\`) | $(number "$tables") |
| the progress picture (\`g_image_upgrading\`) | $(number "$picture") |
| the dynamic symbol tables (\`.dynsym\`, \`.dynstr\`, \`.gnu.hash\`) | $(number "$dynamic") |

## The heap at run time

Counted by \`scripts/library_heap.c\`, preloaded into \`examples/c_host.c\` on the device
simulator: every block allocated from code inside \`libtavlo.so\`. The package suite checks
on every run that the peak is the dialog and the shadow bitmap and that \`tavlo_deinit\`
gives the bitmap back.

| | armhf | x86-64 |
|---|---:|---:|
| The dialog (\`calloc\` in \`tavlo_init\`, never freed) | $(number "$board_live") B | $(number "$host_live") B |
| The shadow bitmap (\`lcd_init\` until \`tavlo_deinit\`) | $(number $((board_peak - board_live))) B | $(number $((host_peak - host_live))) B |
| Peak | $(number "$board_peak") B in $board_peak_blocks blocks | $(number "$host_peak") B in $host_peak_blocks blocks |
| After \`tavlo_deinit\` | $(number "$board_live") B in $board_live_blocks block | $(number "$host_live") B in $host_live_blocks block |

The C library also allocates on the library's behalf, and those blocks are not counted:
\`popen\`'s stream during the probe, given back at once; the reader thread's stack, which
glibc reserves by the stack limit (\`ulimit -s\`, commonly 8 MiB of address space) and of
which only the touched pages become memory; and the mapping of \`/dev/fb0\`, which is
device memory.
EOF
)

case "$mode" in
  --print) echo "$generated" ;;
  --update) echo "$generated" >"$page"; echo "docs/sizes.md written" ;;
  check)
    if ! diff -u "$page" <(echo "$generated") >&2; then
      fail "docs/sizes.md is not what the tree builds (above); run scripts/sizes.sh --update" \
        "and commit it"
    fi
    echo "docs/sizes.md matches the tree" ;;
esac
