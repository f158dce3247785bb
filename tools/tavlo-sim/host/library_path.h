// The folders that a host's dynamic linker looks for its libraries in beside the
// machine's own: those of LD_LIBRARY_PATH and of the program's RUNPATH (or RPATH), with
// $ORIGIN as the program's folder. The run's sandbox shows each of them (sandbox.h).
#pragma once

#include <string>
#include <vector>

namespace tavlosim {

std::vector<std::string> library_folders(const std::string &program);

}  // namespace tavlosim
