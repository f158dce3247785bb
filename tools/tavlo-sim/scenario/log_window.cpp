#include "tools/tavlo-sim/scenario/log_window.h"

#include <algorithm>

#include "tools/tavlo-sim/run/log_level.h"

namespace tavlosim {

size_t LogWindow::watch(const LogPattern &pattern, bool every_match) {
    Watch watch;
    watch.pattern = &pattern;
    watch.every_match = every_match;
    watches_.push_back(watch);
    return watches_.size() - 1;
}

bool LogWindow::settle(size_t watched) {
    Watch &watch = watches_.at(watched);
    watch.settled = true;
    return watch.matched;
}

bool LogWindow::matched_after(size_t watched, uint64_t lines) const {
    return watches_.at(watched).last_match > lines;
}

void LogWindow::add(const std::string &line) {
    for (Watch &watch : watches_)
        if (!watch.settled && (watch.every_match || !watch.matched) &&
            watch.pattern->found_in(line)) {
            watch.matched = true;
            watch.last_match = count_ + 1;
            if (watch.every_match) watch.newest = line;
        }
    lines_.push_back(line);
    if (lines_.size() > kept_) lines_.pop_front();
    ++count_;
}

std::vector<std::string> LogWindow::last(size_t most) const {
    // Asking for more lines than are kept gives all of them.
    const size_t shown = std::min(most, lines_.size());
    return std::vector<std::string>(lines_.end() - static_cast<long>(shown), lines_.end());
}

std::string kept_text(const LogWindow &log) {
    std::string text;
    if (log.dropped() > 0)
        text = "tavlo-sim: " + std::to_string(log.dropped()) + " earlier lines of " +
               std::to_string(log.count()) + " are not kept, only the last " +
               std::to_string(log.lines().size()) + "\n";
    for (const std::string &line : log.lines())
        if (written_out(line)) text += line + "\n";
    return text;
}

}  // namespace tavlosim
