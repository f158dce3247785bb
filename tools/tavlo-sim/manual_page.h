// The option table for readers: the manual page tavlo-sim(1), made at build time, and the
// option reference of docs/tavlo-sim.md.
#pragma once

#include <string>

namespace tavlosim {

// The page in roff, for the version given.
std::string manual_page(const std::string &version);
// The options as a Markdown table, which docs/tavlo-sim.md holds.
std::string option_reference();

}  // namespace tavlosim
