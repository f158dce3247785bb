// The host's four logging functions, which the library resolves from the program that
// loads it. A host formats the message and hands it on; here it is formatted and dropped,
// so that a measured operation that logs pays about what it would pay on the device.
#include <cstdarg>
#include <cstdio>

namespace {

void format_and_drop(const char *fmt, va_list args) {
    char message[256];
    vsnprintf(message, sizeof message, fmt, args);
}

}  // namespace

#define BENCH_LOG_DEFINE(name)                   \
    extern "C" void name(const char *fmt, ...) { \
        va_list args;                            \
        va_start(args, fmt);                     \
        format_and_drop(fmt, args);              \
        va_end(args);                            \
    }

BENCH_LOG_DEFINE(qm_log_err)
BENCH_LOG_DEFINE(qm_log_info)
BENCH_LOG_DEFINE(qm_log_debug)
BENCH_LOG_DEFINE(qm_log_crit)
