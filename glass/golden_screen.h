// expect-screen: the glass against a golden picture kept beside the scenario, as text
// ('#' ink, '.' field, 64 rows of 132; the format of tests/golden) or as PNG (the format
// of --png). A screen that differs leaves the actual one beside the golden one
// (NAME.actual.txt or .png) and a picture of the difference (NAME.diff.png), never
// outside the golden root nor through a symbolic link (held_folder.h); a screen that
// matches, or is written with --update, removes those two again.
#pragma once

#include <string>

#include "glass/glass.h"
#include "glass/held_folder.h"

namespace tavlosim {

struct ScreenCheck {
    bool passed;
    std::string message;  // what happened, in one line
    std::string rows;     // the rows that differ, golden and actual, indented for the report
};

// A golden picture: the file `relative` inside the golden root, a folder held from before
// the run (held_folder.h), which messages name as `shown`, the path that the scenario gives.
struct GoldenPlace {
    const HeldFolder *root;
    std::string relative, shown;
};

// A golden picture as it was read, before the host started: nothing a host does to the
// file during its run changes what it is compared with.
struct GoldenScreen {
    bool found = false;
    glass::Glass glass;
    std::string error;  // why it was not found
};

GoldenScreen read_golden_screen(const GoldenPlace &place);
// The glass against the golden picture read before the run.
ScreenCheck check_screen(const GoldenPlace &place, const GoldenScreen &golden,
                         const glass::Glass &glass);
// Writes the golden picture from the glass instead (--update, once the host has ended).
ScreenCheck update_screen(const GoldenPlace &place, const glass::Glass &glass);

}  // namespace tavlosim
