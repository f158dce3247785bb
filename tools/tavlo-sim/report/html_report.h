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

#include <string>
#include <vector>

#include "glass/held_folder.h"
#include "tools/tavlo-sim/report/scenario_result.h"

namespace tavlosim {

// Holds DIR, made when it is missing; false with an error text when it cannot be
// written or is a symbolic link.
bool prepare_report_folder(const std::string &folder, HeldFolder *root, std::string *error);
bool write_html_report(const HeldFolder &root, const std::vector<ScenarioResult> &scenarios,
                       std::string *error);

}  // namespace tavlosim
