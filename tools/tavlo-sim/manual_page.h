// The manual page tavlo-sim(1), made from the option table at build time.
#pragma once

#include <string>

namespace tavlosim {

// The page in roff, for the version given.
std::string manual_page(const std::string &version);

}  // namespace tavlosim
