// tavlo-sim --report DIR: the scenarios of a run as pages to look at, static HTML with
// inline CSS that needs neither a script nor the network. DIR/index.html lists every
// scenario with its verdict; DIR/scenario-N.html shows each step of scenario N with its
// verdict and times, the screen after it (scenario-N-step-M.png), the keys it pressed and
// the log lines since the step before; a failed step also its expected and actual texts,
// and for a screen that differs from its golden picture the difference
// (scenario-N-step-M-diff.png: golden, actual, and actual with the differing pixels red).
// Every host text is escaped as the JUnit file's are (junit.h: xml_escaped). The files are written
// inside DIR a name at a time, never through a symbolic link, each whole under a temporary name
// first, DIR itself held from before the run (glass/held_folder.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "glass/glass.h"
#include "glass/held_folder.h"

namespace tavlosim {

struct StepPage {
    enum Verdict { Passed, Failed, NotRun } verdict = NotRun;
    int line = 0;
    std::string written;  // the step as the report names it
    uint64_t at_us = 0;   // the virtual clock after it
    double real_seconds = 0;
    glass::Glass glass;  // the screen after it
    std::vector<std::string> keys;
    std::vector<std::string> log;  // the lines since the step before
    uint64_t log_dropped = 0;      // of those, how many the window no longer kept
    std::string expected, actual;  // a failed step's
    bool has_golden = false;       // a failed expect-screen with its golden picture
    glass::Glass golden;
};

struct ScenarioPage {
    std::string name, file;
    enum Verdict { Passed, Failed, Error } verdict = Passed;
    std::string message;  // a failure's or an error's one line
    double real_seconds = 0;
    uint64_t virtual_us = 0;
    std::vector<StepPage> steps;
};

// Holds DIR, made when it is missing; false with an error text when it cannot be
// written or is a symbolic link.
bool prepare_report_folder(const std::string &folder, HeldFolder *root, std::string *error);
bool write_html_report(const HeldFolder &root, const std::vector<ScenarioPage> &scenarios,
                       std::string *error);

}  // namespace tavlosim
