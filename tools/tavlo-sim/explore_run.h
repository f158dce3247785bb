// tavlo-sim --explore DIR: explores the host's screens by itself on the virtual clock
// (explore/search.h) and leaves the map in DIR (explore/map_page.h). It prints each
// finding with the scenario that reproduces it.
//
// Exit status: 0 when nothing was found, 1 when something was, 2 for an error: DIR or the
// coverage file cannot be used, or the host cannot be explored at all.
#pragma once

#include <string>

#include "tools/tavlo-sim/explore/path_run.h"
#include "tools/tavlo-sim/explore/search.h"

namespace tavlosim {

constexpr int kExploredClean = 0;
constexpr int kExploredFindings = 1;
constexpr int kExploreError = 2;

struct ExploreSettings {
    std::string folder;  // DIR
    ExploreHost host;
    ExploreLimits limits;
    std::string coverage;  // --coverage: the team's scenarios' file, to mark what they missed
};

int run_exploration(const ExploreSettings &settings);

}  // namespace tavlosim
