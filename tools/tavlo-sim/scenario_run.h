// tavlo-sim --scenario: runs scenarios (scenario.h) against a host program, each in a run
// of its own on a virtual clock that the steps drive (stepped_host.h), so that a scenario
// gives the same result on every run. It prints a line for each step that passes and a
// report for the one that fails (file, line, step, what was expected, and what the glass,
// the log and the host's status showed); --junit writes the results for a CI server.
//
// Exit status (run/exit_status.h): 0 when every scenario passed; 1 when an expectation failed (a
// host that ended, crashed or stopped answering too early included); 2 for an error: a scenario
// refused when it was read (none is run then), a host that cannot be started or never
// reaches the simulator, or a JUnit file that cannot be written; 124 when the watchdog
// ended a run (run/watchdog.h).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "glass/held_folder.h"

namespace tavlosim {

class SteppedHost;
class StepRunner;
struct Step;

// --lint: the texts that the glass shows cut, printed at the end of each scenario (and
// with Error, a run that has one gives kTextsCut).
enum class Lint { Off, Report, Error };

struct ScenarioSettings {
    std::vector<std::string> files;
    std::vector<std::string> host;  // the program and its arguments
    std::string folder;             // where the preloaded simulator is
    bool update = false;            // expect-screen writes its golden picture
    std::string goldens;            // the folder of the golden pictures, or empty
    std::string junit;              // the JUnit file, or empty
    bool echo = false;              // --ascii: every screen and log line as it comes
    bool allow_commands = false;
    Lint lint = Lint::Off;
    std::string coverage;  // --coverage: the file that each scenario adds its record to
    std::string report;    // --report: the folder of the HTML report, or empty
    // When tavlo-sim started: the real time printed at the end counts from there.
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

int run_scenarios(const ScenarioSettings &settings);

// Steps against a host that has started, each as a scenario's run takes it (the keypad's
// readiness, the multi-tap windows, a crash failing its step): what drives a host step by
// step this way replays as a scenario of the same steps.
class StepDriver {
public:
    explicit StepDriver(SteppedHost &host);
    ~StepDriver();
    // False, with what was expected and what was seen, for a step that fails.
    bool run(const Step &step, std::string *failure);

private:
    HeldFolder no_goldens_;  // its steps check no screen
    std::unique_ptr<StepRunner> runner_;
};

}  // namespace tavlosim
