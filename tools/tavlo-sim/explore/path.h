// A path of the explorer: what is done from the start of a fresh run of the host, each
// key press or typed text followed by the wait that brought the host to rest again. Every
// path replays: the same steps in a scenario give the same screens at the same times.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tavlo-sim/scenario/step.h"

namespace tavlosim {

struct Action {
    std::string key;   // a key as a script names it, or empty for a text
    std::string text;  // typed into an input line

    // As the map shows it: "ok", "type \"a\"".
    std::string label() const;
    bool operator<(const Action &other) const {
        return key != other.key ? key < other.key : text < other.text;
    }
};

struct PathStep {
    Action action;
    uint64_t wait_us = 0;  // after it, on the virtual clock
};

struct Path {
    uint64_t start_wait_us = 0;  // from the start to the first rest
    std::vector<PathStep> steps;
};

// The steps of a scenario that follow the path (a wait, then each action and its wait).
std::vector<Step> path_steps(const Path &path);
// The step of one action.
Step action_step(const Action &action);
// The same steps as the lines of a scenario file, each "  - STEP".
std::string path_yaml(const Path &path);

}  // namespace tavlosim
