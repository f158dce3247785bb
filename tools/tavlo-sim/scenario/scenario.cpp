#include "tools/tavlo-sim/scenario/scenario.h"

#include <sys/stat.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

#include "glass/held_folder.h"
#include "tools/tavlo-sim/keys/typing.h"

namespace tavlosim {
namespace {

// A mistake in a scenario: thrown by the checks below, gathered for each part of the file.
struct Refused {
    int line;
    std::string what;
};

[[noreturn]] void refuse(const YAML::Node &node, const std::string &what) {
    throw Refused{node.Mark().line + 1, what};
}

std::string scalar(const YAML::Node &node, const std::string &what) {
    if (!node.IsScalar()) refuse(node, what + " must be a single value");
    return node.Scalar();
}

std::string text_of(const YAML::Node &node, const std::string &what) {
    const std::string text = scalar(node, what);
    if (text.empty()) refuse(node, what + " is empty");
    return text;
}

uint64_t duration_of(const YAML::Node &node, const std::string &what) {
    uint64_t us;
    if (!parse_duration(scalar(node, what), &us))
        refuse(node, what + " \"" + node.Scalar() + "\" is not a duration such as 2s or 250ms");
    return us;
}

long long integer_of(const YAML::Node &node, const std::string &what, long long low,
                     long long high) {
    const std::string text = scalar(node, what);
    char *end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high)
        refuse(node, what + " \"" + text + "\" is not a number from " + std::to_string(low) +
                         " to " + std::to_string(high));
    return value;
}

// The fields of a step given as a mapping: only the known ones, each once.
void check_fields(const YAML::Node &node, const std::string &step,
                  const std::set<std::string> &known) {
    std::set<std::string> seen;
    for (const auto &field : node) {
        const std::string name = scalar(field.first, "a field name");
        if (!known.count(name)) refuse(field.first, step + " has no field \"" + name + "\"");
        if (!seen.insert(name).second) refuse(field.first, step + " gives \"" + name + "\" twice");
    }
}

// A text, or a mapping {text:, timeout:}.
void read_text_and_timeout(const YAML::Node &value, const std::string &name, Step *step) {
    step->us = kDefaultTimeoutUs;
    if (!value.IsMap()) {
        step->text = text_of(value, name);
        return;
    }
    check_fields(value, name, {"text", "timeout"});
    if (!value["text"]) refuse(value, name + " needs a text");
    step->text = text_of(value["text"], name + "'s text");
    if (value["timeout"]) step->us = duration_of(value["timeout"], name + "'s timeout");
}

constexpr int kFullBar = 100;

int percentage_of(const YAML::Node &node, const std::string &what) {
    return static_cast<int>(integer_of(node, what, 0, kFullBar));
}

// A percentage, or a mapping {percent:, timeout:}.
void read_progress_wait(const YAML::Node &value, Step *step) {
    step->us = kDefaultTimeoutUs;
    if (!value.IsMap()) {
        step->low = percentage_of(value, "wait-progress");
        return;
    }
    check_fields(value, "wait-progress", {"percent", "timeout"});
    if (!value["percent"]) refuse(value, "wait-progress needs a percent");
    step->low = percentage_of(value["percent"], "wait-progress's percent");
    if (value["timeout"]) step->us = duration_of(value["timeout"], "wait-progress's timeout");
}

// A percentage, or a mapping {min:, max:} with one of them at least.
void read_progress_range(const YAML::Node &value, Step *step) {
    if (!value.IsMap()) {
        step->low = step->high = percentage_of(value, "expect-progress");
        return;
    }
    check_fields(value, "expect-progress", {"min", "max"});
    if (!value["min"] && !value["max"]) refuse(value, "expect-progress needs a min or a max");
    if (value["min"]) step->low = percentage_of(value["min"], "expect-progress's min");
    if (value["max"]) step->high = percentage_of(value["max"], "expect-progress's max");
    if (step->low > step->high)
        refuse(value, "expect-progress's min " + std::to_string(step->low) + " is above its max " +
                          std::to_string(step->high));
}

void read_presses(const YAML::Node &value, Step *step) {
    const std::string script = text_of(value, "press");
    std::istringstream words(script);
    std::string last;
    for (std::string word; words >> word; last = word)
        if (word[0] == '@') refuse(value, "press takes no times (" + word + "); use wait");
    if (!last.empty() && last[0] == '+')
        refuse(value, "press ends in a pause (" + last + "); use wait");
    std::string error;
    if (!parse_key_script(script, &step->presses, &error)) refuse(value, "press: " + error);
    if (step->presses.empty()) refuse(value, "press names no key");
    const uint64_t first = step->presses.front().offset_us;
    for (ScriptedPress &press : step->presses) press.offset_us -= first;
}

void read_typing(const YAML::Node &value, Step *step) {
    step->text = text_of(value, "type");
    for (char c : step->text)
        if (!typeable(c))
            refuse(value, std::string("type: no key of any input mode gives '") + c + "'");
}

// Where a scenario's pictures are: its folder as the command line names it (for the
// reports), the same without links, and the golden root.
struct Folders {
    std::string shown, real, root;
};

void read_golden(const YAML::Node &value, const Folders &folders, Step *step) {
    step->text = text_of(value, "expect-screen");
    const std::string &name = step->text;
    const bool txt = name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0;
    const bool png = name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
    if (!txt && !png) refuse(value, "expect-screen takes a .txt or a .png picture, not " + name);
    if (name[0] == '/')
        refuse(value, "expect-screen takes a path relative to the scenario's folder, not " + name);
    if (!path_inside(folders.root, folders.real + "/" + name, &step->golden))
        refuse(value, "expect-screen: " + name + " is outside the golden folder " + folders.root +
                          " (the scenario's folder, or --goldens DIR)");
    step->path = folders.shown + name;
}

void read_pattern(const YAML::Node &value, Step *step) {
    step->text = text_of(value, "expect-log");
    std::string why;
    if (!step->pattern.compile(step->text, &why))
        refuse(value, "expect-log: not a regular expression: " + step->text + " (" + why + ")");
}

void read_leds(const YAML::Node &value, Step *step) {
    if (!value.IsMap()) refuse(value, "expect-leds takes {led:, ext-led:, backlight:}");
    check_fields(value, "expect-leds", {"led", "ext-led", "backlight"});
    auto word = [&](const char *name, bool *has, uint32_t *word) {
        if (!value[name]) return;
        *has = true;
        *word = static_cast<uint32_t>(integer_of(value[name], name, 0, UINT32_MAX));
    };
    word("led", &step->has_led, &step->led);
    word("ext-led", &step->has_ext_led, &step->ext_led);
    word("backlight", &step->has_backlight, &step->backlight);
    if (!step->has_led && !step->has_ext_led && !step->has_backlight)
        refuse(value, "expect-leds names no light");
}

void read_exit(const YAML::Node &value, Step *step) {
    step->us = kDefaultTimeoutUs;
    if (!value.IsMap()) {
        step->status = static_cast<int>(integer_of(value, "expect-exit", 0, 255));
        return;
    }
    check_fields(value, "expect-exit", {"status", "timeout"});
    if (!value["status"]) refuse(value, "expect-exit needs a status");
    step->status = static_cast<int>(integer_of(value["status"], "expect-exit's status", 0, 255));
    if (value["timeout"]) step->us = duration_of(value["timeout"], "expect-exit's timeout");
}

using devsim::link::HostFault;

struct FaultName {
    const char *name;
    HostFault fault;
    bool on;
};

constexpr FaultName kFaultNames[] = {
    {"keypad-unplug", HostFault::KeypadUnplugged, true},
    {"keypad-replug", HostFault::KeypadUnplugged, false},
    {"shell-missing", HostFault::ShellMissing, true},
    {"refresh-fails", HostFault::RefreshFails, true},
    {"framebuffer-short-write", HostFault::FramebufferShortWrite, true},
    {"misc-fails", HostFault::MiscFails, true},
};

// fault: NAME sets it (keypad-replug plugs the keypad in again); clear-fault: NAME clears
// it, the version line (hwver) included.
void read_fault(const YAML::Node &value, bool set, Step *step) {
    const char *step_name = set ? "fault" : "clear-fault";
    const std::string name = text_of(value, step_name);
    if (name == "hwver" && set) refuse(value, "fault: hwver takes its line: - hwver: \"TEXT\"");
    if (name == "hwver") {
        step->fault = HostFault::HardwareVersion;
        return;
    }
    if (name == "keypad-replug" && !set)
        refuse(value,
               "clear-fault: keypad-replug is no fault; clear-fault: keypad-unplug plugs "
               "the keypad in again");
    for (const FaultName &known : kFaultNames)
        if (name == known.name) {
            step->fault = known.fault;
            step->on = set && known.on;
            return;
        }
    std::string names;
    for (const FaultName &known : kFaultNames)
        names += std::string(names.empty() ? "" : ", ") + known.name;
    refuse(value, std::string(step_name) + ": unknown fault \"" + name + "\" (" + names +
                      (set ? "" : ", hwver") + ")");
}

// The next probe's line: a text that does not end in a line feed gets one.
void read_hwver(const YAML::Node &value, Step *step) {
    step->fault = HostFault::HardwareVersion;
    step->on = true;
    step->text = scalar(value, "hwver");
    if (step->text.empty() || step->text.back() != '\n') step->text += '\n';
}

struct Kind {
    const char *name;
    Step::Kind kind;
};

constexpr Kind kKinds[] = {
    {"press", Step::Press},
    {"type", Step::Type},
    {"wait", Step::Wait},
    {"wait-text", Step::WaitText},
    {"wait-progress", Step::WaitProgress},
    {"expect-text", Step::ExpectText},
    {"expect-no-text", Step::ExpectNoText},
    {"expect-progress", Step::ExpectProgress},
    {"expect-screen", Step::ExpectScreen},
    {"expect-log", Step::ExpectLog},
    {"expect-leds", Step::ExpectLeds},
    {"expect-exit", Step::ExpectExit},
    {"fault", Step::Fault},
    {"clear-fault", Step::Fault},
    {"hwver", Step::Fault},
    {"expect-no-cut-text", Step::ExpectNoCutText},
};

constexpr const char *kNoCutText = "expect-no-cut-text";

// How a report names the step: its name and its value as the file gives it, a text in
// quotes.
std::string written(const std::string &name, Step::Kind kind, const YAML::Node &value) {
    const bool text = kind == Step::Type || kind == Step::WaitText || kind == Step::ExpectText ||
                      kind == Step::ExpectNoText || kind == Step::ExpectLog || name == "hwver";
    if (value.IsScalar())
        return name + (text ? " \"" + value.Scalar() + "\"" : " " + value.Scalar());
    YAML::Emitter out;
    out << YAML::Flow << value;
    return name + " " + out.c_str();
}

Step read_step(const YAML::Node &node, const Folders &folders) {
    // The one step without a value may stand alone.
    if (node.IsScalar() && node.Scalar() == kNoCutText) {
        Step step;
        step.kind = Step::ExpectNoCutText;
        step.line = node.Mark().line + 1;
        step.written = kNoCutText;
        return step;
    }
    if (!node.IsMap() || node.size() != 1)
        refuse(node, "a step is one name and its value, such as \"- press: ok\"");
    const auto entry = *node.begin();
    const std::string name = scalar(entry.first, "a step's name");
    const YAML::Node &value = entry.second;
    Step step;
    step.line = entry.first.Mark().line + 1;
    const Kind *kind = nullptr;
    for (const Kind &known : kKinds)
        if (name == known.name) kind = &known;
    if (!kind) refuse(entry.first, "unknown step \"" + name + "\"");
    step.kind = kind->kind;
    if (step.kind == Step::ExpectNoCutText) {
        if (!value.IsNull()) refuse(value, name + " takes no value");
        step.written = name;
        return step;
    }
    if (value.IsNull()) refuse(entry.first, name + " needs a value");
    step.written = written(name, step.kind, value);
    switch (step.kind) {
    case Step::Press:
        read_presses(value, &step);
        break;
    case Step::Type:
        read_typing(value, &step);
        break;
    case Step::Wait:
        step.us = duration_of(value, "wait");
        break;
    case Step::WaitText:
        read_text_and_timeout(value, name, &step);
        break;
    case Step::WaitProgress:
        read_progress_wait(value, &step);
        break;
    case Step::ExpectText:
    case Step::ExpectNoText:
        step.text = text_of(value, name);
        break;
    case Step::ExpectProgress:
        read_progress_range(value, &step);
        break;
    case Step::ExpectScreen:
        read_golden(value, folders, &step);
        break;
    case Step::ExpectLog:
        read_pattern(value, &step);
        break;
    case Step::ExpectLeds:
        read_leds(value, &step);
        break;
    case Step::ExpectExit:
        read_exit(value, &step);
        break;
    case Step::Fault:
        if (name == "hwver")
            read_hwver(value, &step);
        else
            read_fault(value, name == "fault", &step);
        break;
    case Step::ExpectNoCutText:
        break;
    }
    return step;
}

// Each part of a file is checked on its own, so that one run of tavlo-sim names every
// mistake in it: the first of each step, of the name and of the fields.
template <typename Check>
void gather(std::vector<Refused> *refusals, Check check) {
    try {
        check();
    } catch (const Refused &refused) {
        refusals->push_back(refused);
    }
}

void read_scenario(const YAML::Node &root, const Folders &folders, Scenario *scenario,
                   std::vector<Refused> *refusals) {
    if (!root.IsMap()) refuse(root, "a scenario is a mapping with a name and steps");
    gather(refusals, [&] { check_fields(root, "a scenario", {"name", "steps"}); });
    gather(refusals, [&] {
        if (root["name"]) scenario->name = text_of(root["name"], "the name");
    });
    const YAML::Node steps = root["steps"];
    if (!steps) refuse(root, "a scenario needs steps");
    if (!steps.IsSequence() || steps.size() == 0) {
        // An empty value has no place of its own: its name has.
        for (const auto &field : root)
            if (field.first.Scalar() == "steps")
                refuse(field.first, "steps must be a list of steps");
    }
    for (const YAML::Node &step : steps)
        gather(refusals, [&] { scenario->steps.push_back(read_step(step, folders)); });
}

std::string listed(const std::string &file, std::vector<Refused> refusals) {
    std::stable_sort(refusals.begin(), refusals.end(),
                     [](const Refused &a, const Refused &b) { return a.line < b.line; });
    std::string text;
    for (const Refused &refused : refusals)
        text += (text.empty() ? "" : "\n") + file + ":" + std::to_string(refused.line) + ": " +
                refused.what;
    return text;
}

// The folder without links, or empty with an error text.
std::string real_folder(const std::string &folder, std::string *error) {
    char *real = realpath(folder.c_str(), nullptr);
    if (!real) return *error = folder + ": " + strerror(errno), "";
    const std::string path = real;
    free(real);
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return *error = folder + ": not a folder", "";
    return path;
}

// Before any host starts, so that none can change what a step compares with.
void read_goldens(Scenario *scenario) {
    for (Step &step : scenario->steps)
        if (step.kind == Step::ExpectScreen)
            step.golden_screen =
                read_golden_screen({scenario->goldens.get(), step.golden, step.path});
}

}  // namespace

