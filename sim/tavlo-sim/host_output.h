// The host's standard output and error, taken line by line from their pipe.
#pragma once

#include <string>
#include <vector>

namespace tavlosim {

class HostOutput {
public:
    explicit HostOutput(int fd);
    int fd() const { return fd_; }
    bool ended() const { return ended_; }
    // Everything the pipe holds now, as whole lines (the last one without its line feed
    // once the pipe has ended); never blocks.
    std::vector<std::string> take_lines();

private:
    int fd_;
    bool ended_ = false;
    std::string pending_;
};

}  // namespace tavlosim
