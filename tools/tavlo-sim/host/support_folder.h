// The folder of what tavlo-sim starts besides the host: the preloaded simulator and the
// bundled example host.
#pragma once

#include <string>

namespace tavlosim {

// Beside the program in a build tree; once installed, the install's own folder for them,
// found from the program's folder, so that a prefix that was moved as a whole still works.
std::string support_folder();

}  // namespace tavlosim
