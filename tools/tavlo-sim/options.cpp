#include "tools/tavlo-sim/options.h"

#include <algorithm>

namespace tavlosim {

const char *const kSynopsis = "tavlo-sim [options] [-- HOST ARGS...]";

const char *const kSummary =
    "Runs HOST (by default the bundled example host) against simulated devices: its\n"
    "screens are drawn in the terminal and the keyboard is its keypad.\n";

const char *const kKeysNote =
    "Keys: 1-9 0 * # as on the keypad, up/down focus, left/right cursor, Enter ok,\n"
    "Backspace back, Esc cancel, Tab input mode, Delete; q or Ctrl-C quits.\n"
    "Without a terminal, or with --keys, --ascii or --png, the run is scripted; the\n"
    "example host then types its own demo keys unless --keys is given.\n";

const char *const kExitNote =
    "Exit status: the host's (128 + a signal that killed it); 127 when HOST is not\n"
    "found and 126 when it cannot be executed, as in a shell; 1 when it cannot start or\n"
    "never opens a simulated device, 2 for a bad command line, 124 when a scripted run\n"
    "reaches 10 virtual minutes or the watchdog (--watchdog) ends a run.\n";

namespace {

// A count from 1 to a million, or -1 for anything else.
int count_of(const std::string &text) {
    if (text.empty() || text.size() > 7 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const int count = std::stoi(text);
    return count >= 1 && count <= 1000000 ? count : -1;
}

}  // namespace

// In the order of --help.
const std::vector<OptionSpec> kOptionSpecs = {
    {"--keys", nullptr, Value::Next, "SCRIPT", "a key script", false, true,
     "type SCRIPT instead of the keyboard, on the virtual clock:\n"
     "0-9 * # (one press per character), up down left right ok back\n"
     "cancel mode del confirm, +DURATION pauses (+1s, +250ms) and\n"
     "@DURATION times, counted from the opening of the keypad",
     [](Options &o, const std::string &v) { o.keys = v, o.keys_given = true; },
     "Type SCRIPT instead of the keyboard, on a virtual clock, so that multi-tap windows and "
     "cursor blinks come out the same on every run. Its words: 0-9, * and # (one press per "
     "character: 444 is three presses), up down left right ok back cancel mode del confirm, "
     "pauses +1s, +250ms, +1.5s, and times @3s. Times count from the moment the host opens the "
     "keypad (its first form or key poll); the first press comes 0.6 s after it, and every "
     "press takes 0.2 s. Put +1s between two letters of the same key. A script without a key, "
     "a time that goes back (before the end of the press before it) and a duration that is not "
     "plain digits with a unit are refused."},
    {"--ascii", nullptr, Value::None, nullptr, nullptr, false, false,
     "print each shown screen as text ('#' ink, '.' field)",
     [](Options &o, const std::string &) { o.ascii = true; },
     "Print each shown screen as text ('#' ink, '.' field), and under it the texts read on "
     "it, one a line: text 38,0 reverse \"User Settings\" gives the top-left corner of the first "
     "character's cell, and reverse for light letters on ink. The run is scripted."},
    {"--png", nullptr, Value::Next, "DIR", "a folder", true, true,
     "write each shown screen as DIR/screen-NNN.png",
     [](Options &o, const std::string &v) { o.png_folder = v; },
     "Write each shown screen as DIR/screen-NNN.png, 544 x 272 in the LCD's colours: the glass "
     "four times its size in a field of 8 pixels on every side. DIR is made if it is missing, "
     "and refused before the run if no file can be written there. The run is scripted."},
    {"--allow-commands", nullptr, Value::None, nullptr, nullptr, false, false,
     "run the host's own commands: its system() and popen() ones,\n"
     "and the programs that its processes start (a wrapper script's\n"
     "own); by default they are shown as \"not run\" and give 127",
     [](Options &o, const std::string &) { o.allow_commands = true; },
     "Run the host's own commands: its system() and popen() ones, and the programs that its "
     "processes start (a wrapper script's own). By default every one but the library's "
     "refresh and version commands is not run: the log shows \"not run: reboot\" and the call "
     "gives the shell's \"command not found\" status, 127; a program that is not run ends with "
     "127 before its main. A real upgrade program asks for reboots and flash writes, and "
     "tavlo-sim often runs as root: give this option only when you know what the host runs. "
     "Allowed commands run under the simulator too, and in the sandbox.",
     "sandbox.md"},
    {"--no-sandbox", nullptr, Value::None, nullptr, nullptr, false, false,
     "run the host on this machine as it is, where the run's\n"
     "namespaces cannot be made: by default its processes see the\n"
     "machine read-only, no device of it, no network, and write\n"
     "only to the working directory",
     [](Options &o, const std::string &) { o.no_sandbox = true; },
     "Run the host on this machine as it is, where the run's namespaces cannot be made: by "
     "default its processes see the machine read-only, no device of it, no network, and "
     "write only to the working directory. A warning line says so, and what slips past the "
     "simulator reaches the machine.",
     "sandbox.md#the-sandbox"},
    {"--sysroot", nullptr, Value::Next, "DIR", "a folder", true, true,
     "the board's runtime for a host built for the board (armhf),\n"
     "which runs under qemu-arm: by default /usr/arm-linux-gnueabihf",
     [](Options &o, const std::string &v) { o.sysroot = v; },
     "The board's runtime for a host built for the board (armhf), which runs under qemu-arm: "
     "by default Debian's /usr/arm-linux-gnueabihf.",
     "board.md"},
    {"--web", nullptr, Value::Next, "[ADDRESS:]PORT", "a port", false, true,
     "show the run in a web browser too, at http://ADDRESS:PORT/\n"
     "(127.0.0.1 unless given; port 0 takes a free one), whose\n"
     "keypad and keyboard type; real time, so no --keys or --png",
     [](Options &o, const std::string &v) { o.web = v, o.web_given = true; },
     "Show the run in a web browser too, at http://ADDRESS:PORT/ (127.0.0.1 unless given; "
     "port 0 takes a free one), whose keypad and keyboard type. The run is then in real time "
     "with the browser's keys, so it takes no --keys and no --png.",
     "#the-web-view"},
    {"--web-host", nullptr, Value::Next, "NAME", "a name", true, false,
     "with --web: answer requests for NAME too (again for more);\n"
     "off loopback it answers only its own ADDRESS:PORT otherwise",
     [](Options &o, const std::string &v) { o.web_hosts.push_back(v); },
     "With --web: answer requests that name NAME too (again for more names), such as the "
     "machine's own name when it listens on another address than loopback, where it answers "
     "only its own ADDRESS:PORT otherwise.",
     "#the-web-view"},
    {"--scenario", nullptr, Value::Next, "FILE", "a file", false, false,
     "run the YAML scenario FILE (again for more) on -- HOST instead:\n"
     "its steps press and type keys, wait and check what the host\n"
     "shows; exit status 0 passed, 1 an expectation failed, 2 an error",
     [](Options &o, const std::string &v) { o.scenarios.push_back(v); }, nullptr, "scenarios.md"},
    {"--update", nullptr, Value::None, nullptr, nullptr, false, false,
     "with --scenario: expect-screen writes its golden picture",
     [](Options &o, const std::string &) { o.update = true; }, nullptr,
     "scenarios.md#when-a-step-fails"},
    {"--goldens", nullptr, Value::Next, "DIR", "a folder", true, true,
     "with --scenario: the golden pictures must lie inside DIR\n"
     "(by default inside the scenario's folder)",
     [](Options &o, const std::string &v) { o.goldens = v; }, nullptr, "scenarios.md"},
    {"--junit", nullptr, Value::Next, "FILE", "a file", false, true,
     "with --scenario: the results as JUnit XML in FILE",
     [](Options &o, const std::string &v) { o.junit = v; }, nullptr,
     "scenarios.md#when-a-step-fails"},
    {"--lint", nullptr, Value::Attached, "error", nullptr, false, true,
     "print at the end every text that the glass shows cut (past its\n"
     "box or the glass, or at the 63 characters a line holds);\n"
     "with =error such a text makes a run that went well give 3",
     [](Options &o, const std::string &v) { o.lint = v.empty() ? 1 : 2; }, nullptr,
     "scenarios.md#texts-that-do-not-fit"},
    {"--watchdog", nullptr, Value::Next, "SECONDS", "a number of seconds", true, true,
     "end a scripted run or a scenario whose virtual clock has not\n"
     "moved for SECONDS of real time (by default 10; 0: never), with\n"
     "what each thread of the run was doing, status 124",
     [](Options &o, const std::string &v) { o.watchdog = v; }, nullptr, "sandbox.md#the-watchdog"},
    {"--log-level", nullptr, Value::Next, "LEVEL", "debug, info, err or crit", true, true,
     "show the log's lines of LEVEL and up (a line's first word,\n"
     "\"[debug]\" or \"err:\", names its level; others count as info):\n"
     "by default info and up in the terminal and the web page, every\n"
     "line in what is written out (a scripted run's output, reports)",
     [](Options &o, const std::string &v) { o.log_level = v; },
     "Show the log's lines of LEVEL (debug, info, err or crit) and up. A line's level is the "
     "one its first word names, as logging functions commonly write it (\"[debug] Opened "
     "Dialog 0x0.\", \"err: ...\": in brackets or before a colon, in any case); any other line "
     "(the host's own output, tavlo-sim's notes) counts as info. Unless told, the terminal's "
     "log area and the web page show info and up, so that the library's debug lines do not "
     "fill them, while what is written out (a scripted run's output, --scenario's --ascii "
     "lines, the JUnit file and the HTML report's log) holds every line; with the option, all "
     "of them keep LEVEL and up. A scenario's expect-log and wait-log always see every line."},
    {"--version", nullptr, Value::None, nullptr, nullptr, false, false, "print tavlo-sim's version",
     [](Options &o, const std::string &) { o.version = true; },
     "Print tavlo-sim's version, which is the library's (tavlo-sim 2.0.0.15)."},
    {"--record", nullptr, Value::Next, "FILE", "a file", true, true,
     "write the session at the terminal or in the web view as a\n"
     "scenario in FILE when it ends, to replay with --scenario",
     [](Options &o, const std::string &v) { o.record = v; },
     "Write the session at the terminal or in the web view (--web, alone or beside the "
     "terminal) as a scenario in FILE when it ends, to replay with --scenario.",
     "scenarios.md#recording-a-session"},
    {"--record-secrets", nullptr, Value::None, nullptr, nullptr, false, false,
     "with --record: write what is typed into a password line as\n"
     "typed; by default it is written as ${TAVLO_SECRET_N}, which the\n"
     "replay reads from the environment",
     [](Options &o, const std::string &) { o.record_secrets = true; }, nullptr,
     "scenarios.md#recording-a-session"},
    {"--report", nullptr, Value::Next, "DIR", "a folder", true, true,
     "with --scenario: an HTML page for each scenario and an index\n"
     "in DIR: every step, its screen, keys and log lines",
     [](Options &o, const std::string &v) { o.report = v; }, nullptr,
     "scenarios.md#a-report-to-look-at"},
    {"--coverage", nullptr, Value::Next, "FILE", "a file", true, true,
     "add to FILE which of the library's screens, titles and soft\n"
     "keys the run showed, and which soft keys were pressed",
     [](Options &o, const std::string &v) { o.coverage = v; },
     "Add to FILE which of the library's screens, titles and soft keys the run showed, and "
     "which soft keys were pressed: a run with --scenario, --keys, at the terminal or in the "
     "web view.",
     "#screen-coverage"},
    {"--coverage-report", nullptr, Value::Next, "FILE", "a file", true, true,
     "print the table of every run that added to FILE, with\n"
     "what no run reached, and exit",
     [](Options &o, const std::string &v) { o.coverage_report = v; }, nullptr, "#screen-coverage"},
    {"--explore", nullptr, Value::Next, "DIR", "a folder", true, true,
     "explore the host's screens by itself on the virtual clock:\n"
     "every key on each screen where it waits for one, and texts in\n"
     "an input line; DIR/index.html is the map, with a scenario for\n"
     "each screen and each finding (a crash, an exit status, the\n"
     "ceiling, a cut text, a screen no key leaves, other log lines\n"
     "for one screen); exit status 0 nothing found, 1 found, 2 an\n"
     "error; with --coverage FILE it marks what FILE's runs missed",
     [](Options &o, const std::string &v) { o.explore = v; }, nullptr, "explore.md"},
    {"--explore-depth", nullptr, Value::Next, "N", "a number", true, true,
     "with --explore: at most N actions from the start (3)",
     [](Options &o, const std::string &v) { o.explore_depth = count_of(v); }, nullptr,
     "explore.md"},
    {"--explore-runs", nullptr, Value::Next, "N", "a number", true, true,
     "with --explore: at most N runs of the host (1000)",
     [](Options &o, const std::string &v) { o.explore_runs = count_of(v); }, nullptr, "explore.md"},
    {"--jobs", "-j", Value::Next, "N", "a number", true, true,
     "with --explore: N runs at once (one for each processor)",
     [](Options &o, const std::string &v) { o.jobs = count_of(v); }, nullptr, "explore.md"},
    {"--help", "-h", Value::None, nullptr, nullptr, false, false, "this text",
     [](Options &o, const std::string &) { o.help = true; },
     "Print the options in short, with the keys and the exit statuses, and exit."},
};

// In the order they are checked: the first that a command line breaks is told.
const std::vector<OptionRule> kOptionRules = {
    {OptionRule::Needs, {"--update", "--goldens", "--junit"}, {"--scenario"}, nullptr},
    {OptionRule::Needs, {"--report"}, {"--scenario"}, nullptr},
    {OptionRule::Needs, {"--record-secrets"}, {"--record"}, nullptr},
    {OptionRule::Excludes,
     {"--coverage-report"},
     {"--", "--scenario", "--keys", "--web", "--coverage"},
     "it prints a table and runs nothing"},
    {OptionRule::Needs, {"--web-host"}, {"--web"}, nullptr},
    {OptionRule::Excludes, {"--scenario"}, {"--keys", "--png"}, "its steps press the keys"},
    // A scenario runs on its own virtual clock, which no browser could follow.
    {OptionRule::Excludes, {"--scenario"}, {"--web"}, "its steps drive a virtual clock"},
    {OptionRule::Excludes,
     {"--record"},
     {"--scenario", "--keys", "--png"},
     "it records a session at the keys"},
    {OptionRule::Excludes,
     {"--web"},
     {"--keys", "--png"},
     "it runs in real time with the browser's keys"},
    {OptionRule::Needs, {"--explore-depth", "--explore-runs", "--jobs"}, {"--explore"}, nullptr},
    {OptionRule::Excludes,
     {"--explore"},
     {"--scenario", "--keys", "--png", "--web", "--record", "--lint"},
     "it presses the keys itself on a virtual clock and measures every text"},
};

namespace {

const OptionSpec *spec_named(const std::string &word) {
    for (const OptionSpec &spec : kOptionSpecs) {
        if (word == spec.name || (spec.short_name && word == spec.short_name)) return &spec;
        if (spec.value == Value::Attached && word == std::string(spec.name) + "=" + spec.metavar)
            return &spec;
    }
    return nullptr;
}

bool given(const Options &options, const char *name) {
    return std::find(options.given.begin(), options.given.end(), name) != options.given.end();
}

// "--a, --b and --c" (joined by "and"), or "--a, --b or --c".
std::string listed(const std::vector<const char *> &names, const char *last_joint) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? std::string(" ") + last_joint + " " : ", ";
        text += std::string(names[i]) == "--" ? "-- HOST" : names[i];
    }
    return text;
}

bool breaks(const Options &options, const OptionRule &rule) {
    const auto is_given = [&](const char *name) { return given(options, name); };
    if (rule.kind == OptionRule::Needs)
        return std::any_of(rule.options.begin(), rule.options.end(), is_given) &&
               !std::all_of(rule.others.begin(), rule.others.end(), is_given);
    return is_given(rule.options[0]) &&
           std::any_of(rule.others.begin(), rule.others.end(), is_given);
}

std::string told(const OptionRule &rule) {
    if (rule.kind == OptionRule::Needs)
        return listed(rule.options, "and") + (rule.options.size() == 1 ? " goes" : " go") +
               " with " + listed(rule.others, "and");
    return std::string(rule.options[0]) + " takes no " + listed(rule.others, "or") + ": " +
           rule.why;
}

// One word of the command line at i, with its value if it takes one.
bool take(int argc, char **argv, int *i, Options *options, std::string *error) {
    const std::string word = argv[*i];
    const OptionSpec *spec = spec_named(word);
    if (!spec) return *error = "unknown option: " + word, false;
    if (spec->once && given(*options, spec->name))
        return *error = std::string(spec->name) + " given twice", false;
    std::string value;
    if (spec->value == Value::Attached && word != spec->name) value = spec->metavar;
    if (spec->value == Value::Next) {
        if (*i + 1 >= argc || (spec->empty_refused && !*argv[*i + 1]))
            return *error = std::string(spec->name) + " needs " + spec->noun, false;
        value = argv[++*i];
    }
    spec->take(*options, value);
    options->given.push_back(spec->name);
    return true;
}

}  // namespace

