// The map's graph as SVG for the page and map.svg: a box for each screen (a link to its
// entry on the page) and an arrow for the actions that lead from one to the next, dashed where the
// host went on by itself. Graphviz's dot lays it out where it is installed; otherwise the
// screens stand in columns by the number of actions that reach them.
#pragma once

#include <string>

#include "tools/tavlo-sim/explore/search.h"

namespace tavlosim {

// The graph in Graphviz's language; the boxes are named by the screens' numbers and
// titles, which dot escapes in the SVG it writes.
std::string map_dot(const ExploreMap &map);
// The SVG that dot makes of the graph, or empty when dot is not installed or fails.
std::string dot_svg(const std::string &dot);
// The columns by depth, for when there is no dot.
std::string column_svg(const ExploreMap &map);

}  // namespace tavlosim
