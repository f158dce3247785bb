// The ways of running a host: scripted (the virtual clock, screens printed or written
// as pictures), interactive (real time, the terminal as screen and keypad, and the web
// view too when there is one) and in the web view alone (real time, the browser's keys).
#pragma once

#include <string>

#include "sim/tavlo-sim/launch.h"
#include "sim/tavlo-sim/link_server.h"
#include "sim/tavlo-sim/web_server.h"

namespace tavlosim {

struct ScriptedOutput {
    bool ascii = false;
    std::string png_folder;  // empty: no pictures
};

// Each gives the exit status of tavlo-sim.
int run_scripted(LinkServer &link, const Host &host, const ScriptedOutput &output);
int run_interactive(LinkServer &link, const Host &host, WebServer *web);
int run_web(LinkServer &link, const Host &host, WebView &web, bool ascii);

// "not run: reboot" for the log.
std::string command_note(const HostMessage &message);
// A message of the host on the web page: its screen, its lights, or its command's note
// in the log.
void show_on_web(WebView &web, const HostMessage &message);

}  // namespace tavlosim
