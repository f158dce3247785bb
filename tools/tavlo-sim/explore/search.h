// tavlo-sim --explore: the search. From the start of the host, at each screen where it
// comes to rest reading keys, every key of the keypad is tried (and on a screen with an
// input line a few texts), each in a fresh run of the host that replays the path to that
// screen (path_run.h); the runs go in processes of their own, several at once. What it
// finds is the map: the screens, the actions that lead from one to the next, the shortest
// path to each, and what went wrong on the way.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "glass/glass.h"
#include "tools/tavlo-sim/explore/path.h"
#include "tools/tavlo-sim/explore/path_run.h"

namespace tavlosim {

struct MapScreen {
    int number = 0;      // from 1, in the order found
    glass::Glass glass;  // as its scenario checks it
    Path path;           // the shortest that shows it; its last wait ends at the check
    int depth = 0;       // the actions on that path
    bool rest = false;   // the host came to rest on it: its keys were tried
    bool input = false;  // a cursor blinks on it: texts were typed too
    std::vector<std::string> arrival;  // the log of the first run with an action to end on it
    bool arrived = false;
    std::set<std::string> library;  // what the library said it showed ("called ...")
    bool unreached = false;         // by the scenarios of a coverage file
};

struct MapEdge {
    int from, to;       // indexes of screens
    std::string label;  // the action, or empty where the host went on by itself
};

struct Finding {
    std::string kind;    // "crash", "exit status", "ceiling", "cut text", "dead end", ...
    std::string what;    // one line
    int screen = -1;     // the index of the screen it was found on, or -1
    Path path;           // from the start to it
    std::string checks;  // the scenario's lines after the path's steps
};

struct ExploreLimits {
    int depth = 3;          // actions on a path
    int runs = 1000;        // runs of the host in all
    int jobs = 1;           // runs at once
    double seconds = 600;   // of real time in all
    bool progress = false;  // a progress line on stderr
};

struct ExploreMap {
    std::vector<MapScreen> screens;
    std::vector<MapEdge> edges;
    std::vector<Finding> findings;
    int runs = 0;
    bool bounded = false;  // a limit left paths untried
    double seconds = 0;
};

// The texts tried on a screen with an input line: one letter, a digit, a full line.
extern const char *const kExploreTexts[3];

// The first text on a screen, which the map names it by, or empty.
std::string screen_title(const MapScreen &screen);
// The name of a screen's file in the map's folder: "screen-007.png".
std::string screen_file(int number, const char *suffix);

// False with an error text when the host cannot be explored at all (it does not start).
bool explore(const ExploreHost &host, const ExploreLimits &limits, ExploreMap *map,
             std::string *error);

}  // namespace tavlosim
