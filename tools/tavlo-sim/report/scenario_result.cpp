#include "tools/tavlo-sim/report/scenario_result.h"

#include <stdio.h>

#include "tools/tavlo-sim/link/printed_screen.h"

namespace tavlosim {

std::string step_line(const StepResult &step) {
    char text[64];
    snprintf(text, sizeof text, "  ok  %10s  line %d: ", seconds(step.at_us).c_str(), step.line);
    return text + step.written + "\n";
}

std::string verdict_line(const ScenarioResult &result) {
    size_t passed = 0;
    const StepResult *failed = nullptr;
    for (const StepResult &step : result.steps) {
        passed += step.verdict == StepResult::Passed;
        if (step.verdict == StepResult::Failed) failed = &step;
    }
    char text[160];
    if (result.verdict == ScenarioResult::Passed)
        snprintf(text, sizeof text, "passed: %zu steps, %s of virtual time\n", passed,
                 seconds(result.virtual_us).c_str());
    else if (result.verdict == ScenarioResult::Failed && failed)
        snprintf(text, sizeof text, "failed at line %d: %zu of %zu steps passed\n", failed->line,
                 passed, result.steps.size());
    else
        return "";
    return text;
}

std::string totals_line(const std::vector<ScenarioResult> &results) {
    int counts[3] = {};
    for (const ScenarioResult &result : results) ++counts[result.verdict];
    return "scenarios: " + std::to_string(counts[ScenarioResult::Passed]) + " passed, " +
           std::to_string(counts[ScenarioResult::Failed]) + " failed, " +
           std::to_string(counts[ScenarioResult::Error]) + " errors\n";
}

}  // namespace tavlosim
