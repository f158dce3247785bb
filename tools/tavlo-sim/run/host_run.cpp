#include "tools/tavlo-sim/run/host_run.h"

#include <errno.h>
#include <poll.h>

namespace tavlosim {

bool HostRun::pump(Viewer &viewer) {
    while (viewer.going_on()) {
        if (over()) return true;
        turn(viewer);
    }
    return false;
}

void HostRun::turn(Viewer &viewer) {
    const Viewer::Wait waiting = viewer.wait();
    viewer.on_wake(wait(waiting.timeout_ms, waiting.input_fd, waiting.wake_fd));
    HostMessage message;
    const bool taken = link_.take(&message);
    // Everything a process wrote before its message is in the pipe: it comes first.
    const std::vector<std::string> lines =
        taken ? output_.take_written_lines() : output_.take_lines();
    if (!lines.empty()) viewer.on_lines(lines);
    if (taken) dispatch(message, viewer);
    viewer.on_turn(taken || !lines.empty());
}

void HostRun::dispatch(const HostMessage &message, Viewer &viewer) {
    switch (message.kind) {
    case HostMessage::Device:
        reached_ = true;
        break;
    case HostMessage::Screen:
        viewer.on_screen(message);
        break;
    case HostMessage::Lights:
        viewer.on_lights(message);
        break;
    case HostMessage::Command:
        viewer.on_command(message);
        break;
    case HostMessage::Limit:
        viewer.on_limit(message);
        break;
    case HostMessage::CutText:
        link_.cut_texts().add(message.cut);
        viewer.on_cut_text(message);
        break;
    case HostMessage::ScreenEvent:
        viewer.on_screen_event(message);
        break;
    case HostMessage::Idle:
        viewer.on_idle(message);
        return;
    case HostMessage::End:
        viewer.on_end(message);
        break;
    }
    link_.acknowledge();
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
