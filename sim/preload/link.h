// The link between the processes of a host run under the preloaded simulator and the
// tavlo-sim front end: a UNIX seqpacket socket, so that every message arrives whole. It
// is a file in a folder of tavlo-sim's own (mode 0700), not an abstract name: those
// belong to a network namespace, and the run's sandbox has a network namespace of its
// own; the folder is bound into the sandbox read-only, so no process of the run can put
// another socket in its place. Each process connects on its own, when it first needs the
// front end: when it opens a simulated device, runs or is refused a command, reaches the
// time limit or, in a stepped run, first waits for time. Both ends are built from this tree, for
// the same machine or for a board of the same byte order whose process runs under qemu-arm, so the
// records travel in that byte order.
//
//   front end -> process   one Press per scripted key, then Ready; later Key
//                          (interactive and stepped runs), Advance and SetFault
//                          (stepped runs) and an Ack for each message taken.
//   process -> front end   Device at its first open of a simulated device, Screen at
//                          every refresh, Lights whenever a word changes, Command for
//                          every foreign command, Limit when its virtual clock stops,
//                          End when it exits (stepped runs), ScreenEvent for what the
//                          library shows (coverage runs), CutText (lint runs); each
//                          waits for its Ack. Idle (stepped runs) waits for none.
//
// A stepped run (a scenario, mode kStepped) has the front end drive the virtual clock.
// A process's clock runs only as far as the last Advance allows; when it stands there,
// the process sends Idle (once for each time it stops at) and waits for the next Advance.
// An Advance below the process's clock holds it where it is: the front end sends one
// before the Ack of a screen it waited for, so the clock stops at that screen. A Key is
// pressed at the virtual time it arrives (down, and up 20 ms later); the front end sends
// keys only while the process is Idle, so that time is the clock's. Every process gets
// every Advance, and a process that connects gets the latest one after Ready. A clock that
// ran on after the last Idle (a sleep within the limit) is told only by End, when the
// process exits through exit() or main's return; one that is killed or calls _exit says
// nothing of its last time.
//
// A scenario's fault steps reach every process as SetFault, sent only while the followed
// process is Idle and applied on the thread that moves its clock, before it moves on; a
// process that connects later is sent the faults that stand before Ready. With kLint in
// the mode, a process measures every template handed to tavlo_open_display_info and
// sends CutText for each text that its box cuts (waiting for the Ack).
#pragma once

#include <poll.h>
#include <stddef.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>

#include "sim/devices/devsim.h"

