// What every fuzz target shares: the library started once on the simulated device
// (LLVMFuzzerInitialize is defined here for all of them), and the host's logging
// functions.
#pragma once

#include <stdint.h>

namespace fuzz {

constexpr uint64_t kPassUs = 50000;  // one pass of the modal loop

// Drops what the simulator has recorded, so that memory stays flat over a long run.
void end_case();

}  // namespace fuzz
