#!/usr/bin/env bash
# The library on a real Linux kernel: Debian's own kernel package booted under
# qemu-system-x86_64 (software emulation), with the kernel's own framebuffer, PS/2 and USB
# keyboard, USB mouse and evdev drivers. The keys and the hot-plugs come from QEMU's QMP.
#     scripts/kernel.sh              every scenario: PASS/FAIL lines, non-zero on a failure
#     scripts/kernel.sh NAME...      only those scenarios (tests/kernel/drive.py --list)
#     scripts/kernel.sh --fb bochs   one framebuffer driver only (vesa, bochs; both by default)
#     TAVLO_KERNEL_ARCH=armhf scripts/kernel.sh   the board's architecture, 32-bit ARM
#     TAVLO_KERNEL_SOURCE=DIR scripts/kernel.sh   the library of another checkout (an older
#                                    commit's, to see a fault before its mend)
# A manual check, in no suite of scripts/test.sh and not in CI: it downloads the kernel
# package (about 70 MB) and takes a few minutes. Everything goes into build/kernel/ARCH/.
# docs/kernel.md says what it checks and what it found.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
# The guest's architecture: amd64 (a PC) or armhf (32-bit ARM, the board's, on QEMU's
# virt machine), from TAVLO_KERNEL_ARCH.
arch=${TAVLO_KERNEL_ARCH:-amd64}
case "$arch" in
  amd64) flavour=amd64 deps=kernel ;;
  armhf) flavour=armmp deps="kernel kernel-armhf" ;;
  *) echo "kernel.sh: TAVLO_KERNEL_ARCH is amd64 or armhf, not $arch" >&2; exit 2 ;;
esac
out=$repo/build/kernel/$arch
mkdir -p "$out"

# shellcheck disable=SC2086  # one or two suites
scripts/deps.sh $deps

# Debian's packages of the guest's architecture: for armhf through an apt state of its own
# in the build folder, so that this machine's package lists and architectures stay as
# they are.
apt_options=()
if [ "$arch" = armhf ]; then
  state=$out/apt
  mkdir -p "$state/lists/partial" "$state/archives/partial" && touch "$state/status"
  apt_options=(-o "Dir::State=$state" -o "Dir::State::status=$state/status"
               -o "Dir::Cache=$state" -o APT::Architecture=armhf -o APT::Architectures::=armhf)
  apt-get "${apt_options[@]}" update -qq
fi
download() {  # the package's .deb in $out, once
  if ! ls "$out/$1"_*.deb >/dev/null 2>&1; then
    (cd "$out" && apt-get "${apt_options[@]}" -qq download "$1" 2>&1 |
      grep -v '^W: Download is performed unsandboxed' >&2) || true
  fi
  ls "$out/$1"_*.deb | head -1
}

# Debian's kernel: the versioned package that linux-image-FLAVOUR names, unpacked.
package=$(apt-cache "${apt_options[@]}" depends "linux-image-$flavour" |
  awk '/Depends: linux-image-/ {print $2; exit}')
