#include "testlog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Never destroyed: a keypad reader that is still backing off logs while the program
// exits, after the destructors of ordinary statics have run.
struct Store {
    std::mutex mutex;
    std::vector<testlog::Line> lines;
    bool echo = std::getenv("TAVLO_LOG") != nullptr;
};

Store &store() {
    static Store *s = new Store;
    return *s;
}

void keep(testlog::Level level, const char *fmt, va_list args) {
    char buffer[1024];
    vsnprintf(buffer, sizeof buffer, fmt, args);
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.lines.push_back({level, buffer});
    if (s.echo) fprintf(stderr, "[log %d] %s\n", static_cast<int>(level), buffer);
}

}  // namespace

#define TESTLOG_DEFINE(name, level)             \
    extern "C" void name(const char *fmt, ...) { \
        va_list args;                            \
        va_start(args, fmt);                     \
        keep(level, fmt, args);                  \
        va_end(args);                            \
    }

TESTLOG_DEFINE(qm_log_err, testlog::Level::Err)
TESTLOG_DEFINE(qm_log_info, testlog::Level::Info)
TESTLOG_DEFINE(qm_log_debug, testlog::Level::Debug)
TESTLOG_DEFINE(qm_log_crit, testlog::Level::Crit)

namespace testlog {

std::vector<Line> lines() {
    std::lock_guard<std::mutex> lock(store().mutex);
    return store().lines;
}

void clear() {
    std::lock_guard<std::mutex> lock(store().mutex);
    store().lines.clear();
}

int count(Level level, const std::string &text) {
    std::lock_guard<std::mutex> lock(store().mutex);
    int n = 0;
    for (const Line &line : store().lines) n += line.level == level && line.text == text;
    return n;
}

bool contains(Level level, const std::string &text) { return count(level, text) > 0; }

void set_echo(bool on) {
    std::lock_guard<std::mutex> lock(store().mutex);
    store().echo = on;
}

}  // namespace testlog
