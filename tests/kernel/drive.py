#!/usr/bin/env python3
"""Boots Debian's kernel under qemu-system-x86_64 and runs the library's scenarios on it.

The guest's shell on the serial line takes one command at a time; QMP sends the keys and
plugs and unplugs the USB devices. Each scenario prints PASS or FAIL lines; the exit status
is 1 when any failed. scripts/kernel.sh builds what this needs and calls it.
"""
import argparse
import json
import os
import queue
import re
import shlex
import socket
import subprocess
import sys
import tempfile
import threading
import time

# The keypad's keys as a PC keyboard gives their codes: the key whose evdev code is the
# keypad key's code (KEY_1 is 2, the keypad's digit 2). QEMU names PC keys by qcode.
KEYPAD_TO_PC_KEY = {
    "1": "esc", "2": "1", "3": "2", "4": "3", "5": "4", "6": "5", "7": "6", "8": "7",
    "9": "8", "0": "9", "*": "0", "#": "minus", "up": "equal", "down": "backspace",
    "left": "tab", "right": "q", "ok": "w", "delete": "e", "cancel": "d", "mode": "f",
}

# The form of examples/form_host.c, typed as the device's user types it: admin, then a
# PIN of four digits.
FORM_KEYS = "2 3 6 444 66 down mode 1234 ok".split()
FORM_CONFIRMED = 'form: confirmed, user "admin", password of 4 characters'
FORM_TITLE = "Service Login"
HOST = "/opt/tavlo/bin/form_host"
# The form's first key poll sleeps 500 ms after it starts the reader, and the reader keeps
# only the last key not yet collected: keys typed in that half second would overwrite
# one another (docs/kernel.md).
SETTLE_SECONDS = float(os.environ.get("TAVLO_KERNEL_SETTLE", "1"))

# Shell functions of the guest's: a condition awaited for at most 30 s of the guest's time.
GUEST_HELPERS = (
    "await() { i=0; while ! eval \"$1\" >/dev/null 2>&1; do i=$((i+1)); "
    "[ $i -ge 300 ] && return 1; sleep 0.1; done; }; "
    "node_name() { cat /sys/class/input/$1/device/name 2>/dev/null; }"
)


