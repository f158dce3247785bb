// The kinds of scenario steps, one row each: its name, how its value is read into its
// fields (step.h) and how the step reference describes it. How a step is written back
// into a file (the recorder's steps) is step_yaml; how it runs is the scenario run's.
// A new kind is a struct of fields in step.h, a row here with its reader and its writer,
// and its run.
#pragma once

#include <string>
#include <vector>

#include "tools/tavlo-sim/scenario/step.h"

namespace YAML {
class Node;
}

namespace tavlosim {

// Where a scenario's pictures are: its folder as the command line names it (for the
// reports), the same without links, and the golden root.
struct Folders {
    std::string shown, real, root;
};

struct StepKind {
    const char *name;
    // The step reference's row: what the value is, and when the step passes.
    const char *value;
    const char *passes;
    bool takes_value;  // false: the step stands alone ("- expect-no-cut-text")
    bool text_value;   // a report names its value in quotes: wait-text "Ready"
    // Throws a Refused for a value that it does not take.
    StepFields (*read)(const YAML::Node &value, const Folders &folders);
};

// In the order of the step reference.
extern const std::vector<StepKind> kStepKinds;

// The kind of that name, or null.
const StepKind *step_kind(const std::string &name);

// The step as a scenario file gives it, without the "- " of its list: press: "2 3 ok",
// wait-text: {text: "Ready", timeout: 30s}, expect-no-cut-text. Read back, it gives the
// same fields.
std::string step_yaml(const StepFields &fields);

// A text in double quotes, as YAML reads it back: the texts of the glass are printable
// ASCII, a command line may hold anything.
std::string yaml_quoted(const std::string &text);

// The step reference as a Markdown table (docs/scenarios.md).
std::string step_reference();

}  // namespace tavlosim
