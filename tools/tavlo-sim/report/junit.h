// JUnit XML, the report CI servers read: one test case for each scenario, with the
// failing step's message.
#pragma once

#include <string>
#include <vector>

#include "tools/tavlo-sim/report/scenario_result.h"

namespace tavlosim {

// The text of the report, well-formed XML whatever bytes the texts hold.
std::string junit_xml(const std::vector<ScenarioResult> &results);

// Exposed for the tests: the text as XML character data, control characters and invalid
// UTF-8 replaced.
std::string xml_escaped(const std::string &text);

}  // namespace tavlosim
