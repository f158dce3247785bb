// A scenario: a named list of steps that drive a host program and check what it shows,
// read from a YAML file. Everything is checked when the file is read (each step, key,
// field, duration, text, pattern and picture name), so that a scenario never half-runs.
//
//   name: confirm the login form
//   steps:
//     - wait-text: "User Settings"           # or {text: "...", timeout: 30s}
//     - wait-progress: 100                   # or {percent: 100, timeout: 30s}
//     - expect-progress: {min: 40, max: 60}  # or a percentage
//     - type: "admin"
//     - press: down                          # the words of --keys
//     - wait: 2s
//     - expect-text: "admin"
//     - expect-no-text: "Error"
//     - expect-screen: golden/form.txt       # or .png, beside the scenario
//     - expect-log: 'form: confirmed'        # a regular expression (RE2)
//     - expect-leds: {led: 0x3, ext-led: 0, backlight: 1}
//     - expect-exit: 0                       # or {status: 0, timeout: 30s}
//     - fault: keypad-unplug                 # a fault of the simulator, set now
//     - clear-fault: keypad-unplug           # and cleared (or fault: keypad-replug)
//     - hwver: "59.0.0.1"                    # the next version probe's line
//     - expect-no-cut-text                   # no text so far is cut on the glass
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "glass/held_folder.h"
#include "tools/tavlo-sim/scenario/step.h"

namespace tavlosim {

struct Scenario {
    std::string file;
    std::string name;  // the file's name when it gives none
    // The folder that its golden pictures must lie in, absolute and without links, and
    // held from when the scenario was read.
    std::string golden_root;
    std::shared_ptr<const HeldFolder> goldens;
    std::vector<Step> steps;
};

// False with "FILE:LINE: what is wrong" for a file that is not a good scenario, a line
// for each mistake in it (the first of each step), in the order of the file. The
// pictures of expect-screen are named relative to the scenario's folder and must lie
// inside goldens, or without it, inside the scenario's folder; they are read with the
// scenario, before any host starts.
// A scenario file is refused above this size, before it is parsed: a parse takes many
// times a file's size in memory.
constexpr long kScenarioBytes = 1 << 20;

bool load_scenario(const std::string &file, Scenario *scenario, std::string *error,
                   const std::string &goldens = "");

}  // namespace tavlosim