namespace devsim {
namespace link {

// The environment of every process of a run; the simulator puts them back into the
// environment of every program that a process of the run starts.
constexpr const char *kSocketVariable = "TAVLO_SIM_LINK";  // the socket's path
constexpr const char *kModeVariable = "TAVLO_SIM_MODE";    // kScripted / kInteractive,
constexpr const char *kScripted = "scripted";              // then kStepped (only when
constexpr const char *kInteractive = "interactive";        // scripted) and the others
constexpr const char *kStepped = "+stepped";
constexpr const char *kCommandsAllowed = "+commands";
constexpr const char *kLint = "+lint";          // measure the texts of every template
constexpr const char *kCoverage = "+coverage";  // send ScreenEvent records
// Which program of the run a process runs (sim/preload/program_judge.h); tavlo-sim starts the
// host with kHostStage.
constexpr const char *kStageVariable = "TAVLO_SIM_STAGE";
constexpr const char *kHostStage = "host";
// In a run of a board's build (tools/tavlo-sim/host/board.h), the emulator that runs programs
// for the board: the processes of the run start them through it.
constexpr const char *kEmulatorVariable = "TAVLO_SIM_EMULATOR";
constexpr const char *kLibraryName = "libtavlo-devsim.so";

enum Type : uint8_t {
    kPress = 'P',
    kReady = 'R',
    kKey = 'K',
    kAck = 'A',
    kDevice = 'D',
    kScreen = 'S',
    kLights = 'L',
    kCommand = 'C',
    kLimit = 'T',
    kAdvance = 'V',
    kIdle = 'I',
    kEnd = 'E',
    kSetFault = 'F',
    kScreenEvent = 'W',
    kCutText = 'X',
};

struct Press {
    uint8_t type = kPress;
    uint16_t code = 0;
    uint64_t offset_us = 0;  // counted from the opening of the keypad
};

struct Key {
    uint8_t type = kKey;
    uint8_t unused = 0;  // the padding, set
    uint16_t code = 0;
};

struct Device {
    uint8_t type = kDevice;
};

// The glass, pixel (x, y) at bit x + 132 y, least significant bit first.
struct Screen {
    uint8_t type = kScreen;
    uint64_t at_us = 0;  // the virtual clock (scripted runs)
    uint8_t pixels[kPanelBytes] = {};
};

inline Screen screen_of(const Glass &glass, uint64_t at_us) {
    Screen screen;
    screen.at_us = at_us;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (glass.at(x, y)) {
                const int bit = x + kWidth * y;
                screen.pixels[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
            }
    return screen;
}

inline Glass glass_of(const Screen &screen) {
    Glass glass;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int bit = x + kWidth * y;
            glass.px[y][x] = (screen.pixels[bit / 8] >> (bit % 8)) & 1;
        }
    return glass;
}

struct Lights {
    uint8_t type = kLights;
    uint32_t led = 0;
    uint32_t ext_led = 0;
    uint32_t backlight = 0;
};

// Followed in the same message by the command's text.
struct Command {
    uint8_t type = kCommand;
    uint8_t ran = 0;
};

// The virtual clock of a scripted run has passed its ceiling: the process ends.
struct Limit {
    uint8_t type = kLimit;
    uint8_t keypad_opened = 0;
    uint32_t keys_left = 0;  // scripted presses not typed yet
    uint64_t at_us = 0;
};

// The stepped run's records spell out their padding, so that every byte sent is set.
struct Advance {
    uint8_t type = kAdvance;
    uint8_t unused[7] = {};
    uint64_t until_us = 0;  // the virtual clock may run up to this time
};

constexpr uint64_t kKeypadClosed = UINT64_MAX;

struct Idle {
    uint8_t type = kIdle;
    uint8_t unused[7] = {};
    uint64_t at_us = 0;                       // the clock, which stands at the limit
    uint64_t keypad_open_us = kKeypadClosed;  // when the keypad was opened
};
struct End {
    uint8_t type = kEnd;
    uint8_t unused[7] = {};
    uint64_t at_us = 0;  // the clock when the process exits
};
static_assert(sizeof(Advance) == 16 && sizeof(Idle) == 24 && sizeof(End) == 16, "no padding left");

// The faults that a scenario sets on the running host.
enum class HostFault : uint8_t {
    KeypadUnplugged,        // unplug_keypad; cleared: replug_keypad
    ShellMissing,           // Fault::ShellMissing
    RefreshFails,           // Fault::RefreshOpen: neither the file nor the shell refreshes
    FramebufferShortWrite,  // Fault::FbWriteShort
    MiscFails,              // Fault::MiscIoctl
    HardwareVersion,        // set_hwver_output(the text); cleared: the default line
    VersionMissing,         // Fault::VersionMissing
    Count
};

// Followed in the same message by the text of HardwareVersion.
struct SetFault {
    uint8_t type = kSetFault;
    HostFault fault = HostFault::Count;
    uint8_t on = 0;
    uint8_t unused[5] = {};
};
static_assert(sizeof(SetFault) == 8, "no padding left");

constexpr int kTextField = 64;  // a template's text field, its NUL included

// A text of a template that the glass shows cut.
struct CutText {
    uint8_t type = kCutText;
    uint8_t line = 0;        // of the template, 0 to 11
    uint8_t value = 0;       // 0: the label; 1: the value
    uint8_t characters = 0;  // characters not shown whole
    uint8_t at_limit = 0;    // the text fills the 63 characters that a field holds
    uint8_t unused[3] = {};
    uint32_t pixels = 0;           // columns of its ink past the box or the glass
    uint32_t rows = 0;             // rows of its ink below the box or the glass
    uint64_t at_us = 0;            // the clock when the template was handed over
    char screen[kTextField] = {};  // the template's first text, which names the screen
    char text[kTextField] = {};
};
static_assert(sizeof(CutText) == 24 + 2 * kTextField, "no padding left");

// A board build's process (32-bit ARM, under qemu-arm) talks to a tavlo-sim built for the
// PC: every record has the one layout on both, each field at its natural alignment.
static_assert(sizeof(Press) == 16 && offsetof(Press, code) == 2 && offsetof(Press, offset_us) == 8,
              "Press");
static_assert(sizeof(Key) == 4 && offsetof(Key, code) == 2, "Key");
static_assert(offsetof(Screen, at_us) == 8 && offsetof(Screen, pixels) == 16 &&
                  sizeof(Screen) == 16 + kPanelBytes,
              "Screen");
static_assert(sizeof(Lights) == 16 && offsetof(Lights, backlight) == 12, "Lights");
static_assert(sizeof(Command) == 2, "Command");
static_assert(sizeof(Limit) == 16 && offsetof(Limit, keys_left) == 4 && offsetof(Limit, at_us) == 8,
              "Limit");
static_assert(offsetof(Advance, until_us) == 8 && offsetof(Idle, keypad_open_us) == 16,
              "Advance, Idle");

// What the library was asked to show, for screen coverage (only in a run whose mode has
// kCoverage): each distinct one once a process.
enum ScreenEventKind : uint8_t {
    kCalled = 'c',   // name: a screen function of the library ran
    kTitled = 't',   // name: a template with this title was shown
    kOffered = 'o',  // name: the title, caption: a soft key of its bottom row
    kPressed = 'p',  // name: the title, caption: the soft key whose key was taken
};

struct ScreenEvent {
    uint8_t type = kScreenEvent;
    uint8_t kind = kCalled;
    char name[kTextField] = {};
    char caption[kTextField] = {};
};

constexpr unsigned kMaxMessage = sizeof(Screen) + 4096;

// The socket address of a path; one too long for sun_path is cut (tavlo-sim refuses it).
inline socklen_t path_address(const char *path, sockaddr_un *address) {
    *address = {};
    address->sun_family = AF_UNIX;
    const size_t length = strnlen(path, sizeof address->sun_path - 1);
    memcpy(address->sun_path, path, length);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length + 1);
}

// A zero-length record reads as 0 bytes, as the end does: only a peer that has gone ends
// the link.
inline bool peer_gone(int fd) {
    pollfd hung = {fd, POLLRDHUP, 0};
    return poll(&hung, 1, 0) > 0 && (hung.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

}  // namespace link
}  // namespace devsim
