#include "tools/tavlo-sim/host/support_folder.h"

#include <unistd.h>

#include "sim/preload/link.h"
#include "tools/tavlo-sim/host/launch.h"

#ifndef TAVLO_SIM_SUPPORT_DIR
#error "TAVLO_SIM_SUPPORT_DIR: the installed support folder, relative to the program's"
#endif

namespace tavlosim {

std::string support_folder() {
    const std::string own = own_folder();
    if (access((own + "/" + devsim::link::kLibraryName).c_str(), R_OK) == 0) return own;
    std::string folder = own;
    std::string relative = TAVLO_SIM_SUPPORT_DIR;
    while (relative.compare(0, 3, "../") == 0) {
        const size_t slash = folder.rfind('/');
        folder = slash == std::string::npos ? "." : folder.substr(0, slash);
        relative.erase(0, 3);
    }
    return folder + "/" + relative;
}

}  // namespace tavlosim