class Qmp:
    """QEMU's machine protocol: one command at a time, events kept aside."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX)
        for _ in range(100):
            try:
                self.sock.connect(path)
                break
            except OSError:
                time.sleep(0.05)
        self.file = self.sock.makefile("rw")
        self.events = []
        json.loads(self.file.readline())  # the greeting
        self.command("qmp_capabilities")

    def command(self, name, **arguments):
        self.file.write(json.dumps({"execute": name, "arguments": arguments}) + "\n")
        self.file.flush()
        while True:
            answer = json.loads(self.file.readline())
            if "event" in answer:
                self.events.append(answer)
            elif "error" in answer:
                raise RuntimeError(f"QMP {name}: {answer['error']['desc']}")
            else:
                return answer.get("return")

    def await_event(self, name, timeout=30):
        deadline = time.monotonic() + timeout
        self.sock.settimeout(timeout)
        try:
            while time.monotonic() < deadline:
                for event in self.events:
                    if event["event"] == name:
                        self.events.remove(event)
                        return event
                self.events.append(json.loads(self.file.readline()))
        finally:
            self.sock.settimeout(None)
        raise RuntimeError(f"QMP: no {name} event")


class Guest:
    """The booted kernel: its serial shell and QEMU's QMP."""

    # The machines: QEMU, its machine, and the kernel's console.
    MACHINES = {
        "amd64": (["qemu-system-x86_64", "-machine", "pc"], "ttyS0"),
        # QEMU's virt board: no PS/2 and no VGA, PCI for the USB controller and the display
        "armhf": (["qemu-system-arm", "-machine", "virt,highmem=off", "-cpu", "cortex-a15"],
                  "ttyAMA0"),
    }
    # The framebuffer drivers: the boot's QEMU display and the kernel's parameters.
    FRAMEBUFFERS = {
        # vga=0x317: VESA mode 1024 x 768, 16 bits a pixel, set up for vesafb at boot
        "vesa": (["-vga", "std"], "vga=0x317"),
        # QEMU's bochs display with no VGA, under the bochs DRM driver's fbdev emulation
        "bochs": (["-vga", "none", "-device", "bochs-display"], "tavlo.fb=bochs"),
    }

    def __init__(self, arch, kernel, initrd, log_path, framebuffer):
        self.directory = tempfile.mkdtemp(prefix="tavlo-kernel-")
        qmp_path = os.path.join(self.directory, "qmp")
        self.log = open(log_path, "w")
        self.lines = queue.Queue()
        self.started = time.monotonic()
        display, parameters = self.FRAMEBUFFERS[framebuffer]
        machine, console = self.MACHINES[arch]
        self.qemu = subprocess.Popen(
            [*machine, "-m", "512", "-nographic",
             "-monitor", "none", "-serial", "stdio", "-no-reboot",
             *display, "-device", "qemu-xhci,id=xhci",
             "-qmp", f"unix:{qmp_path},server=on,wait=off",
             "-kernel", kernel, "-initrd", initrd,
             "-append", f"console={console} {parameters} loglevel=3 panic=-1"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        threading.Thread(target=self._read_serial, daemon=True).start()
        self.qmp = Qmp(qmp_path)
        self.counter = 0
        self.plugged = set()  # the USB devices' QMP ids

    def _read_serial(self):
        for raw in self.qemu.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            self.log.write(line + "\n")
            self.log.flush()
            self.lines.put(line)
        self.lines.put(None)

    def await_line(self, pattern, timeout):
        deadline = time.monotonic() + timeout
        seen = []
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise RuntimeError(f"no line {pattern!r} from the guest in {timeout} s")
            try:
                line = self.lines.get(timeout=remaining)
            except queue.Empty:
                continue
            if line is None:
                raise RuntimeError("the guest stopped")
            match = re.search(pattern, line)
            if match:
                return match, seen
            seen.append(line)

    def boot(self, timeout=300):
        self.await_line(r"kernel-guest: ready", timeout)
        self.boot_seconds = time.monotonic() - self.started
        self.run(GUEST_HELPERS)

    def send(self, text):
        self.qemu.stdin.write(text.encode() + b"\n")
        self.qemu.stdin.flush()

    def run(self, command, timeout=120):
        """The command's status and its output lines."""
        self.counter += 1
        mark = f"@@{self.counter}"
        self.send(f"{command}; echo \"{mark}:$?@@\"")
        match, output = self.await_line(re.escape(mark) + r":(\d+)@@", timeout)
        return int(match.group(1)), output

    def output(self, command, timeout=120):
        return "\n".join(self.run(command, timeout)[1])

    def succeeds(self, command, timeout=120):
        return self.run(command, timeout)[0] == 0

    def press(self, keys, gap=0.25):
        """Keypad keys through the PC keyboard that has QEMU's keyboard input now."""
        for key in keys:
            for _ in range(len(key) if key.isdigit() else 1):
                pc_key = KEYPAD_TO_PC_KEY[key[0] if key.isdigit() else key]
                self.qmp.command("send-key", keys=[{"type": "qcode", "data": pc_key}],
                                 **{"hold-time": 50})
                time.sleep(gap)

    def click(self, buttons, gap=0.25):
        for button in buttons:
            for down in (True, False):
                self.qmp.command("input-send-event", events=[
                    {"type": "btn", "data": {"down": down, "button": button}}])
                time.sleep(0.05)
            time.sleep(gap)

    def stop(self):
        try:
            self.send("poweroff -f")
            self.qemu.wait(timeout=20)
        except (OSError, subprocess.TimeoutExpired):
            self.qemu.kill()
            self.qemu.wait()


class Results:
    def __init__(self):
        self.failed = 0
        self.passed = 0

    def check(self, ok, what, detail=""):
        print(f"{'PASS' if ok else 'FAIL'}: {what}" + (f" ({detail})" if detail and not ok else ""),
              flush=True)
        if ok:
            self.passed += 1
        else:
            self.failed += 1
        return ok


def start_form(guest, user=None):
    """The example host in the background, its output in /tmp/form.out and .err."""
    command = f"{HOST} >/tmp/form.out 2>/tmp/form.err"
    if user:
        command = f"su {user} -c {shlex.quote('LD_LIBRARY_PATH=/opt/tavlo/lib ' + command)}"
    guest.run(f"rm -f /tmp/form.out /tmp/form.err; {command} & form=$!")
    # The screen, and the keypad's reader with its device open: a key before is lost.
    shown = guest.succeeds(
        f"await 'tavlo-shot --texts | grep -q \"{FORM_TITLE}\"' && "
        "await 'ls -l /proc/$form/fd | grep -q /dev/input/event'", timeout=60)
    time.sleep(SETTLE_SECONDS)
    return shown


def form_still_waiting(guest):
    return guest.succeeds("kill -0 $form")


def finish_form(guest):
    """What the host printed, once it has ended (killed after 30 s)."""
    if not guest.succeeds("await '! kill -0 $form'"):
        guest.run("kill $form")
    guest.run("wait $form")
    return guest.output("cat /tmp/form.out"), guest.output("cat /tmp/form.err")


def print_log(log):
    """The host's log lines but the refresh shell's, each once."""
    seen = []
    for line in log.splitlines():
        if "/proc/glcd/refresh" not in line and line not in seen:
            seen.append(line)
    print("  host's log: " + "\n              ".join(seen))


def error_lines(log):
    # The board's LED device and panel refresh file are not there on a PC's kernel.
    expected = ("/dev/misc0", "/proc/glcd", "/proc/misc/hwver")
    return [line for line in log.splitlines()
            if (" error:" in line or " critical:" in line)
            and not any(word in line for word in expected)]


PANEL_BYTES = 1056  # the panel's pages, at the start of the framebuffer


def read_ppm(path):
    with open(path, "rb") as picture:
        data = picture.read()
    fields = data.split(maxsplit=4)  # P6, width, height, maximum, pixels
    assert fields[0] == b"P6" and fields[3] == b"255", "a P6 picture of 8-bit samples"
    return int(fields[1]), fields[4]


def panel_on_display(guest):
    """Whether the scanout that QEMU's display shows holds the bytes that the library
    wrote into /dev/fb0 (once the host has ended and the screen stands still): the first
    pixels of its top row, in the framebuffer's pixel format."""
    depth = int(guest.output("cat /sys/class/graphics/fb0/bits_per_pixel"))
    written = bytes.fromhex(guest.output(
        f"head -c {PANEL_BYTES} /dev/fb0 | hexdump -v -e '1/1 \"%02x\"'; echo").strip())
    picture = os.path.join(tempfile.mkdtemp(prefix="tavlo-kernel-"), "screen.ppm")
    guest.qmp.command("screendump", filename=picture)
    width, pixels = read_ppm(picture)
    size = depth // 8
    for index in range(len(written) // size):
        value = int.from_bytes(written[index * size:(index + 1) * size], "little")
        red, green, blue = pixels[index * 3:index * 3 + 3]
        if depth == 16:  # RGB 5:6:5 against the 8-bit samples
            expected = ((value >> 11) & 31, (value >> 5) & 63, value & 31)
            shown = (red >> 3, green >> 2, blue >> 3)
        else:  # XRGB 8:8:8:8
            expected = ((value >> 16) & 255, (value >> 8) & 255, value & 255)
            shown = (red, green, blue)
        if expected != shown:
            return False, f"pixel {index}: {expected} written, {shown} shown"
    ink = sum(1 for byte in written if byte)
    return len(written) == PANEL_BYTES and ink > 0, f"{len(written)} bytes, {ink} not 0"


def scenario_framebuffer(guest, results):
    """The kernel's own fbdev driver gives /dev/fb0."""
    drivers = guest.output("cat /proc/fb")
    geometry = guest.output("cat /sys/class/graphics/fb0/virtual_size "
                            "/sys/class/graphics/fb0/bits_per_pixel")
    results.check(guest.succeeds("test -c /dev/fb0"), f"/dev/fb0 from the kernel's driver",
                  drivers)
    print(f"  framebuffer: {drivers.strip()}, {' '.join(geometry.split())}")


def keyboard_on_event0(guest):
    """A PC's PS/2 keyboard is event0 from the boot on; a board with none gets a USB one."""
    if not guest.succeeds("test -e /dev/input/event0"):
        plug(guest, "usb-kbd", "kbd0")
        await_node(guest, "event0", "Keyboard")
    return guest.output("node_name event0")


def scenario_form(guest, results):
    """The form on the keyboard that is event0 (a PC's PS/2 one: atkbd), its screen read
    back from /dev/fb0."""
    keyboard = keyboard_on_event0(guest)
    print(f"  event0: {keyboard}")
    shown = start_form(guest)
    results.check(shown, "the form's screen read back from /dev/fb0 (tavlo-shot --texts)",
                  guest.output("tavlo-shot --texts"))
    print("  " + guest.output("tavlo-shot --texts").replace("\n", "\n  "))
    guest.press(FORM_KEYS[:-1])
    typed = guest.succeeds("await 'tavlo-shot --texts | grep -q \"admin\"'")
    texts = guest.output("tavlo-shot --texts")
    results.check(typed and "1234" not in texts,
                  "the typed user on /dev/fb0, the PIN's digits not", texts)
    guest.press(FORM_KEYS[-1:])
    out, err = finish_form(guest)
    results.check(out == FORM_CONFIRMED, f"the form confirmed by keys of the {keyboard}", out)
    errors = error_lines(err)
    results.check(not errors, "no error lines from the library on fbdev and evdev",
                  "; ".join(errors))
    shown, detail = panel_on_display(guest)
    results.check(shown, "the panel's bytes in /dev/fb0 are what QEMU's display shows", detail)
    print_log(err)


def scenario_read_only(guest, results):
    """A user who may only read the keypad's node (0444): the reader opens it read-only."""
    keyboard_on_event0(guest)
    guest.run("chmod 0444 /dev/input/event0; chmod 0666 /dev/fb0")
    readable = guest.succeeds("su user -c 'test -r /dev/input/event0 && ! test -w /dev/input/event0'")
    results.check(readable, "the keypad's node readable, not writable, for the user")
    shown = start_form(guest, user="user")
    results.check(shown, "the user's form on the screen")
    guest.press(FORM_KEYS)
    out, err = finish_form(guest)
    results.check(out == FORM_CONFIRMED, "the form confirmed through a read-only keypad",
                  f"{out}; {err}")
    print_log(err)
    guest.run("chmod 0660 /dev/input/event0 /dev/fb0")


def plug(guest, driver, name):
    guest.qmp.command("device_add", driver=driver, id=name, bus="xhci.0")
    guest.plugged.add(name)


def unplug(guest, name):
    guest.qmp.command("device_del", id=name)
    guest.qmp.await_event("DEVICE_DELETED")
    guest.plugged.discard(name)


def await_node(guest, node, word):
    return guest.succeeds(f"await 'node_name {node} | grep -q {word}'")


def scenario_hotplug(guest, results):
    """Unplug the USB keyboard (event0), plug a mouse (event0 now), the keyboard again
    (event1): the mouse's buttons reach no form, the keyboard is read again."""
    # The PS/2 keyboard, or the board's first USB one, leaves event0 to this USB keyboard.
    guest.run("echo -n serio0 >/sys/bus/serio/drivers/atkbd/unbind 2>/dev/null")
    if "kbd0" in guest.plugged:
        unplug(guest, "kbd0")
        guest.succeeds("await '! test -e /dev/input/event0'")
    plug(guest, "usb-kbd", "kbd")
    results.check(await_node(guest, "event0", "Keyboard"), "the USB keyboard is event0",
                  guest.output("node_name event0"))
    results.check(start_form(guest), "the form on the screen")
    guest.press(FORM_KEYS[:1])
    unplug(guest, "kbd")
    guest.succeeds("await '! test -e /dev/input/event0'")
    plug(guest, "usb-mouse", "mouse")
    results.check(await_node(guest, "event0", "Mouse"), "the USB mouse took event0",
                  guest.output("node_name event0"))
    guest.run("cat /dev/input/event0 >/tmp/mouse.raw & cat=$!")
    guest.click(["right", "left", "middle", "right"])
    guest.run("sleep 1; kill $cat")
    mouse_bytes = int(guest.output("wc -c </tmp/mouse.raw").strip() or 0)
    results.check(mouse_bytes > 0, "the clicks reached event0", f"{mouse_bytes} bytes")
    results.check(form_still_waiting(guest), "the mouse's buttons did not end the form",
                  guest.output("cat /tmp/form.out /tmp/form.err"))
    plug(guest, "usb-kbd", "kbd2")
    results.check(await_node(guest, "event1", "Keyboard"), "the keyboard came back as event1",
                  guest.output("node_name event1"))
    guest.succeeds("await 'ls -l /proc/$form/fd | grep -q /dev/input/event1'")
    guest.press(FORM_KEYS[1:])
    out, err = finish_form(guest)
    results.check(out == FORM_CONFIRMED, "the keyboard found again on event1 confirmed the form",
                  f"{out}; {err}")
    print_log(err)
    unplug(guest, "kbd2")
    guest.succeeds("await '! test -e /dev/input/event1'")


def scenario_mouse_as_keypad(guest, results):
    """A mouse is event0 when the form starts: its button codes (272 to 274) are no
    keypad keys, whose low 8 bits would be right, OK and delete."""
    if not guest.succeeds("node_name event0 | grep -q Mouse"):  # run on its own
        guest.run("echo -n serio0 >/sys/bus/serio/drivers/atkbd/unbind 2>/dev/null")
        if "kbd0" in guest.plugged:
            unplug(guest, "kbd0")
            guest.succeeds("await '! test -e /dev/input/event0'")
        plug(guest, "usb-mouse", "mouse")
    results.check(await_node(guest, "event0", "Mouse"), "the USB mouse is event0",
                  guest.output("node_name event0"))
    results.check(start_form(guest), "the form on the screen")
    guest.click(["right", "left", "middle", "right"])
    time.sleep(1)
    results.check(form_still_waiting(guest), "the mouse's buttons did not end the form",
                  guest.output("cat /tmp/form.out /tmp/form.err"))
    guest.run("kill $form")
    out, err = finish_form(guest)
    print_log(err)
    unplug(guest, "mouse")


SCENARIOS = {
    "framebuffer": scenario_framebuffer,
    "form": scenario_form,
    "read-only": scenario_read_only,
    "hotplug": scenario_hotplug,
    "mouse-keypad": scenario_mouse_as_keypad,
}


SCREEN_SCENARIOS = ("framebuffer", "form")


def run_boot(args, framebuffer, names, results):
    log = args.log.replace(".log", f".{framebuffer}.log")
    guest = Guest(args.arch, args.kernel, args.initrd, log, framebuffer)
    try:
        guest.boot()
        print(f"booted with the {framebuffer} framebuffer in {guest.boot_seconds:.1f} s "
              f"({guest.output('uname -r')}, serial log {log})")
        for name in names:
            print(f"== {name}", flush=True)
            started = time.monotonic()
            try:
                SCENARIOS[name](guest, results)
            except RuntimeError as error:
                results.check(False, f"{name} ran to its end", str(error))
            print(f"  {name}: {time.monotonic() - started:.1f} s")
    finally:
        guest.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kernel")
    parser.add_argument("--initrd")
    parser.add_argument("--log", default="serial.log", help="NAME.log: NAME.DRIVER.log each")
    parser.add_argument("--arch", default="amd64", choices=sorted(Guest.MACHINES))
    parser.add_argument("--fb", help="the framebuffers to boot with, in turn: vesa, bochs "
                        "(default: both on amd64, bochs on armhf, which has no VGA)")
    parser.add_argument("--list", action="store_true", help="the scenarios' names")
    parser.add_argument("scenarios", nargs="*", help="these only (in their own order)")
    args = parser.parse_args()
    if args.list:
        print("\n".join(SCENARIOS))
        return 0
    unknown = [name for name in args.scenarios if name not in SCENARIOS]
    if unknown:
        parser.error(f"no scenario {', '.join(unknown)}: {', '.join(SCENARIOS)}")
    chosen = [name for name in SCENARIOS if not args.scenarios or name in args.scenarios]

    results = Results()
    framebuffers = args.fb or ("vesa,bochs" if args.arch == "amd64" else "bochs")
    for index, framebuffer in enumerate(framebuffers.split(",")):
        # The input devices do not depend on the framebuffer: after the first boot, only
        # the scenarios that show the screen.
        names = [name for name in chosen if index == 0 or name in SCREEN_SCENARIOS]
        if names:
            run_boot(args, framebuffer, names, results)
    print(f"kernel: {results.passed} passed, {results.failed} failed")
    return 1 if results.failed else 0


if __name__ == "__main__":
    sys.exit(main())
