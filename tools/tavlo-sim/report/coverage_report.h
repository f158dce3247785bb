// tavlo-sim --coverage-report FILE: a table over every run that added to FILE
// (screen_coverage.h): each screen function of the library, each title and soft key that
// the library's own screens have or a run showed, in how many runs it was shown, offered
// or pressed, and at the end what no run reached ("CTavlo::ShowUpgradingFailedInfoWithID:
// never shown").
#pragma once

#include <string>
#include <vector>

#include "tools/tavlo-sim/report/screen_coverage.h"

namespace tavlosim {

std::string coverage_table(const std::vector<CoverageRun> &runs, const std::string &file,
                           int cut = 0);

// Prints the table of FILE: 0, or 2 when it cannot be read or holds no record.
int print_coverage_report(const std::string &file);

}  // namespace tavlosim
