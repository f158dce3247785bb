#include "tools/tavlo-sim/explore/path.h"

#include "tools/tavlo-sim/scenario/step_kinds.h"

namespace tavlosim {
namespace {

Step wait_step(uint64_t us) {
    Step step;
    step.fields = steps::Wait{us};
    step.written = step_yaml(step.fields);
    return step;
}

}  // namespace

Step action_step(const Action &action) {
    Step step;
    if (action.key.empty())
        step.fields = steps::Type{action.text};
    else
        step.fields = steps::Press{{{0, code_of_key_word(action.key)}}};
    step.written = step_yaml(step.fields);
    return step;
}

std::string Action::label() const { return key.empty() ? "type " + yaml_quoted(text) : key; }

std::vector<Step> path_steps(const Path &path) {
    std::vector<Step> steps = {wait_step(path.start_wait_us)};
    for (const PathStep &step : path.steps) {
        steps.push_back(action_step(step.action));
        steps.push_back(wait_step(step.wait_us));
    }
    return steps;
}

std::string path_yaml(const Path &path) {
    std::string yaml;
    for (const Step &step : path_steps(path)) yaml += "  - " + step.written + "\n";
    return yaml;
}

}  // namespace tavlosim
