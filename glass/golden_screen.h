// expect-screen: the glass against a golden picture kept beside the scenario, as text
// ('#' ink, '.' field, 64 rows of 132; the format of tests/golden) or as PNG (the format
// of --png). A screen that differs leaves the actual one beside the golden one
// (NAME.actual.txt or .png) and a picture of the difference (NAME.diff.png), never
// outside the golden root nor through a symbolic link (held_folder.h); a screen that
// matches, or is written with update, removes those two again.
#pragma once

#include <string>

#include "glass/glass.h"

namespace tavlosim {

struct ScreenCheck {
    bool passed;
    std::string message;  // what happened, in one line
    std::string rows;     // the rows that differ, golden and actual, indented for the report
};

// A golden picture: the file `relative` inside the golden root (held_folder.h), which
// messages name as `shown`, the path that the scenario gives.
struct GoldenPlace {
    std::string root, relative, shown;
};

// With update, writes the golden picture from the glass instead of comparing.
ScreenCheck check_screen(const GoldenPlace &place, const glass::Glass &glass, bool update);
// The golden picture as the check reads it; false with an error text.
bool read_golden_screen(const GoldenPlace &place, glass::Glass *glass, std::string *error);

}  // namespace tavlosim
