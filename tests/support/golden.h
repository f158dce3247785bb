// Screens compared with committed pictures in tests/golden/<name>.txt.
// A mismatch writes <name>.actual.txt into the build folder and lists the rows that
// differ; a missing golden file fails. TAVLO_UPDATE_GOLDEN=1 rewrites the files from
// the current screens (look at every rewritten file before committing it).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sim/devices/devsim.h"

::testing::AssertionResult matches_golden(const std::string &name, const devsim::Glass &glass);

#define EXPECT_GOLDEN(name, glass) EXPECT_TRUE(matches_golden(name, glass))
