// One run of the explorer: a fresh run of the host that follows a path whose waits are
// known, takes one more action, and lets the host come to rest (or end); what it saw
// after that action is its record. A run goes in a process of its own (search.cpp), so
// the record travels as text.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "glass/glass.h"
#include "tools/tavlo-sim/explore/path.h"

namespace tavlosim {

// A host comes to rest when it reads keys and its screen has not changed for this long.
constexpr uint64_t kRestUs = 3000000;
// A screen that keeps changing while the keypad is open counts as at rest after this long.
constexpr uint64_t kRestlessUs = 60000000;

struct ExploreHost {
    std::vector<std::string> argv;
    std::string folder;  // of the preloaded simulator
    bool allow_commands = false;
};

struct SeenGlass {
    uint64_t at_us = 0;
    glass::Glass glass;
    std::vector<std::string> log;   // the lines since the glass before
    std::set<std::string> library;  // what the library said it showed since then
};

struct RunRecord {
    uint64_t action_end_us = 0;        // the clock when the action's step ended (0: the start)
    uint64_t rest_us = 0;              // when the host came to rest, ended or stopped answering
    std::vector<SeenGlass> seen;       // every glass after the action, in turn
    std::vector<std::string> log;      // the lines after the last of them
    std::vector<std::string> cuts;     // every cut text of the run
    std::vector<std::string> run_log;  // every line of the run, to its end
    bool whole_log = false;            // none of them was dropped
    bool keypad_open = false;          // at rest
    bool ended = false, ceiling = false, silent = false;
    int wait_status = 0;
    std::string failure;  // a step that failed, or why the host did not start
    bool started = true;
};

// The path (whose last step's wait is not used) run to rest after its last action; no
// action: the run from the start to its first rest.
RunRecord run_path(const ExploreHost &host, const Path &path, const std::optional<Action> &last);

std::string record_text(const RunRecord &record);
// False for a text that is no record (a run that died before it had written its own).
bool parse_record(const std::string &text, RunRecord *record);

}  // namespace tavlosim
