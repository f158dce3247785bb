// The command line of tavlo-sim.
#pragma once

#include <string>
#include <vector>

namespace tavlosim {

struct Options {
    std::vector<std::string> host;  // empty: the bundled example host
    std::string keys;
    bool keys_given = false;
    bool ascii = false;
    std::string png_folder;
    bool allow_commands = false;
    bool no_sandbox = false;
    std::string sysroot;  // a board host's runtime
    std::string web;      // "[ADDRESS:]PORT" of the web view
    bool web_given = false;
    std::vector<std::string> web_hosts;  // --web-host: names the web view answers to
    std::vector<std::string> scenarios;  // --scenario, in order
    bool update = false;
    std::string goldens;
    std::string junit;
    int lint = 0;                 // 0 off, 1 --lint, 2 --lint=error
    bool version = false;         // --version: print it and end
    std::string record;           // --record: the session as a scenario in this file
    std::string coverage;         // --coverage: the file that each run adds its record to
    std::string coverage_report;  // --coverage-report: the file whose table is printed
    std::string report;           // --report: the folder of the HTML report
};

extern const char *const kUsage;

// False with an error text for a command line it does not take; help gives kUsage.
bool parse_options(int argc, char **argv, Options *options, bool *help, std::string *error);
// False with an error text for options that do not go with --scenario, or need it, or
// with --web.
bool check_scenario_options(const Options &options, std::string *error);

}  // namespace tavlosim