bool load_scenario(const std::string &file, Scenario *scenario, std::string *error,
                   const std::string &goldens) {
    scenario->file = file;
    const size_t slash = file.rfind('/');
    scenario->name = slash == std::string::npos ? file : file.substr(slash + 1);
    Folders folders;
    folders.shown = slash == std::string::npos ? "" : file.substr(0, slash + 1);
    std::string why;
    folders.real = real_folder(folders.shown.empty() ? "." : folders.shown, &why);
    folders.root = goldens.empty() ? folders.real : real_folder(goldens, &why);
    if (folders.real.empty() || folders.root.empty())
        return *error = file + ": " + (goldens.empty() ? "" : "--goldens ") + why, false;
    scenario->golden_root = folders.root;
    auto held = std::make_shared<HeldFolder>();
    if (!held->hold(folders.root, false, &why)) return *error = file + ": " + why, false;
    scenario->goldens = held;
    std::vector<Refused> refusals;
    try {
        read_scenario(YAML::LoadFile(file), folders, scenario, &refusals);
        if (refusals.empty()) return read_goldens(scenario), true;
        *error = listed(file, refusals);
    } catch (const Refused &refused) {
        refusals.push_back(refused);
        *error = listed(file, refusals);
    } catch (const YAML::BadFile &) {
        *error = file + ": cannot be read";
    } catch (const YAML::Exception &bad) {
        *error = file + ":" + std::to_string(bad.mark.line + 1) + ": " + bad.msg;
    }
    return false;
}

}  // namespace tavlosim
