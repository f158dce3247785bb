// The web page as a viewer of a run: the host's lines, screens, lights and commands go to
// the pages, and the keys that the pages pressed go to the host.
#pragma once

#include <string>
#include <vector>

#include "tools/tavlo-sim/run/host_run.h"
#include "tools/tavlo-sim/link/link_server.h"
#include "tools/tavlo-sim/web/page_state.h"

namespace tavlosim {

class WebViewer : public Viewer {
public:
    WebViewer(WebView &web, LinkServer &link) : web_(web), link_(link) {}

    Wait wait() const override;
    void on_wake(bool input_ready) override;
    void on_lines(const std::vector<std::string> &lines) override;
    void on_screen(const ScreenMessage &message) override;
    void on_lights(const LightsMessage &message) override;
    void on_command(const CommandMessage &message) override;

    // The number of the screen taken last, counted from 1; 0 when the glass was the one
    // shown already.
    unsigned screen_number() const { return screen_number_; }

private:
    WebView &web_;
    LinkServer &link_;
    unsigned screen_number_ = 0;
};

}  // namespace tavlosim
