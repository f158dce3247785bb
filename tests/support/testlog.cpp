#include "testlog.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Never destroyed: the keypad reader thread is never stopped and may still log while the
// test program's static objects are torn down at exit.
std::mutex &g_mutex = *new std::mutex;
std::vector<testlog::Line> &g_lines = *new std::vector<testlog::Line>;
bool g_echo = std::getenv("TAVLO_LOG") != nullptr;
void (*g_listener)(const testlog::Line &line) = nullptr;

void keep(testlog::Level level, const char *fmt, va_list args) {
    char buffer[1024];
    vsnprintf(buffer, sizeof buffer, fmt, args);
    void (*listener)(const testlog::Line &line);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_lines.push_back({level, buffer});
        if (g_echo) fprintf(stderr, "[log %d] %s\n", static_cast<int>(level), buffer);
        listener = g_listener;
    }
    if (listener) listener({level, buffer});
    // A host's logger may leave errno changed (a write to a log socket that has gone),
    // so ours always does: the library must not rely on errno across a message.
    errno = EPIPE;
}

}  // namespace

#define TESTLOG_DEFINE(name, level)              \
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
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lines;
}

void clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.clear();
}

int count(Level level, const std::string &text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    int n = 0;
    for (const Line &line : g_lines) n += line.level == level && line.text == text;
    return n;
}

bool contains(Level level, const std::string &text) { return count(level, text) > 0; }

void set_echo(bool on) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_echo = on;
}

void set_listener(void (*listener)(const Line &line)) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_listener = listener;
}

}  // namespace testlog
