#include "tools/tavlo-sim/host_run.h"

#include <errno.h>
#include <poll.h>

namespace tavlosim {

bool HostRun::wait(int timeout_ms, int extra_fd, int wake_fd) {
    // poll skips negative descriptors, so an absent one keeps its place and ready[2] is always
    // extra_fd. An ended output is left out because its pipe would wake every poll at once.
    std::vector<pollfd> ready = {{output_.ended() ? -1 : output_.fd(), POLLIN, 0},
                                 {ended_processes_fd(), POLLIN, 0},
                                 {extra_fd, POLLIN, 0},
                                 {wake_fd, POLLIN, 0}};
    const size_t links = link_.add_poll_fds(&ready);
    if (poll(ready.data(), ready.size(), timeout_ms) < 0 && errno != EINTR) return false;
    processes_left_ = reap(&host_);
    link_.accept_ready(ready[links]);
    // An error or a hang-up counts as ready too, not only input.
    return extra_fd >= 0 && ready[2].revents != 0;
}

bool HostRun::take_message(HostMessage *message) {
    if (!link_.take(message)) return false;
    reached_ = reached_ || message->kind == HostMessage::Device;
    return true;
}

std::vector<std::string> HostRun::take_output(bool before_message) {
    return before_message ? output_.take_written_lines() : output_.take_lines();
}

bool HostRun::over() {
    processes_left_ = reap(&host_);
    return !processes_left_ && link_.connections() == 0 && output_.ended();
}

}  // namespace tavlosim
