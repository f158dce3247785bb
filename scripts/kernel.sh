#!/usr/bin/env bash
# The library on a real Linux kernel: Debian's own kernel package booted under
# qemu-system-x86_64 (software emulation), with the kernel's own framebuffer, PS/2 and USB
# keyboard, USB mouse and evdev drivers. The keys and the hot-plugs come from QEMU's QMP.
#     scripts/kernel.sh              every scenario: PASS/FAIL lines, non-zero on a failure
#     scripts/kernel.sh NAME...      only those scenarios (tests/kernel/drive.py --list)
#     scripts/kernel.sh --fb bochs   one framebuffer driver only (vesa, bochs; both by default)
#     TAVLO_KERNEL_SOURCE=DIR scripts/kernel.sh   the library of another checkout (an older
#                                    commit's, to see a fault before its mend)
# A manual check, in no suite of scripts/test.sh and not in CI: it downloads the kernel
# package (about 70 MB) and takes a few minutes. Everything goes into build/kernel/.
# docs/kernel.md says what it checks and what it found.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
out=$repo/build/kernel
mkdir -p "$out"

scripts/deps.sh kernel

# Debian's kernel: the versioned package that linux-image-amd64 names, unpacked.
package=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-/ {print $2; exit}')
[ -n "$package" ] || { echo "kernel.sh: apt-cache names no linux-image-amd64 (apt-get update?)" >&2; exit 1; }
if ! ls "$out/$package"_*.deb >/dev/null 2>&1; then
  (cd "$out" && apt-get download "$package" 2>&1 | grep -v '^W: Download is performed unsandboxed')
fi
deb=$(ls "$out/$package"_*.deb | head -1)
rm -rf "$out/kernel-root" && mkdir -p "$out/kernel-root"
dpkg-deb -x "$deb" "$out/kernel-root"
vmlinuz=$(ls "$out"/kernel-root/boot/vmlinuz-*)
modules=$(ls -d "$out"/kernel-root/lib/modules/*)

# The library, tavlo-shot (the screen read back from /dev/fb0) and the C example host.
source=${TAVLO_KERNEL_SOURCE:-$repo}
rm -rf "$out/lib"  # built anew: its source may be another checkout's
cmake -S "$source" -B "$out/lib" -DTAVLO_BUILD_TESTS=OFF -DTAVLO_BUILD_TOOLS=OFF -DTAVLO_BUILD_DOCS=OFF \
  -DTAVLO_BUILD_BENCH=OFF -DTAVLO_BUILD_PRELOAD=OFF >/dev/null
cmake --build "$out/lib" -j "${TAVLO_JOBS:-6}" >/dev/null
cc -O2 -Wall -I"$source/include" "$source/examples/form_host.c" -L"$out/lib" -ltavlo -o "$out/form_host"

# The initramfs: busybox, the programs with every library they load, and the modules.
root=$out/initramfs
rm -rf "$root" && mkdir -p "$root"/{bin,dev,etc,proc,sys,tmp,lib/modules,opt/tavlo/bin,opt/tavlo/lib}
cp /bin/busybox "$root/bin/busybox"
install -m 755 tests/kernel/init "$root/init"
printf 'root:x:0:0:root:/:/bin/sh\nuser:x:1000:1000:user:/tmp:/bin/sh\n' >"$root/etc/passwd"
printf 'root:x:0:\nuser:x:1000:\n' >"$root/etc/group"
cp "$out/form_host" "$out/lib/tools/tavlo-shot" "$root/opt/tavlo/bin/"
cp -P "$out"/lib/libtavlo.so* "$root/opt/tavlo/lib/"
for program in "$out/form_host" "$out/lib/tools/tavlo-shot"; do
  LD_LIBRARY_PATH=$out/lib ldd "$program" | grep -o '/[^ ]*' | grep -v "^$out" |
    while read -r library; do
      mkdir -p "$root$(dirname "$library")"
      cp -L "$library" "$root$library"
    done
done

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

python3 tests/kernel/drive.py --kernel "$vmlinuz" --initrd "$out/initramfs.cpio.gz" \
  --log "$out/serial.log" "$@"
