// Screens compared with committed pictures in tests/golden/<name>.txt.
// A mismatch writes <name>.actual.txt into the build folder and lists the rows that
// differ; a missing golden file fails. TAVLO_UPDATE_GOLDEN=1 rewrites the files from
// the current screens (look at every rewritten file before committing it).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/devices/devsim.h"

::testing::AssertionResult matches_golden(const std::string &name, const devsim::Glass &glass);

// The golden file of that name as it is written ("" when there is none), and as a glass.
std::string golden_text(const std::string &name);
devsim::Glass golden_glass(const std::string &name);
// The names of every golden file, sorted.
std::vector<std::string> golden_names();

#define EXPECT_GOLDEN(name, glass) EXPECT_TRUE(matches_golden(name, glass))
