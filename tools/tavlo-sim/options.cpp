/*
 * Turns the words of the command line into an Options and then judges whether those options fit
 * together. parse_options goes through the words from left to right and stops at the first one it
 * cannot take; apart from some repeats it knows nothing of combinations. check_scenario_options
 * reads the filled Options and refuses those that contradict each other or lack the option they
 * depend on, so it belongs after a successful parse. Both report failure as false with a sentence
 * in *error, and neither prints or ends the process: that is left to the caller, as is showing
 * kUsage.
 */
#include "tools/tavlo-sim/options.h"

#include <cstring>

namespace tavlosim {

// Adjacent literals join into one string, so each row of the text carries its own line end. The
// exit statuses 1, 2 and 124 in the last paragraph are written out by hand and must stay equal to
// kExitNotSimulated, kExitUsage and kExitTimeLimit in runs.h. A const at namespace scope is
// private to its source file by default; the extern declaration in options.h is what makes this
// one visible to others.
const char *const kUsage =
    "usage: tavlo-sim [options] [-- HOST ARGS...]\n"
    "Runs HOST (by default the bundled example host) against simulated devices: its\n"
    "screens are drawn in the terminal and the keyboard is its keypad.\n"
    "\n"
    "  --keys SCRIPT     type SCRIPT instead of the keyboard, on the virtual clock:\n"
    "                    0-9 * # (one press per character), up down left right ok back\n"
    "                    cancel mode del confirm, +DURATION pauses (+1s, +250ms) and\n"
    "                    @DURATION times, counted from the opening of the keypad\n"
    "  --ascii           print each shown screen as text ('#' ink, '.' field)\n"
    "  --png DIR         write each shown screen as DIR/screen-NNN.png\n"
    "  --allow-commands  run the host's own commands: its system() and popen() ones,\n"
    "                    and the programs that its processes start (a wrapper script's\n"
    "                    own); by default they are shown as \"not run\" and give 127\n"
    "  --no-sandbox      run the host on this machine as it is, where the run's\n"
    "                    namespaces cannot be made: by default its processes see the\n"
    "                    machine read-only, no device of it, no network, and write\n"
    "                    only to the working directory\n"
    "  --sysroot DIR     the board's runtime for a host built for the board (armhf),\n"
    "                    which runs under qemu-arm: by default /usr/arm-linux-gnueabihf\n"
    "  --web [ADDRESS:]PORT  show the run in a web browser too, at http://ADDRESS:PORT/\n"
    "                    (127.0.0.1 unless given; port 0 takes a free one), whose\n"
    "                    keypad and keyboard type; real time, so no --keys or --png\n"
    "  --web-host NAME   with --web: answer requests for NAME too (again for more);\n"
    "                    off loopback it answers only its own ADDRESS:PORT otherwise\n"
    "  --scenario FILE   run the YAML scenario FILE (again for more) instead: its steps\n"
    "                    press and type keys, wait and check what the host shows; exit\n"
    "                    status 0 passed, 1 an expectation failed, 2 an error\n"
    "  --update          with --scenario: expect-screen writes its golden picture\n"
    "  --goldens DIR     with --scenario: the golden pictures must lie inside DIR\n"
    "                    (by default inside the scenario's folder)\n"
    "  --junit FILE      with --scenario: the results as JUnit XML in FILE\n"
    "  --lint[=error]    print at the end every text that the glass shows cut (past its\n"
    "                    box or the glass, or at the 63 characters a line holds);\n"
    "                    with =error such a text makes a run that went well give 3\n"
    "  --version         print tavlo-sim's version\n"
    "  --record FILE     write the session at the terminal or in the web view as a\n"
    "                    scenario in FILE when it ends, to replay with --scenario\n"
    "  --report DIR      with --scenario: an HTML page for each scenario and an index\n"
    "                    in DIR: every step, its screen, keys and log lines\n"
    "  --coverage FILE   add to FILE which of the library's screens, titles and soft\n"
    "                    keys the run showed, and which soft keys were pressed\n"
    "  --coverage-report FILE  print the table of every run that added to FILE, with\n"
    "                    what no run reached, and exit\n"
    "  --help            this text\n"
    "\n"
    "Keys: 1-9 0 * # as on the keypad, up/down focus, left/right cursor, Enter ok,\n"
    "Backspace back, Esc cancel, Tab input mode, Delete; q or Ctrl-C quits.\n"
    "Without a terminal, or with --keys, --ascii or --png, the run is scripted; the\n"
    "example host then types its own demo keys unless --keys is given.\n"
    "\n"
    "Exit status: the host's (128 + a signal that killed it); 127 when HOST is not\n"
    "found and 126 when it cannot be executed, as in a shell; 1 when it cannot start or\n"
    "never opens a simulated device, 2 for a bad command line, 124 when a scripted run\n"
    "reaches 10 virtual minutes.\n";

// Writes on top of what *options already holds, so it wants a fresh one: the checks for repeated
// options read the same fields. After false, *options may be half filled. The failing returns use
// the comma operator: the text is stored in *error first, then false is the value returned. On
// success *error is left as it was.
bool parse_options(int argc, char **argv, Options *options, bool *help, std::string *error) {
    *help = false;
    // Starts at 1 because argv[0] is the program's name. A branch that takes a value moves i once
    // more: with `--png out --ascii`, i is 1 at --png, 2 once out is read, and the loop goes on at
    // 3.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Says only that another word follows, not what it looks like: in `--keys --ascii` the
        // script is the text "--ascii". An option that needs a value but ends the line matches no
        // branch, so the last else reports it and argv is not read past its end.
        const bool has_value = i + 1 < argc;
        if (arg == "--") {
            // Everything behind -- belongs to the host, even words that are options here.
            // `tavlo-sim --ascii -- ./app --help` arrives with i = 2 and gives the host {./app,
            // --help}, with *help still false.
            options->host.assign(argv + i + 1, argv + argc);
            if (options->host.empty()) return *error = "no HOST after --", false;
            return true;
        } else if (arg == "--help" || arg == "-h") {
            *help = true;
        } else if (arg == "--version") {
            // Parsing goes on after --version, as after --help, so a wrong word further on still
            // makes the whole command line fail.
            options->version = true;
        } else if (arg == "--ascii") {
            options->ascii = true;
        } else if (arg == "--allow-commands") {
            options->allow_commands = true;
        } else if (arg == "--no-sandbox") {
            options->no_sandbox = true;
        } else if (arg == "--sysroot" && has_value) {
            options->sysroot = argv[++i];
            if (options->sysroot.empty()) return *error = "--sysroot needs a folder", false;
        } else if (arg == "--keys" && has_value) {
            // A second script would silently replace the first.
            if (options->keys_given) return *error = "--keys given twice", false;
            options->keys = argv[++i];
            // A flag of its own, because an empty script is accepted and the text alone could not
            // tell "given but empty" from "not given".
            options->keys_given = true;
        } else if (arg == "--png" && has_value) {
            // The empty folder is refused two lines on, so a filled png_folder proves an earlier
            // --png. --goldens, --record, --report and --coverage detect a repeat in the same way,
            // which holds only as long as each of them refuses an empty value.
            if (!options->png_folder.empty()) return *error = "--png given twice", false;
            options->png_folder = argv[++i];
            if (options->png_folder.empty()) return *error = "--png needs a folder", false;
        } else if (arg == "--web" && has_value) {
            options->web = argv[++i];
            // Later checks ask this flag rather than the text, since an empty address is not
            // refused here.
            options->web_given = true;
        } else if (arg == "--web-host" && has_value) {
            options->web_hosts.push_back(argv[++i]);
            if (options->web_hosts.back().empty()) return *error = "--web-host needs a name", false;
        } else if (arg == "--goldens" && has_value) {
            if (!options->goldens.empty()) return *error = "--goldens given twice", false;
            options->goldens = argv[++i];
            if (options->goldens.empty()) return *error = "--goldens needs a folder", false;
        } else if (arg == "--scenario" && has_value) {
            options->scenarios.push_back(argv[++i]);
        } else if (arg == "--lint" || arg == "--lint=error") {
            // The last one given decides: `--lint=error --lint` leaves 1.
            options->lint = arg == "--lint" ? 1 : 2;
        } else if (arg == "--update") {
            options->update = true;
        } else if (arg == "--record" && has_value) {
            if (!options->record.empty()) return *error = "--record given twice", false;
            options->record = argv[++i];
            if (options->record.empty()) return *error = "--record needs a file", false;
        } else if (arg == "--junit" && has_value) {
            options->junit = argv[++i];
        } else if (arg == "--report" && has_value) {
            if (!options->report.empty()) return *error = "--report given twice", false;
            options->report = argv[++i];
            if (options->report.empty()) return *error = "--report needs a folder", false;
        } else if (arg == "--coverage" && has_value) {
            if (!options->coverage.empty()) return *error = "--coverage given twice", false;
            options->coverage = argv[++i];
            if (options->coverage.empty()) return *error = "--coverage needs a file", false;
        } else if (arg == "--coverage-report" && has_value) {
            options->coverage_report = argv[++i];
            if (options->coverage_report.empty())
                return *error = "--coverage-report needs a file", false;
        } else {
            return *error = "unknown option or missing value: " + arg, false;
        }
    }
    return true;
}

