#include "tools/tavlo-sim/run/host_run.h"

#include <errno.h>
#include <poll.h>

#include <utility>

#include "tools/tavlo-sim/host/sandbox.h"

namespace tavlosim {

bool HostRun::pump(Viewer &viewer) {
    // Only while the front end waits for the host does the host's clock owe it a move.
    watchdog_.restart();
    while (viewer.going_on()) {
        if (over()) return true;
        if (watching_ && watchdog_.expired()) {
            stuck_ = watchdog_report(host_.pid);
            end();
            return true;
        }
        turn(viewer);
    }
    return false;
}

void HostRun::turn(Viewer &viewer) {
    const Viewer::Wait waiting = viewer.wait();
    int timeout_ms = waiting.timeout_ms;
    const int due_ms = watching_ ? watchdog_.due_in_ms() : -1;
    if (due_ms >= 0 && (timeout_ms < 0 || due_ms < timeout_ms)) timeout_ms = due_ms;
    viewer.on_wake(wait(timeout_ms, waiting.input_fd, waiting.wake_fd));
    HostMessage message;
    const bool taken = link_.take(&message);
    // Everything a process wrote before its message is in the pipe: it comes first.
    std::vector<std::string> lines = taken ? output_.take_written_lines() : output_.take_lines();
    for (size_t i = 0, written = lines.size(); host_.sandboxed && i < written; ++i)
        if (std::string note = library_note(lines[i]); !note.empty()) lines.push_back(note);
    for (std::string &note : link_.take_notes()) lines.push_back(std::move(note));
    if (!lines.empty()) viewer.on_lines(lines);
    if (taken && std::visit([&](const auto &kind) { return deliver(kind, viewer); }, message))
        link_.acknowledge();
    viewer.on_turn(taken || !lines.empty());
}

bool HostRun::deliver(const DeviceMessage &, Viewer &) {
    reached_ = true;
    return true;
}

bool HostRun::deliver(const ScreenMessage &message, Viewer &viewer) {
    watchdog_.clock_seen(message.at_us);
    return viewer.on_screen(message), true;
}

bool HostRun::deliver(const LightsMessage &message, Viewer &viewer) {
    return viewer.on_lights(message), true;
}

bool HostRun::deliver(const CommandMessage &message, Viewer &viewer) {
    return viewer.on_command(message), true;
}

bool HostRun::deliver(const LimitMessage &message, Viewer &viewer) {
    watchdog_.clock_seen(message.at_us);
    return viewer.on_limit(message), true;
}

bool HostRun::deliver(const IdleMessage &message, Viewer &viewer) {
    watchdog_.clock_seen(message.at_us);
    return viewer.on_idle(message), false;
}

bool HostRun::deliver(const EndMessage &message, Viewer &viewer) {
    watchdog_.clock_seen(message.at_us);
    return viewer.on_end(message), true;
}

bool HostRun::deliver(const CutTextMessage &message, Viewer &viewer) {
    link_.cut_texts().add(message.cut);
    return viewer.on_cut_text(message), true;
}

bool HostRun::deliver(const ScreenEventMessage &message, Viewer &viewer) {
    return viewer.on_screen_event(message), true;
}

bool HostRun::wait(int timeout_ms, int extra_fd, int wake_fd) {
    std::vector<pollfd> ready = {{output_.ended() ? -1 : output_.fd(), POLLIN, 0},
                                 {ended_processes_fd(), POLLIN, 0},
                                 {extra_fd, POLLIN, 0},
                                 {wake_fd, POLLIN, 0}};
    const size_t links = link_.add_poll_fds(&ready);
    if (poll(ready.data(), ready.size(), timeout_ms) < 0 && errno != EINTR) return false;
    processes_left_ = reap(&host_);
    link_.accept_ready(ready[links]);
    return extra_fd >= 0 && ready[2].revents != 0;
}

void HostRun::pass_output(Viewer &viewer) {
    const std::vector<std::string> lines = output_.take_lines();
    if (!lines.empty()) viewer.on_lines(lines);
}

void HostRun::end() {
    link_.close_all();
    end_processes(&host_);
}

bool HostRun::over() {
    processes_left_ = reap(&host_);
    return !processes_left_ && link_.connections() == 0 && output_.ended();
}

}  // namespace tavlosim
