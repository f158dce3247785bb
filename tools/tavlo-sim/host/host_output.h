// The host's standard output and error, taken line by line from their pipe, in pieces
// of bounded size: a host that floods its output or never ends a line costs bounded
// memory and never holds the front end up.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tavlosim {

class HostOutput {
public:
    // A line longer than this comes in pieces of this length.
    static constexpr size_t kLongestLine = 4096;
    // The most that one take reads.
    static constexpr size_t kPiece = 65536;

    explicit HostOutput(int fd);
    int fd() const { return fd_; }
    bool ended() const { return ended_; }
    // The whole lines in at most `most` bytes read now (the last one without its line feed
    // once the pipe has ended); never blocks.
    std::vector<std::string> take_lines(size_t most = kPiece);
    // The lines of everything the pipe holds at this moment: all that the host wrote
    // before a message that it is waiting to have taken.
    std::vector<std::string> take_written_lines();

private:
    int fd_;
    bool ended_ = false;
    std::string pending_;
};

}  // namespace tavlosim
