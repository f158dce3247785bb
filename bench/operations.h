// The measured operations, each beside the per-point algorithm or the memory work it is
// compared with. The benchmark program times them; the instruction counter runs one of
// them a fixed number of times under callgrind.
#pragma once

#include <vector>

namespace operations {

struct Operation {
    const char *name;
    void (*prepare)();  // brings the library into the state the operation repeats from
    void (*run)();      // the same work on every call
};

// In the order of the table in docs/performance.md. scene::start() must have run.
const std::vector<Operation> &all();

}  // namespace operations
