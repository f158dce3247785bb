// The link between the processes of a host run under the preloaded simulator and the
// tavlo-sim front end: a UNIX seqpacket socket, so that every message arrives whole. It
// is a file in a folder of tavlo-sim's own (mode 0700), not an abstract name: those
// belong to a network namespace, and the run's sandbox has a network namespace of its
// own; the folder is bound into the sandbox read-only, so no process of the run can put
// another socket in its place. Each process connects on its own, when it first needs the front end:
// when it opens a simulated device, runs or is refused a command, or reaches the time limit. Both
// ends are built from this tree for the same machine, so the records travel in its own byte order.
//
//   front end -> process   one Press per scripted key, then Ready; later Key
//                          (interactive) and an Ack for each message taken.
//   process -> front end   Device at its first open of a simulated device, Screen at
//                          every refresh, Lights whenever a word changes, Command for
//                          every foreign command, Limit when its virtual clock stops,
//                          ScreenEvent for what the library shows (coverage runs);
//                          each waits for its Ack.
//
// A stepped run (a scenario, mode kStepped) has the front end drive the virtual clock.
// A process's clock runs only as far as the last Advance allows; when it stands there,
// the process sends Idle (once for each time it stops at) and waits for the next Advance.
// An Advance below the process's clock holds it where it is: the front end sends one
// before the Ack of a screen it waited for, so the clock stops at that screen. A Key is
// pressed at the virtual time it arrives (down, and up 20 ms later); the front end sends
// keys only while the process is Idle, so that time is the clock's. Every process gets
// every Advance, and a process that connects gets the latest one after Ready.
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
constexpr const char *kScripted = "scripted";              // with kCommandsAllowed and,
constexpr const char *kInteractive = "interactive";        // when scripted, kStepped
constexpr const char *kStepped = "+stepped";
constexpr const char *kCommandsAllowed = "+commands";
constexpr const char *kCoverage = "+coverage";  // send ScreenEvent records
// Which program of the run a process runs (sim/preload/process_guard.h); tavlo-sim starts the
// host with kHostStage.
constexpr const char *kStageVariable = "TAVLO_SIM_STAGE";
constexpr const char *kHostStage = "host";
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
    kScreenEvent = 'W',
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
static_assert(sizeof(Advance) == 16 && sizeof(Idle) == 24, "no padding left");

// What the library was asked to show, for screen coverage (only in a run whose mode has
// kCoverage): each distinct one once a process.
enum ScreenEventKind : uint8_t {
    kCalled = 'c',   // name: a screen function of the library ran
    kTitled = 't',   // name: a template with this title was shown
    kOffered = 'o',  // name: the title, caption: a soft key of its bottom row
    kPressed = 'p',  // name: the title, caption: the soft key whose key was taken
};

constexpr size_t kScreenTextSize = 64;  // a template's text field

struct ScreenEvent {
    uint8_t type = kScreenEvent;
    uint8_t kind = kCalled;
    char name[kScreenTextSize] = {};
    char caption[kScreenTextSize] = {};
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
