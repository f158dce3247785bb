// A scripted run: the virtual clock, the keys of a script, and the screens printed as
// text or written as pictures.
#pragma once

#include <string>

#include "glass/held_folder.h"
#include "tools/tavlo-sim/report/screen_coverage.h"
#include "tools/tavlo-sim/host/launch.h"
#include "tools/tavlo-sim/link/link_server.h"

namespace tavlosim {

struct ScriptedOutput {
    bool ascii = false;
    const HeldFolder *pictures = nullptr;  // --png's folder, or none
    bool keys_given = false;
    CoverageRun *coverage = nullptr;  // takes what the library showed, when given
};

// The exit status of tavlo-sim (exit_status.h).
int run_scripted(LinkServer &link, Host &host, const ScriptedOutput &output);

}  // namespace tavlosim
