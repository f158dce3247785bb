// The link between a host run under the preloaded simulator and the tavlo-sim front end:
// one UNIX seqpacket socket, so that every message arrives whole. Both ends are built
// from this tree for the same machine, so the records travel in its own byte order.
//
//   front end -> host   Hello, then one Press per scripted key, then Ready;
//                       later Key (interactive) and an Ack for each message taken.
//   host -> front end   Screen at every refresh, Lights whenever a word changes,
//                       Command for every foreign command; each waits for its Ack.
//
// A stepped run (a scenario, Hello flag kStepped) has the front end drive the virtual
// clock. The host's clock runs only as far as the last Advance allows; when it stands
// there, the host sends Idle (once for each time it stops at) and waits for the next
// Advance. An Advance below the host's clock holds it where it is: the front end sends
// one before the Ack of a screen it waited for, so the clock stops at that screen. A Key
// is pressed at the virtual time it arrives (down, and up 20 ms later); the front end
// sends keys only while the host is Idle, so that time is the clock's.
#pragma once

#include <cstdint>

namespace devsim {
namespace link {

// The socket's path travels in the host's environment beside LD_PRELOAD, which names the
// simulator; the simulator removes both once it is loaded.
constexpr const char *kSocketVariable = "TAVLO_SIM_LINK";
constexpr const char *kLibraryName = "libtavlo-devsim.so";

enum Type : uint8_t {
    kHello = 'H',
    kPress = 'P',
    kReady = 'R',
    kKey = 'K',
    kAck = 'A',
    kScreen = 'S',
    kLights = 'L',
    kCommand = 'C',
    kAdvance = 'V',
    kIdle = 'I',
};

enum HelloFlags : uint8_t {
    kRealTime = 1,        // interactive: usleep really sleeps, keys come as Key messages
    kAllowCommands = 2,   // foreign commands run for real
    kStepped = 4,         // the front end drives the virtual clock (Advance, Idle)
};

struct Hello {
    uint8_t type = kHello;
    uint8_t flags = 0;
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

// The glass, pixel (x, y) at bit x + 132 y, least significant bit first.
struct Screen {
    uint8_t type = kScreen;
    uint64_t at_us = 0;  // the virtual clock (scripted runs)
    uint8_t pixels[1056] = {};
};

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

constexpr unsigned kMaxMessage = sizeof(Screen) + 4096;

}  // namespace link
}  // namespace devsim
