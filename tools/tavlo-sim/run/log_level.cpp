#include "tools/tavlo-sim/run/log_level.h"

#include <strings.h>

namespace tavlosim {
namespace {

struct LevelName {
    const char *name;
    LogLevel level;
};

constexpr LevelName kLevelNames[] = {
    {"debug", LogLevel::Debug},  {"info", LogLevel::Info},     {"warn", LogLevel::Info},
    {"warning", LogLevel::Info}, {"err", LogLevel::Err},       {"error", LogLevel::Err},
    {"crit", LogLevel::Crit},    {"critical", LogLevel::Crit},
};

bool g_told = false;
LogLevel g_level = LogLevel::Debug;

}  // namespace

bool parse_log_level(const std::string &word, LogLevel *level) {
    for (const char *name : {"debug", "info", "err", "crit"})
        if (word == name) {
            for (const LevelName &known : kLevelNames)
                if (word == known.name) *level = known.level;
            return true;
        }
    return false;
}

LogLevel level_of(const std::string &line) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) return LogLevel::Info;
    const bool bracket = line[start] == '[';
    start += bracket;
    const size_t end = line.find_first_of(bracket ? "]" : ":", start);
    if (end == std::string::npos || end - start > 8) return LogLevel::Info;
    const std::string word = line.substr(start, end - start);
    for (const LevelName &known : kLevelNames)
        if (strcasecmp(word.c_str(), known.name) == 0) return known.level;
    return LogLevel::Info;
}

void set_log_level(LogLevel level) {
    g_told = true;
    g_level = level;
}

bool shown_in_views(const std::string &line) {
    return level_of(line) >= (g_told ? g_level : LogLevel::Info);
}

bool written_out(const std::string &line) { return !g_told || level_of(line) >= g_level; }

}  // namespace tavlosim
