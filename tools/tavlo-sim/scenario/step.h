// One step of a scenario: where the file gives it, how reports name it, and the fields
// of its kind. The kinds, their names and how each is read and written are in
// step_kinds.h; how each runs is in the scenario run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "glass/golden_screen.h"
#include "sim/preload/link.h"
#include "tools/tavlo-sim/keys/key_script.h"
#include "tools/tavlo-sim/scenario/log_pattern.h"

namespace tavlosim {

// What wait-text and expect-exit wait for at most, on the virtual clock.
constexpr uint64_t kDefaultTimeoutUs = 10000000;

// The fields of each kind of step.
namespace steps {

struct Press {
    std::vector<ScriptedPress> presses;  // offsets from the first press
};
struct Type {
    std::string text;
};
struct Wait {
    uint64_t us = 0;
};
struct WaitText {
    std::string text;
    uint64_t timeout_us = kDefaultTimeoutUs;
};
struct WaitProgress {
    int percent = 0;  // the bar from this on
    uint64_t timeout_us = kDefaultTimeoutUs;
};
struct ExpectText {
    std::string text;
};
struct ExpectNoText {
    std::string text;
};
struct ExpectProgress {
    int low = 0, high = 100;  // the percentages of the bar
};
struct ExpectScreen {
    std::string name;            // the golden picture, .txt or .png, as the file names it
    std::string path;            // the same as reports name it, with the scenario's folder
    std::string golden;          // its path inside the scenario's golden root
    GoldenScreen golden_screen;  // the picture, read with the scenario
};
struct ExpectLog {
    std::string text;
    LogPattern pattern;
};
// wait-log: a line to come, or since the step before began; expect-no-log: none since.
struct WaitLog {
    std::string text;
    LogPattern pattern;
    uint64_t timeout_us = kDefaultTimeoutUs;
};
struct ExpectNoLog {
    std::string text;
    LogPattern pattern;
};
struct ExpectLeds {
    std::optional<uint32_t> led, ext_led, backlight;
};
struct ExpectExit {
    int status = 0;  // 128 + signal for a signal
    uint64_t timeout_us = kDefaultTimeoutUs;
};
// fault and clear-fault; hwver sets the hardware version's line.
struct Fault {
    devsim::link::HostFault fault = devsim::link::HostFault::Count;
    bool set = false;
    std::string line;  // HardwareVersion when set: the probe's line, with its line feed
};
struct ExpectNoCutText {};

}  // namespace steps

using StepFields =
    std::variant<steps::Press, steps::Type, steps::Wait, steps::WaitText, steps::WaitProgress,
                 steps::ExpectText, steps::ExpectNoText, steps::ExpectProgress, steps::ExpectScreen,
                 steps::ExpectLog, steps::WaitLog, steps::ExpectNoLog, steps::ExpectLeds,
                 steps::ExpectExit, steps::Fault, steps::ExpectNoCutText>;

struct Step {
    int line = 0;         // in the file, from 1
    std::string written;  // the step as the report names it: wait-text "User Settings"
    StepFields fields;

    // The fields when the step is of that kind, or null.
    template <typename Fields>
    const Fields *as() const {
        return std::get_if<Fields>(&fields);
    }
};

}  // namespace tavlosim
