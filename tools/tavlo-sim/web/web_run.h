// A run in real time that the web view alone shows, with the browser's keys.
#pragma once

#include "tools/tavlo-sim/coverage/screen_coverage.h"
#include "tools/tavlo-sim/launch.h"
#include "tools/tavlo-sim/link_server.h"
#include "tools/tavlo-sim/scenario/recorder.h"
#include "tools/tavlo-sim/web/web_view.h"

namespace tavlosim {

// The exit status of tavlo-sim (tools/tavlo-sim/exit_status.h); ascii: every new screen printed as
// text; recording and coverage may be null; coverage takes what the library showed.
int run_web(LinkServer &link, Host &host, WebView &web, bool ascii, Recording *recording,
            CoverageRun *coverage);

}  // namespace tavlosim
