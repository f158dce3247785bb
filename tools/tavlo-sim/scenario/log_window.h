// The log of a scenario's run (the host's lines and tavlo-sim's notes) in bounded memory:
// the newest lines only, and the expect-log patterns of the scenario matched against each
// line as it arrives. A pattern is looked for from the start of the run until its step
// settles it, so a step sees every line so far, kept or not, and a host that prints
// gigabytes costs the window and nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "tools/tavlo-sim/scenario/log_pattern.h"

namespace tavlosim {

class LogWindow {
public:
    static constexpr size_t kLinesKept = 1000;

    explicit LogWindow(size_t kept = kLinesKept) : kept_(kept) {}

    // Looks for the pattern, which must outlive the window, in every line from now on;
    // gives the number that settle takes. Once it has matched, it is looked for further
    // only when every match counts (matched_after).
    size_t watch(const LogPattern &pattern, bool every_match = false);
    // Whether a line so far matched the pattern; it is not looked for any more.
    bool settle(size_t watched);
    // Whether a line after the first `lines` of the log matched the pattern (which is
    // looked for still).
    bool matched_after(size_t watched, uint64_t lines) const;
    // The newest line that matched it ("" for none).
    const std::string &newest_match(size_t watched) const { return watches_.at(watched).newest; }

    void add(const std::string &line);
    // Every line added, kept or not.
    uint64_t count() const { return count_; }
    uint64_t dropped() const { return count_ - lines_.size(); }
    const std::deque<std::string> &lines() const { return lines_; }
    std::vector<std::string> last(size_t most) const;

private:
    struct Watch {
        const LogPattern *pattern = nullptr;
        bool every_match = false;
        bool matched = false, settled = false;
        uint64_t last_match = 0;  // the number of the newest line that matched, from 1
        std::string newest;       // kept where every match counts
    };

    const size_t kept_;
    std::deque<std::string> lines_;
    uint64_t count_ = 0;
    std::vector<Watch> watches_;
};

// The kept lines, one a line, after a line that says how many earlier ones were dropped
// (when any were): the log as a report gives it.
std::string kept_text(const LogWindow &log);

}  // namespace tavlosim
