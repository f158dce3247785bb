#include "tools/tavlo-sim/scenario/scenario.h"

#include <sys/stat.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <fstream>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "glass/held_folder.h"
#include "tools/tavlo-sim/scenario/near_names.h"
#include "tools/tavlo-sim/scenario/step_kinds.h"
#include "tools/tavlo-sim/scenario/yaml_checks.h"

namespace tavlosim {
namespace {

// How a report names the step: its name and its value as the file gives it, a text in
// quotes.
std::string written(const StepKind &kind, const YAML::Node &value) {
    const std::string name = kind.name;
    if (value.IsScalar())
        return name + (kind.text_value ? " \"" + value.Scalar() + "\"" : " " + value.Scalar());
    YAML::Emitter out;
    out << YAML::Flow << value;
    return name + " " + out.c_str();
}

Step read_step(const YAML::Node &node, const Folders &folders) {
    Step step;
    // A step without a value may stand alone.
    const StepKind *alone = node.IsScalar() ? step_kind(node.Scalar()) : nullptr;
    if (alone && !alone->takes_value) {
        step.line = node.Mark().line + 1;
        step.written = alone->name;
        step.fields = alone->read(node, folders);
        return step;
    }
    if (!node.IsMap() || node.size() != 1)
        refuse(node, "a step is one name and its value, such as \"- press: ok\"");
    const auto entry = *node.begin();
    const std::string name = scalar(entry.first, "a step's name");
    const YAML::Node &value = entry.second;
    step.line = entry.first.Mark().line + 1;
    const StepKind *kind = step_kind(name);
    if (!kind) {
        std::vector<std::string> names;
        for (const StepKind &known : kStepKinds) names.push_back(known.name);
        refuse(entry.first, "unknown step \"" + name + "\"" + did_you_mean(name, names));
    }
    if (!kind->takes_value) {
        if (!value.IsNull()) refuse(value, name + " takes no value");
        step.written = name;
    } else {
        if (value.IsNull()) refuse(entry.first, name + " needs a value");
        step.written = written(*kind, value);
    }
    step.fields = kind->read(value, folders);
    return step;
}

// Each part of a file is checked on its own, so that one run of tavlo-sim names every
// mistake in it: the first of each step, of the name and of the fields.
template <typename Check>
void gather(std::vector<Refused> *refusals, Check check) {
    // Only Refused is caught. An exception from yaml-cpp passes through to load_scenario and ends
    // the reading.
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
    if (!steps)
        refuse(root, "a scenario needs steps, a list of them such as \"- wait-text: Ready\"");
    if (!steps.IsSequence() || steps.size() == 0) {
        // An empty value has no place of its own: its name has.
        const std::string why =
            steps.IsNull() || steps.IsSequence()
                ? "steps is empty: a scenario needs one step at least, such as a line "
                  "\"  - wait-text: Ready\" under it"
                : "steps must be a list of steps, each on a line of its own as \"- NAME: VALUE\"";
        for (const auto &field : root)
            if (field.first.Scalar() == "steps") refuse(field.first, why);
    }
    for (const YAML::Node &step : steps)
        gather(refusals, [&] { scenario->steps.push_back(read_step(step, folders)); });
}

std::string listed(const std::string &file, std::vector<Refused> refusals) {
    // Mistakes are gathered in the order of the checks, not of the file: an unknown field below
    // the steps is found before a bad step. The stable sort keeps that order for two on the same
    // line.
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
    // realpath allocates the result, so it is copied and freed before anything else can return.
    char *real = realpath(folder.c_str(), nullptr);
    if (!real) return *error = folder + ": " + strerror(errno), "";
    const std::string path = real;
    free(real);
    struct stat status;
    // realpath also succeeds for a plain file, which could be what --goldens names.
    if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return *error = folder + ": not a folder", "";
    return path;
}

// Before any host starts, so that none can change what a step compares with.
void read_goldens(Scenario *scenario) {
    for (Step &step : scenario->steps)
        if (auto *screen = std::get_if<steps::ExpectScreen>(&step.fields))
            screen->golden_screen =
                read_golden_screen({scenario->goldens.get(), screen->golden, screen->path});
}

// YAML's own words for a file it cannot read, or where a tab indents a line up to the one
// it stopped at, that: YAML indents with spaces only, and its message says nothing of it.
std::string yaml_mistake(const std::string &file, const YAML::Exception &bad) {
    std::ifstream text(file);
    std::string line;
    for (int number = 1; number <= bad.mark.line + 1 && std::getline(text, line); ++number) {
        const size_t indent = line.find_first_not_of(" \t");
        if (line.find('\t') < std::min(indent, line.size()))
            return std::to_string(number) +
                   ": a tab indents this line; YAML indents with spaces only";
    }
    return std::to_string(bad.mark.line + 1) + ": " + bad.msg;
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
    struct stat status;
    if (stat(file.c_str(), &status) == 0 && status.st_size > kScenarioBytes)
        return *error = file + ": " + std::to_string(status.st_size) +
                        " bytes, more than a scenario may have (" + std::to_string(kScenarioBytes) +
                        ")",
               false;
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
        *error = file + ":" + yaml_mistake(file, bad);
    }
    return false;
}

}  // namespace tavlosim
