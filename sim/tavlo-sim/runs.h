// The two ways of running a host: scripted (the virtual clock, screens printed or
// written as pictures) and interactive (real time, the terminal as screen and keypad).
#pragma once

#include <string>

#include "sim/tavlo-sim/launch.h"
#include "sim/tavlo-sim/link_server.h"

namespace tavlosim {

struct ScriptedOutput {
    bool ascii = false;
    std::string png_folder;  // empty: no pictures
};

// Each gives the exit status of tavlo-sim.
int run_scripted(LinkServer &link, const Host &host, const ScriptedOutput &output);
int run_interactive(LinkServer &link, const Host &host);

// "not run: reboot" for the log.
std::string command_note(const HostMessage &message);

}  // namespace tavlosim
