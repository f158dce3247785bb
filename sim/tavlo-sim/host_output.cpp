/*
 * Drains a non-blocking descriptor into a buffer and cuts it into lines, holding an unfinished
 * line over to the next call.
 */
#include "sim/tavlo-sim/host_output.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace tavlosim {

HostOutput::HostOutput(int fd) : fd_(fd) {
    // Lets the read loop in take_lines stop with EAGAIN on an empty pipe instead of waiting.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

std::vector<std::string> HostOutput::take_lines() {
    char buffer[4096];
    while (!ended_) {
        // EINTR matches no branch below, so the read is simply retried.
        ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n > 0) pending_.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || (errno != EINTR && errno != EAGAIN)) ended_ = true;
        else if (errno == EAGAIN) break;
    }
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(pending_.substr(start, end - start));
    // After "ab\ncd" start is 3, so "cd" stays pending.
    pending_.erase(0, start);
    if (ended_ && !pending_.empty()) {
        lines.push_back(pending_);
        pending_.clear();
    }
    return lines;
}

}  // namespace tavlosim
