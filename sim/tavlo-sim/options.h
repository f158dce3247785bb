// The command line of tavlo-sim.
#pragma once

#include <string>
#include <vector>

namespace tavlosim {

struct Options {
    std::vector<std::string> host;  // empty: the bundled example host
    std::string keys;
    bool keys_given = false;
    bool ascii = false;
    std::string png_folder;
    bool allow_commands = false;
    std::string web;  // "[ADDRESS:]PORT" of the web view
    bool web_given = false;
};

extern const char *const kUsage;

// False with an error text for a command line it does not take; help gives kUsage.
bool parse_options(int argc, char **argv, Options *options, bool *help, std::string *error);

}  // namespace tavlosim
