// A run in real time that the web view alone shows, with the browser's keys.
#pragma once

#include "tools/tavlo-sim/report/screen_coverage.h"
#include "tools/tavlo-sim/host/launch.h"
#include "tools/tavlo-sim/link/link_server.h"
#include "tools/tavlo-sim/run/recorder.h"
#include "tools/tavlo-sim/web/page_state.h"

namespace tavlosim {

// The exit status of tavlo-sim (tools/tavlo-sim/run/exit_status.h); ascii: every new screen printed
// as text; recording and coverage may be null; coverage takes what the library showed.
int run_web(LinkServer &link, Host &host, WebView &web, bool ascii, Recording *recording,
            CoverageRun *coverage);

}  // namespace tavlosim
