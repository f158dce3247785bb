// A run in real time with the terminal as screen and keypad, and the web view too when
// there is one.
#pragma once

#include "tools/tavlo-sim/coverage/screen_coverage.h"
#include "tools/tavlo-sim/launch.h"
#include "tools/tavlo-sim/link_server.h"
#include "tools/tavlo-sim/scenario/recorder.h"
#include "tools/tavlo-sim/web/web_server.h"

namespace tavlosim {

// The exit status of tavlo-sim (exit_status.h); web, recording and coverage may be null;
// coverage takes what the library showed.
int run_interactive(LinkServer &link, Host &host, WebServer *web, Recording *recording,
                    CoverageRun *coverage);

}  // namespace tavlosim
