// The ways of running a host: scripted (the virtual clock, screens printed or written
// as pictures), interactive (real time, the terminal as screen and keypad, and the web
// view too when there is one) and in the web view alone (real time, the browser's keys).
#pragma once

#include <string>

#include "tools/tavlo-sim/host_run.h"
#include "tools/tavlo-sim/launch.h"
#include "tools/tavlo-sim/link_server.h"
#include "tools/tavlo-sim/web/web_server.h"

namespace tavlosim {

// tavlo-sim's own exit statuses; otherwise it gives the host's (128 + signal when a
// signal killed it), or 0 after a quit.
constexpr int kExitNotSimulated = 1;  // no start, no simulated device reached, no picture
constexpr int kExitUsage = 2;         // a bad command line
constexpr int kExitTimeLimit = 124;   // a scripted run's virtual clock reached its ceiling

struct ScriptedOutput {
    bool ascii = false;
    std::string png_folder;  // empty: no pictures
    bool keys_given = false;
};

// Each gives the exit status of tavlo-sim.
int run_scripted(LinkServer &link, Host &host, const ScriptedOutput &output);
int run_interactive(LinkServer &link, Host &host, WebServer *web);
int run_web(LinkServer &link, Host &host, WebView &web, bool ascii);

// "not run: reboot" for the log.
std::string command_note(const HostMessage &message);
// The status of a run that is over, by the host's end; a run that never reached the
// simulator is an error whatever the host gave, with the error's text.
int status_of(const HostRun &run, const Host &host, std::string *error);
// Ends a run of real time after a quit (its processes ended) or after the host's own end:
// the exit status, and the run's end for the state line.
int end_of_run(LinkServer &link, Host *host, const HostRun &run, bool quit, std::string *state);
// A message of the host on the web page: its screen, its lights, or its command's note
// in the log.
void show_on_web(WebView &web, const HostMessage &message);

}  // namespace tavlosim
