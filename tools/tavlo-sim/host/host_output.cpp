#include "tools/tavlo-sim/host/host_output.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace tavlosim {

HostOutput::HostOutput(int fd) : fd_(fd) { fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK); }

std::vector<std::string> HostOutput::take_lines(size_t most) {
    char buffer[4096];
    for (size_t taken = 0; !ended_ && taken < most;) {
        ssize_t n = read(fd_, buffer, std::min(sizeof buffer, most - taken));
        if (n > 0) {
            pending_.append(buffer, static_cast<size_t>(n));
            taken += static_cast<size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            ended_ = n == 0 || errno != EAGAIN;
            break;
        }
    }
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = pending_.find('\n', start);
        const size_t length = std::min(end, start + kLongestLine) - start;
        if (end == std::string::npos && pending_.size() - start < kLongestLine) break;
        lines.push_back(pending_.substr(start, length));
        start += length + (start + length == end);
    }
    pending_.erase(0, start);
    if (ended_ && !pending_.empty()) {
        lines.push_back(pending_);
        pending_.clear();
    }
    return lines;
}

std::vector<std::string> HostOutput::take_written_lines() {
    int queued = 0;
    if (ioctl(fd_, FIONREAD, &queued) != 0 || queued <= 0) return take_lines(1);
    return take_lines(static_cast<size_t>(queued));
}

}  // namespace tavlosim