bool parse_options(int argc, char **argv, Options *options, std::string *error) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--") {
            options->host.assign(argv + i + 1, argv + argc);
            if (options->host.empty()) return *error = "no HOST after --", false;
            options->given.push_back("--");
            break;
        }
        if (!take(argc, argv, &i, options, error)) return false;
    }
    for (const OptionRule &rule : kOptionRules)
        if (breaks(*options, rule)) return *error = told(rule), false;
    return true;
}

std::string usage_text() {
    std::string text = std::string("usage: ") + kSynopsis + "\n" + kSummary + "\n";
    for (const OptionSpec &spec : kOptionSpecs) {
        if (!spec.help) continue;
        std::string label = "  " + option_label(spec);
        label += label.size() + 2 <= 20 ? std::string(20 - label.size(), ' ') : "  ";
        text += label;
        for (const char *c = spec.help; *c; ++c)
            text += *c == '\n' ? "\n" + std::string(20, ' ') : std::string(1, *c);
        text += "\n";
    }
    return text + "\n" + kKeysNote + "\n" + kExitNote;
}

std::string option_label(const OptionSpec &spec) {
    std::string label = spec.short_name ? std::string(spec.short_name) + ", " : "";
    label += spec.name;
    if (spec.value == Value::Next) label += std::string(" ") + spec.metavar;
    if (spec.value == Value::Attached) label += std::string("[=") + spec.metavar + "]";
    return label;
}

}  // namespace tavlosim
