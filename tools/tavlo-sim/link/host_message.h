// The messages of a host's processes as the front end takes them (sim/preload/link.h):
// a struct for each kind, and the table that decodes a record of the link into its kind.
// A new kind is its struct here, its row in the table (host_message.cpp), a handler in
// the viewers' contract (run/host_run.h) and its delivery in HostRun.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "sim/devices/devsim.h"
#include "sim/preload/link.h"

namespace tavlosim {

// What every message tells: the process's connection, counted from 1 in the run.
struct FromProcess {
    unsigned sender = 0;
};

// The process has opened a simulated device.
struct DeviceMessage : FromProcess {};
struct ScreenMessage : FromProcess {
    devsim::Glass glass;
    uint64_t at_us = 0;  // the virtual clock
};
struct LightsMessage : FromProcess {
    devsim::link::Lights lights;
};
struct CommandMessage : FromProcess {
    bool ran = false;
    std::string command;
};
struct LimitMessage : FromProcess {
    uint64_t at_us = 0;
    bool keypad_opened = false;
    uint32_t keys_left = 0;
};
struct IdleMessage : FromProcess {
    uint64_t at_us = 0;
    uint64_t keypad_open_us = devsim::link::kKeypadClosed;
};
struct EndMessage : FromProcess {
    uint64_t at_us = 0;
};
struct CutTextMessage : FromProcess {
    devsim::link::CutText cut;  // its texts end within their fields
};
struct ScreenEventMessage : FromProcess {
    uint8_t event = 0;    // a devsim::link::ScreenEventKind
    std::string name;     // the function or the title
    std::string caption;  // the soft key
};

using HostMessage =
    std::variant<DeviceMessage, ScreenMessage, LightsMessage, CommandMessage, LimitMessage,
                 IdleMessage, EndMessage, CutTextMessage, ScreenEventMessage>;

// The record as the message of its kind, from that sender; false for one that is none:
// an unknown kind, or a size that its kind does not have.
bool decode_record(const char *record, size_t size, unsigned sender, HostMessage *message);

}  // namespace tavlosim
