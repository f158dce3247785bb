#include "tools/tavlo-sim/scenario/step_kinds.h"

#include <stdio.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "glass/held_folder.h"
#include "tools/tavlo-sim/keys/typing.h"
#include "tools/tavlo-sim/scenario/near_names.h"
#include "tools/tavlo-sim/scenario/yaml_checks.h"

namespace tavlosim {
namespace {

using devsim::link::HostFault;

constexpr int kFullBar = 100;

int percentage_of(const YAML::Node &node, const std::string &what) {
    return static_cast<int>(integer_of(node, what, 0, kFullBar));
}

// A value, or a mapping of it {field:, timeout:}; the time-out is the default unless given.
template <typename Read>
uint64_t read_with_timeout(const YAML::Node &value, const std::string &step, const char *field,
                           const char *missing, Read read) {
    if (!value.IsMap()) {
        read(value, step);
        return kDefaultTimeoutUs;
    }
    check_fields(value, step, {field, "timeout"});
    if (!value[field]) refuse(value, step + " needs " + missing);
    read(value[field], step + "'s " + field);
    return value["timeout"] ? duration_of(value["timeout"], step + "'s timeout")
                            : kDefaultTimeoutUs;
}

StepFields read_press(const YAML::Node &value, const Folders &) {
    const std::string script = text_of(value, "press");
    std::istringstream words(script);
    std::string last;
    for (std::string word; words >> word; last = word)
        if (word[0] == '@') refuse(value, "press takes no times (" + word + "); use wait");
    if (!last.empty() && last[0] == '+')
        refuse(value, "press ends in a pause (" + last + "); use wait");
    steps::Press press;
    std::string error;
    if (!parse_key_script(script, &press.presses, &error)) refuse(value, "press: " + error);
    if (press.presses.empty()) refuse(value, "press names no key");
    const uint64_t first = press.presses.front().offset_us;
    for (ScriptedPress &one : press.presses) one.offset_us -= first;
    return press;
}

StepFields read_type(const YAML::Node &value, const Folders &) {
    steps::Type type{text_with_variables(value, "type")};
    for (char c : type.text)
        if (!typeable(c))
            refuse(value, std::string("type: no key of any input mode gives '") + c + "'");
    return type;
}

StepFields read_wait(const YAML::Node &value, const Folders &) {
    return steps::Wait{duration_of(value, "wait")};
}

StepFields read_wait_text(const YAML::Node &value, const Folders &) {
    steps::WaitText wait;
    wait.timeout_us = read_with_timeout(value, "wait-text", "text", "a text",
                                        [&](const YAML::Node &text, const std::string &what) {
                                            wait.text = text_with_variables(text, what);
                                        });
    return wait;
}

StepFields read_expect_text(const YAML::Node &value, const Folders &) {
    return steps::ExpectText{text_with_variables(value, "expect-text")};
}

StepFields read_expect_no_text(const YAML::Node &value, const Folders &) {
    return steps::ExpectNoText{text_with_variables(value, "expect-no-text")};
}

StepFields read_wait_progress(const YAML::Node &value, const Folders &) {
    steps::WaitProgress wait;
    wait.timeout_us = read_with_timeout(value, "wait-progress", "percent", "a percent",
                                        [&](const YAML::Node &percent, const std::string &what) {
                                            wait.percent = percentage_of(percent, what);
                                        });
    return wait;
}

// A percentage, or a mapping {min:, max:} with one of them at least.
StepFields read_expect_progress(const YAML::Node &value, const Folders &) {
    steps::ExpectProgress range;
    if (!value.IsMap()) {
        range.low = range.high = percentage_of(value, "expect-progress");
        return range;
    }
    check_fields(value, "expect-progress", {"min", "max"});
    if (!value["min"] && !value["max"]) refuse(value, "expect-progress needs a min or a max");
    if (value["min"]) range.low = percentage_of(value["min"], "expect-progress's min");
    if (value["max"]) range.high = percentage_of(value["max"], "expect-progress's max");
    if (range.low > range.high)
        refuse(value, "expect-progress's min " + std::to_string(range.low) + " is above its max " +
                          std::to_string(range.high));
    return range;
}

bool ends_in(const std::string &name, const char *suffix) {
    const size_t length = strlen(suffix);
    return name.size() > length && name.compare(name.size() - length, length, suffix) == 0;
}

StepFields read_expect_screen(const YAML::Node &value, const Folders &folders) {
    steps::ExpectScreen screen;
    screen.name = text_of(value, "expect-screen");
    const std::string &name = screen.name;
    if (!ends_in(name, ".txt") && !ends_in(name, ".png"))
        refuse(value, "expect-screen takes a .txt or a .png picture, not " + name);
    if (name[0] == '/')
        refuse(value, "expect-screen takes a path relative to the scenario's folder, not " + name);
    if (!path_inside(folders.root, folders.real + "/" + name, &screen.golden))
        refuse(value, "expect-screen: " + name + " is outside the golden folder " + folders.root +
                          " (the scenario's folder, or --goldens DIR)");
    screen.path = folders.shown + name;
    return screen;
}

// What a message quotes of a text that may be long: its first line, at most 80 bytes.
std::string quoted_part(const std::string &text) {
    const size_t end = std::min<size_t>(text.find('\n'), 80);
    return end >= text.size() ? text : text.substr(0, end) + "...";
}

void read_pattern(const YAML::Node &value, const std::string &what, std::string *text,
                  LogPattern *pattern) {
    *text = text_of(value, what);
    std::string why;
    if (!pattern->compile(*text, &why))
        refuse(value, what + ": not a regular expression: " + quoted_part(*text) + " (" +
                          quoted_part(why) + ")");
}

StepFields read_expect_log(const YAML::Node &value, const Folders &) {
    steps::ExpectLog log;
    read_pattern(value, "expect-log", &log.text, &log.pattern);
    return log;
}

StepFields read_wait_log(const YAML::Node &value, const Folders &) {
    steps::WaitLog wait;
    wait.timeout_us = read_with_timeout(value, "wait-log", "pattern", "a pattern",
                                        [&](const YAML::Node &pattern, const std::string &what) {
                                            read_pattern(pattern, what, &wait.text, &wait.pattern);
                                        });
    return wait;
}

StepFields read_expect_no_log(const YAML::Node &value, const Folders &) {
    steps::ExpectNoLog log;
    read_pattern(value, "expect-no-log", &log.text, &log.pattern);
    return log;
}

StepFields read_expect_leds(const YAML::Node &value, const Folders &) {
    if (!value.IsMap()) refuse(value, "expect-leds takes {led:, ext-led:, backlight:}");
    check_fields(value, "expect-leds", {"led", "ext-led", "backlight"});
    steps::ExpectLeds leds;
    auto word = [&](const char *name, std::optional<uint32_t> *word) {
        if (value[name])
            *word = static_cast<uint32_t>(integer_of(value[name], name, 0, UINT32_MAX));
    };
    word("led", &leds.led);
    word("ext-led", &leds.ext_led);
    word("backlight", &leds.backlight);
    if (!leds.led && !leds.ext_led && !leds.backlight) refuse(value, "expect-leds names no light");
    return leds;
}

StepFields read_expect_exit(const YAML::Node &value, const Folders &) {
    steps::ExpectExit exit;
    exit.timeout_us = read_with_timeout(value, "expect-exit", "status", "a status",
                                        [&](const YAML::Node &status, const std::string &what) {
                                            exit.status =
                                                static_cast<int>(integer_of(status, what, 0, 255));
                                        });
    return exit;
}

struct FaultName {
    const char *name;
    HostFault fault;
    bool set;
};

constexpr FaultName kFaultNames[] = {
    {"keypad-unplug", HostFault::KeypadUnplugged, true},
    {"keypad-replug", HostFault::KeypadUnplugged, false},
    {"shell-missing", HostFault::ShellMissing, true},
    {"refresh-fails", HostFault::RefreshFails, true},
    {"framebuffer-short-write", HostFault::FramebufferShortWrite, true},
    {"misc-fails", HostFault::MiscFails, true},
    {"version-missing", HostFault::VersionMissing, true},
};

// fault: NAME sets it (keypad-replug plugs the keypad in again); clear-fault: NAME clears
// it, the version line (hwver) included.
steps::Fault read_fault_name(const YAML::Node &value, bool set) {
    const char *step_name = set ? "fault" : "clear-fault";
    const std::string name = text_of(value, step_name);
    if (name == "hwver" && set) refuse(value, "fault: hwver takes its line: - hwver: \"TEXT\"");
    if (name == "hwver") return steps::Fault{HostFault::HardwareVersion, false, ""};
    if (name == "keypad-replug" && !set)
        refuse(value,
               "clear-fault: keypad-replug is no fault; clear-fault: keypad-unplug plugs "
               "the keypad in again");
    for (const FaultName &known : kFaultNames)
        if (name == known.name) return steps::Fault{known.fault, set && known.set, ""};
    std::string names;
    std::vector<std::string> known_names;
    for (const FaultName &known : kFaultNames) {
        names += std::string(names.empty() ? "" : ", ") + known.name;
        known_names.push_back(known.name);
    }
    refuse(value, std::string(step_name) + ": unknown fault \"" + name + "\"" +
                      did_you_mean(name, known_names) + " (" + names + (set ? "" : ", hwver") +
                      ")");
}

StepFields read_fault(const YAML::Node &value, const Folders &) {
    return read_fault_name(value, true);
}

StepFields read_clear_fault(const YAML::Node &value, const Folders &) {
    return read_fault_name(value, false);
}

// The next probe's line: a text that does not end in a line feed gets one.
StepFields read_hwver(const YAML::Node &value, const Folders &) {
    steps::Fault hwver{HostFault::HardwareVersion, true, scalar(value, "hwver")};
    if (hwver.line.empty() || hwver.line.back() != '\n') hwver.line += '\n';
    return hwver;
}

StepFields read_no_cut_text(const YAML::Node &, const Folders &) {
    return steps::ExpectNoCutText{};
}

// ---- writing a step back --------------------------------------------------------------

// 2s, 250ms, 1.000001s: what parse_duration reads back as the same time.
std::string duration_text(uint64_t us) {
    if (us % 1000000 == 0) return std::to_string(us / 1000000) + "s";
    if (us % 1000 == 0) return std::to_string(us / 1000) + "ms";
    char text[32];
    snprintf(text, sizeof text, "%llu.%06llus", static_cast<unsigned long long>(us / 1000000),
             static_cast<unsigned long long>(us % 1000000));
    std::string written = text;
    while (written[written.size() - 2] == '0') written.erase(written.size() - 2, 1);
    return written;
}

// The value alone, or a mapping of it with the time-out where that is not the default.
std::string with_timeout(const char *field, const std::string &value, uint64_t timeout_us) {
    if (timeout_us == kDefaultTimeoutUs) return value;
    return std::string("{") + field + ": " + value + ", timeout: " + duration_text(timeout_us) +
           "}";
}

std::string hex(uint32_t word) {
    char text[16];
    snprintf(text, sizeof text, "0x%x", word);
    return text;
}

std::string yaml_of(const steps::Press &press) {
    std::string words;
    uint64_t next_us = 0;
    for (const ScriptedPress &one : press.presses) {
        if (!words.empty()) words += " ";
        if (one.offset_us > next_us) words += "+" + duration_text(one.offset_us - next_us) + " ";
        words += key_word(one.code);
        next_us = one.offset_us + kPressGapUs;
    }
    return "press: " + yaml_quoted(words);
}

std::string yaml_of(const steps::Type &type) { return "type: " + yaml_quoted(type.text); }

std::string yaml_of(const steps::Wait &wait) { return "wait: " + duration_text(wait.us); }

std::string yaml_of(const steps::WaitText &wait) {
    return "wait-text: " + with_timeout("text", yaml_quoted(wait.text), wait.timeout_us);
}

std::string yaml_of(const steps::WaitProgress &wait) {
    return "wait-progress: " +
           with_timeout("percent", std::to_string(wait.percent), wait.timeout_us);
}

std::string yaml_of(const steps::ExpectText &expect) {
    return "expect-text: " + yaml_quoted(expect.text);
}

std::string yaml_of(const steps::ExpectNoText &expect) {
    return "expect-no-text: " + yaml_quoted(expect.text);
}

std::string yaml_of(const steps::ExpectProgress &range) {
    if (range.low == range.high) return "expect-progress: " + std::to_string(range.low);
    return "expect-progress: {min: " + std::to_string(range.low) +
           ", max: " + std::to_string(range.high) + "}";
}

std::string yaml_of(const steps::ExpectScreen &screen) {
    return "expect-screen: " + yaml_quoted(screen.name);
}

std::string yaml_of(const steps::ExpectLog &log) { return "expect-log: " + yaml_quoted(log.text); }

std::string yaml_of(const steps::WaitLog &wait) {
    return "wait-log: " + with_timeout("pattern", yaml_quoted(wait.text), wait.timeout_us);
}

std::string yaml_of(const steps::ExpectNoLog &log) {
    return "expect-no-log: " + yaml_quoted(log.text);
}

std::string yaml_of(const steps::ExpectLeds &leds) {
    std::string fields;
    auto add = [&](const char *name, const std::optional<uint32_t> &word) {
        if (word) fields += (fields.empty() ? "" : ", ") + std::string(name) + ": " + hex(*word);
    };
    add("led", leds.led);
    add("ext-led", leds.ext_led);
    add("backlight", leds.backlight);
    return "expect-leds: {" + fields + "}";
}

std::string yaml_of(const steps::ExpectExit &exit) {
    return "expect-exit: " + with_timeout("status", std::to_string(exit.status), exit.timeout_us);
}

std::string yaml_of(const steps::Fault &fault) {
    if (fault.fault == HostFault::HardwareVersion) {
        if (!fault.set) return "clear-fault: hwver";
        const std::string line = fault.line.substr(0, fault.line.size() - 1);
        return "hwver: " + yaml_quoted(line);
    }
    for (const FaultName &known : kFaultNames)
        if (known.fault == fault.fault && known.set)
            return std::string(fault.set ? "fault: " : "clear-fault: ") + known.name;
    return "";
}

std::string yaml_of(const steps::ExpectNoCutText &) { return "expect-no-cut-text"; }

}  // namespace

const std::vector<StepKind> kStepKinds = {
    {"press",
     "the words of `--keys`: `2 3 ok`, `444`, `down`, pauses `+1s` before a key (no `@` times)",
     "the keys have gone in, 0.2 s apart (see Time)", true, false, read_press},
    {"type", "a text", "it has been typed by multi-tap into the focused line", true, true,
     read_type},
    {"wait", "a duration: `2s`, `250ms`, `1.5s`", "the time has passed (or the program has ended)",
     true, false, read_wait},
    {"wait-text", "a text, or `{text: ..., timeout: 30s}`",
     "a screen shows the text, within the time-out (10 s unless given): the glass now, a "
     "frame refreshed since the step before it began (see Time), or one still to come",
     true, true, read_wait_text},
    {"expect-text", "a text", "the glass shows it now", true, true, read_expect_text},
    {"expect-no-text", "a text", "the glass does not show it now", true, true, read_expect_no_text},
    {"wait-progress", "a percentage from 0 to 100, or `{percent: 100, timeout: 30s}`",
     "the progress screen's bar reaches it, within the time-out (10 s unless given; see "
     "\"Reading the glass\")",
     true, false, read_wait_progress},
    {"expect-progress", "a percentage, or `{min: 40, max: 60}` (either bound may be left out)",
     "the glass is the progress screen now, its bar at that percentage or within the bounds", true,
     false, read_expect_progress},
    {"expect-screen",
     "a golden picture, `NAME.txt` or `NAME.png`, by a path relative to the scenario's folder "
     "that stays inside the golden folder (see below)",
     "the glass is that picture, pixel for pixel", true, false, read_expect_screen},
    {"expect-log",
     "a regular expression in [RE2's syntax](https://github.com/google/re2/wiki/Syntax), best "
     "in single quotes",
     "a line so far of the program's output or of the library's log (through your logging "
     "functions), or a tavlo-sim note (`tavlo-sim: LED ...`, `not run: ...`), matches it "
     "somewhere",
     true, true, read_expect_log},
    {"wait-log", "an expression as for `expect-log`, or `{pattern: ..., timeout: 30s}`",
     "a line that matches comes, within the time-out (10 s unless given), or came since the "
     "step before it began (see Time); looked for every 10 ms of virtual time",
     true, true, read_wait_log},
    {"expect-no-log", "an expression as for `expect-log`",
     "no line since the step before it began (see Time) matches it", true, true,
     read_expect_no_log},
    {"expect-leds", "`{led: 0x3, ext-led: 0, backlight: 1}`, any of the three",
     "the last words written are those (0 before any)", true, false, read_expect_leds},
    {"expect-exit", "a status (128 + signal for a signal), or `{status: 0, timeout: 30s}`",
     "the program ends with it, within the time-out (10 s unless given)", true, false,
     read_expect_exit},
    {"fault", "a fault's name (see \"Faults\" below)",
     "at once: it is set in every process of the program, before its clock moves on", true, false,
     read_fault},
    {"clear-fault", "a fault's name, or `hwver`", "at once, as `fault`: it is cleared", true, false,
     read_clear_fault},
    {"hwver",
     "the line that the next version probe reads, `\"59.0.0.1\"` (`clear-fault: hwver` goes "
     "back to `1.0.0.0.0.0.0.0`)",
     "at once, as `fault`", true, true, read_hwver},
    {"expect-no-cut-text", "none: `- expect-no-cut-text`",
     "no screen so far has had a text cut (see \"Texts that do not fit\")", false, false,
     read_no_cut_text},
};

const StepKind *step_kind(const std::string &name) {
    for (const StepKind &kind : kStepKinds)
        if (name == kind.name) return &kind;
    return nullptr;
}

std::string step_yaml(const StepFields &fields) {
    return std::visit([](const auto &kind) { return yaml_of(kind); }, fields);
}

std::string yaml_quoted(const std::string &text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string step_reference() {
    std::string table = "| Step | Value | Passes when |\n|---|---|---|\n";
    for (const StepKind &kind : kStepKinds)
        table +=
            std::string("| `") + kind.name + "` | " + kind.value + " | " + kind.passes + " |\n";
    return table;
}

}  // namespace tavlosim
