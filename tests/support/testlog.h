// The host's logging functions for our own programs: every line is kept, with its level.
#pragma once

#include <string>
#include <vector>

namespace testlog {

enum class Level { Err, Info, Debug, Crit };

struct Line {
    Level level;
    std::string text;  // the formatted message, exactly as the library produced it
};

std::vector<Line> lines();
void clear();
// How many lines of that level are exactly that text.
int count(Level level, const std::string &text);
bool contains(Level level, const std::string &text);
// Print every line to standard error as it comes (off by default; TAVLO_LOG=1 turns it on).
void set_echo(bool on);
// Called with every line as it is logged, on the thread that logs it; null: none.
void set_listener(void (*listener)(const Line &line));

}  // namespace testlog