// Only the first conflict found is reported, in the order of the tests. Options without a flag
// count as given when their string or list is not empty, which relies on the empty defaults in
// Options.
bool check_scenario_options(const Options &options, std::string *error) {
    if (options.scenarios.empty() &&
        (options.update || !options.junit.empty() || !options.goldens.empty()))
        return *error = "--update, --goldens and --junit go with --scenario", false;
    if (options.scenarios.empty() && !options.report.empty())
        return *error = "--report goes with --scenario", false;
    // The table comes from a file that earlier runs filled, so whatever names or steers a new run
    // contradicts it: `--coverage-report c -- ./app` fails here because host is not empty.
    if (!options.coverage_report.empty() &&
        (!options.host.empty() || !options.scenarios.empty() || options.keys_given ||
         options.web_given || !options.coverage.empty()))
        return *error = "--coverage-report prints a table and runs nothing: no host or run options",
               false;
    if (!options.web_given && !options.web_hosts.empty())
        return *error = "--web-host goes with --web", false;
    if (!options.scenarios.empty() && (options.keys_given || !options.png_folder.empty()))
        return *error = "--scenario takes no --keys or --png: its steps press the keys", false;
    // A scenario runs on its own virtual clock, which no browser could follow.
    if (!options.scenarios.empty() && options.web_given)
        return *error = "--scenario takes no --web: its steps drive a virtual clock", false;
    // --web is absent from this list because a session in the browser can be recorded too:
    // `--record s.yaml --web 0` passes, while `--record s.yaml --png out` is refused.
    if (!options.record.empty() &&
        (!options.scenarios.empty() || options.keys_given || !options.png_folder.empty()))
        return *error = "--record records a session at the keys: no --scenario, --keys or --png",
               false;
    return true;
}

}  // namespace tavlosim
