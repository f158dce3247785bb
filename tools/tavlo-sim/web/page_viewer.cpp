#include "tools/tavlo-sim/web/page_viewer.h"

#include "tools/tavlo-sim/link/message_notes.h"
#include "tools/tavlo-sim/run/log_level.h"

namespace tavlosim {

Viewer::Wait WebViewer::wait() const {
    Wait waiting;
    waiting.wake_fd = web_.key_fd();
    return waiting;
}

void WebViewer::on_wake(bool) {
    for (uint16_t code : web_.take_keys()) link_.send_key(code);
}

void WebViewer::on_lines(const std::vector<std::string> &lines) {
    for (const std::string &line : lines)
        if (shown_in_views(line)) web_.add_log(line);
}

void WebViewer::on_screen(const ScreenMessage &message) {
    screen_number_ = web_.show_glass(message.glass);
}

void WebViewer::on_lights(const LightsMessage &message) { web_.show_lights(message.lights); }

void WebViewer::on_command(const CommandMessage &message) {
    web_.add_log("tavlo-sim: " + command_note(message));
}

}  // namespace tavlosim