[ -n "$package" ] || { echo "kernel.sh: apt-cache names no linux-image-$flavour (apt-get update?)" >&2; exit 1; }
rm -rf "$out/kernel-root" && mkdir -p "$out/kernel-root"
dpkg-deb -x "$(download "$package")" "$out/kernel-root"
vmlinuz=$(ls "$out"/kernel-root/boot/vmlinuz-*)
modules=$(ls -d "$out"/kernel-root/lib/modules/*)

# The library, tavlo-shot (the screen read back from /dev/fb0) and the C example host,
# for the guest.
source=${TAVLO_KERNEL_SOURCE:-$repo}
cross=() cc=cc
if [ "$arch" = armhf ]; then
  cross=(-DCMAKE_TOOLCHAIN_FILE="$repo/cmake/armhf.cmake") cc=arm-linux-gnueabihf-gcc
fi
rm -rf "$out/lib"  # built anew: its source may be another checkout's
cmake -S "$source" -B "$out/lib" "${cross[@]}" -DTAVLO_BUILD_TESTS=OFF -DTAVLO_BUILD_TOOLS=OFF \
  -DTAVLO_BUILD_DOCS=OFF -DTAVLO_BUILD_BENCH=OFF -DTAVLO_BUILD_PRELOAD=OFF >/dev/null
cmake --build "$out/lib" -j "${TAVLO_JOBS:-6}" >/dev/null
"$cc" -O2 -Wall -I"$source/include" "$source/examples/form_host.c" -L"$out/lib" -ltavlo \
  -o "$out/form_host"

# The initramfs: busybox, the programs with every library they load, and the modules.
root=$out/initramfs
rm -rf "$root" && mkdir -p "$root"/{bin,dev,etc,proc,sys,tmp,lib/modules,opt/tavlo/bin,opt/tavlo/lib}
install -m 755 tests/kernel/init "$root/init"
printf 'root:x:0:0:root:/:/bin/sh\nuser:x:1000:1000:user:/tmp:/bin/sh\n' >"$root/etc/passwd"
printf 'root:x:0:\nuser:x:1000:\n' >"$root/etc/group"
cp "$out/form_host" "$out/lib/tools/tavlo-shot" "$root/opt/tavlo/bin/"
cp -P "$out"/lib/libtavlo.so* "$root/opt/tavlo/lib/"
programs=("$out/form_host" "$out/lib/tools/tavlo-shot" "$out/lib/libtavlo.so.2")
if [ "$arch" = amd64 ]; then
  cp /bin/busybox "$root/bin/busybox"
  for program in "${programs[@]}"; do
    LD_LIBRARY_PATH=$out/lib ldd "$program" | grep -o '/[^ ]*' | grep -v "^$out" |
      while read -r library; do
        mkdir -p "$root$(dirname "$library")"
        cp -L "$library" "$root$library"
      done
  done
else
  rm -rf "$out/busybox" && dpkg-deb -x "$(download busybox-static)" "$out/busybox"
  cp "$out/busybox/bin/busybox" "$root/bin/busybox"
  # The cross compiler's runtime: what the programs name, and what that names in turn.
  runtime=/usr/arm-linux-gnueabihf/lib
  needed() { arm-linux-gnueabihf-readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
  queue=("${programs[@]}")
  while [ ${#queue[@]} -gt 0 ]; do
    for library in $(needed "${queue[0]}"); do
      [ -e "$root/lib/$library" ] || [ -e "$out/lib/$library" ] && continue
      cp -L "$runtime/$library" "$root/lib/$library"
      queue+=("$root/lib/$library")
    done
    queue=("${queue[@]:1}")
  done
fi

# A module's file by its name: the kernel writes either '-' or '_' in the names it lists.
module_file() {
  local name=$1
  find "$modules" -name "$name.ko" -o -name "${name//_/-}.ko" -o -name "${name//-/_}.ko" | head -1
}
listed=()
add_module() {  # the module after the modules it depends on, into the list $2
  local name=$1 list=$2 file dependency
  for done_name in "${listed[@]+"${listed[@]}"}"; do [ "$done_name" = "$name" ] && return; done
  file=$(module_file "$name")
  [ -n "$file" ] || { echo "kernel.sh: no module $name in $package" >&2; exit 1; }
  for dependency in $(tr '\0' '\n' <"$file" | sed -n 's/^depends=//p' | tr ',' ' '); do
    add_module "$dependency" "$list"
  done
  listed+=("$name")
  cp "$file" "$root/lib/modules/"
  basename "$file" >>"$root/lib/modules/$list"
}
# evdev (/dev/input/eventN), the USB host controller, and USB keyboards and mice. The PS/2
# keyboard's driver is built into the kernel; the PS/2 mouse's (psmouse) is left out, so
# that the PS/2 keyboard alone is event0 after boot.
for module in evdev xhci-pci usbhid hid-generic; do add_module "$module" order; done
# The second framebuffer: QEMU's bochs display under its DRM driver, whose fbdev emulation
# gives /dev/fb0; loaded only on a boot that asks for it (tavlo.fb=bochs).
add_module bochs order.bochs

(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$out/initramfs.cpio.gz"

python3 tests/kernel/drive.py --arch "$arch" --kernel "$vmlinuz" \
  --initrd "$out/initramfs.cpio.gz" --log "$out/serial.log" "$@"
