// A run in real time with the terminal as screen and keypad, and the web view too when
// there is one.
#pragma once

#include "tools/tavlo-sim/report/screen_coverage.h"
#include "tools/tavlo-sim/host/launch.h"
#include "tools/tavlo-sim/link/link_server.h"
#include "tools/tavlo-sim/run/recorder.h"
#include "tools/tavlo-sim/web/page_server.h"

namespace tavlosim {

// The exit status of tavlo-sim (exit_status.h); web, recording and coverage may be null;
// coverage takes what the library showed.
int run_interactive(LinkServer &link, Host &host, WebServer *web, Recording *recording,
                    CoverageRun *coverage);

}  // namespace tavlosim
