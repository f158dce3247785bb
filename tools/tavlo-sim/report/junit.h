// JUnit XML, the report CI servers read: one test case for each scenario, with the
// failing step's message.
#pragma once

#include <string>
#include <vector>

namespace tavlosim {

struct CaseResult {
    enum Kind { Passed, Failed, Error } kind;
    std::string name;                    // the scenario's name
    std::string file;                    // its file
    double seconds = 0;                  // real time
    std::string message;                 // a failure's or an error's one line
    std::string details;                 // its whole report
    std::string output;                  // the run's log
    std::vector<std::string> cut_texts;  // the texts that the glass showed cut
    bool stuck = false;  // the watchdog ended its run (tavlo-sim's status is 124 then)
};

// The text of the report, well-formed XML whatever bytes the texts hold.
std::string junit_xml(const std::vector<CaseResult> &results);

// Exposed for the tests: the text as XML character data, control characters and invalid
// UTF-8 replaced.
std::string xml_escaped(const std::string &text);

}  // namespace tavlosim
