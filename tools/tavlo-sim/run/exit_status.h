// tavlo-sim's exit status: its own for what went wrong before or around the host, and
// otherwise the host's (128 + signal when a signal killed it), or 0 after a quit. With
// --scenario, how the scenarios went instead. Every status it gives is named here.
#pragma once

#include <string>

#include "tools/tavlo-sim/host/host_program.h"
#include "tools/tavlo-sim/run/host_run.h"

namespace tavlosim {

constexpr int kExitNotSimulated = 1;     // no start, no simulated device reached, no picture
constexpr int kExitUsage = 2;            // a bad command line
constexpr int kExitTimeLimit = 124;      // the watchdog ended a run (watchdog.h)
constexpr int kExitCannotExecute = 126;  // the shell's statuses for a program it cannot run
constexpr int kExitNotFound = 127;
constexpr int kTextsCut = 3;  // --lint=error: the run went well, but a text is cut

constexpr int kScenariosPassed = 0;
constexpr int kScenarioFailed = 1;
constexpr int kScenarioError = 2;
constexpr int kScenarioStuck = kExitTimeLimit;

// The shell's status for a program that cannot be run.
constexpr int shell_status(ProgramCheck check) {
    return check == kNotFound ? kExitNotFound : kExitCannotExecute;
}

// The status of a run that is over, by the host's end; a run that never reached the
// simulator is an error whatever the host gave, with the error's text.
int exit_status(const HostRun &run, std::string *error);
// Ends a run of real time after a quit (its processes ended) or after the host's own end:
// the exit status, and the run's end for the state line.
int end_of_run(HostRun &run, bool quit, std::string *state);

}  // namespace tavlosim
