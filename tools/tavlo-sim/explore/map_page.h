// What --explore leaves in DIR: index.html, the map (every screen as a picture, the graph
// of the actions between them, the shortest path to each, what the team's scenarios never
// reached, and the findings); for each screen N its picture screen-NNN.png, its golden
// screen-NNN.txt and the scenario screen-NNN.yaml that reaches and checks it; for each
// finding the scenario finding-NN.yaml that reproduces it, which fails while the fault is
// there; map.dot, the graph for Graphviz, and map.svg, the graph at full size. Every host text on
// the page is escaped; every file is written inside DIR a name at a time, never through a symbolic
// link, whole under a temporary name first (glass/held_folder.h).
#pragma once

#include <string>

#include "glass/held_folder.h"
#include "tools/tavlo-sim/explore/search.h"

namespace tavlosim {

// root: DIR, held; host: how the page names the explored program.
bool write_map(const HeldFolder &root, const ExploreMap &map, const std::string &host,
               std::string *error);

// The scenario's file of the finding with that index.
std::string finding_file(size_t index);

}  // namespace tavlosim
