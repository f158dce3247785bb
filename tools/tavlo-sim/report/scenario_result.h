// What the run of one scenario gave: the one record that the console lines, the JUnit
// file (junit.h) and the HTML report (html_report.h) are each made from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "glass/glass.h"

namespace tavlosim {

struct StepResult {
    enum Verdict { Passed, Failed, NotRun } verdict = NotRun;
    int line = 0;
    std::string written;  // the step as the reports name it
    uint64_t at_us = 0;   // the virtual clock after it
    double real_seconds = 0;
    std::string expected, actual;  // a failed step's
    // What the HTML report shows of it, kept only for that report.
    glass::Glass glass;  // the screen after it
    std::vector<std::string> keys;
    std::vector<std::string> log;  // the lines since the step before
    uint64_t log_dropped = 0;      // of those, how many the window no longer kept
    bool has_golden = false;       // a failed expect-screen with its golden picture
    glass::Glass golden;
};

struct ScenarioResult {
    enum Verdict { Passed, Failed, Error } verdict = Passed;
    std::string name;                    // the scenario's
    std::string file;                    // its file
    std::string host;                    // the host's command line
    std::string message;                 // a failure's or an error's one line
    std::string details;                 // its whole report
    std::string output;                  // the run's log
    std::vector<std::string> cut_texts;  // the texts that the glass showed cut
    bool stuck = false;  // the watchdog ended its run (tavlo-sim's status is 124 then)
    double real_seconds = 0;
    uint64_t virtual_us = 0;
    std::vector<StepResult> steps;  // every step of the file, those not run too
};

// The console's lines, each with its line feed: a step that passed; the scenario's
// verdict (none for an error, which was told as it happened); the totals of a run of
// several.
std::string step_line(const StepResult &step);
std::string verdict_line(const ScenarioResult &result);
std::string totals_line(const std::vector<ScenarioResult> &results);

}  // namespace tavlosim
