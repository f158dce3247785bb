// The command line of tavlo-sim: its options as one table that the parser, the checks,
// --help and the manual page read.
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
    int lint = 0;                    // 0 off, 1 --lint, 2 --lint=error
    bool version = false;            // --version: print it and end
    bool help = false;               // --help: print the usage and end
    std::string record;              // --record: the session as a scenario in this file
    bool record_secrets = false;     // --record-secrets: password keys as typed
    std::string log_level;           // --log-level: the lowest level shown, or empty
    std::string coverage;            // --coverage: the file that each run adds its record to
    std::string coverage_report;     // --coverage-report: the file whose table is printed
    std::string report;              // --report: the folder of the HTML report
    std::string explore;             // --explore: the folder of the map
    int explore_depth = 3;           // --explore-depth: actions on a path; -1 not a number
    int explore_runs = 1000;         // --explore-runs: runs of the host in all
    int jobs = 0;                    // -j: runs at once; 0: one for each processor
    std::string watchdog;            // --watchdog: its seconds as given, or empty
    std::vector<std::string> given;  // the options on the command line, "--" for a host
};

// How an option takes its value.
enum class Value {
    None,      // --ascii
    Next,      // --keys SCRIPT: the next word, whatever it is
    Attached,  // --lint or --lint=error: the metavar is the one word it takes after "="
};

// One option. A mistake with it is refused in one shape, "tavlo-sim: MESSAGE".
struct OptionSpec {
    const char *name;        // "--keys"
    const char *short_name;  // "-h", or nullptr
    Value value;
    const char *metavar;  // the value's name in --help ("SCRIPT")
    const char *noun;     // what a missing value is: "--png needs a folder"
    bool empty_refused;   // an empty value is refused with the same words
    bool once;            // a second one is refused rather than replacing the first
    const char *help;     // its lines in --help, broken where they break; nullptr: hidden
    void (*take)(Options &options, const std::string &value);
    // The manual page's and the docs' text where it says more than help: sentences, filled
    // by the reader; nullptr: help's lines.
    const char *manual = nullptr;
    const char *see = nullptr;  // the docs page that tells more, from docs/: "board.md"
};

// What options need of each other, checked after the whole line is read.
struct OptionRule {
    enum Kind {
        Needs,     // every one of options needs other: "--report goes with --scenario"
        Excludes,  // options[0] takes none of the others: "--web takes no --keys or --png: why"
    } kind;
    std::vector<const char *> options;  // "--" stands for a host
    std::vector<const char *> others;
    const char *why;  // Excludes: the reason said after the list
};

extern const std::vector<OptionSpec> kOptionSpecs;
extern const std::vector<OptionRule> kOptionRules;

// The first lines of --help and its closing paragraphs.
extern const char *const kSynopsis;
extern const char *const kSummary;
extern const char *const kKeysNote;
extern const char *const kExitNote;

// False with an error text for a command line that it does not take or whose options do
// not go together.
bool parse_options(int argc, char **argv, Options *options, std::string *error);
// --help.
std::string usage_text();
// How --help and the manual page name an option: "--keys SCRIPT", "-h, --help", "--lint[=error]".
std::string option_label(const OptionSpec &spec);

}  // namespace tavlosim
