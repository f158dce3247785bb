#include "fuzz/harness.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>

#include "sim/devices/devsim.h"
#include "sim/devices/hooks.h"
#include "tavlo.h"

// The host's logging functions. Each message is formatted, so that a format that does
// not match its arguments is caught, and then dropped. A host's logger may change errno,
// so this one always does: the library must not rely on errno across a message.
#define FUZZ_LOG(name)                           \
    extern "C" void name(const char *fmt, ...) { \
        char line[1024];                         \
        va_list args;                            \
        va_start(args, fmt);                     \
        vsnprintf(line, sizeof line, fmt, args); \
        va_end(args);                            \
        errno = EPIPE;                           \
    }

FUZZ_LOG(qm_log_err)
FUZZ_LOG(qm_log_info)
FUZZ_LOG(qm_log_debug)
FUZZ_LOG(qm_log_crit)

namespace fuzz {

void end_case() { devsim::forget_records(); }

}  // namespace fuzz

// tavlo_init on the simulator, with the keypad reader started, so that a run of any
// length neither reaches the simulator's clock ceiling nor waits for the first poll;
// libFuzzer's own commands (for -merge, -jobs, -fork) reach the shell.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    devsim::set_command_handler([](const char *) { return true; });
    devsim::set_clock_ceiling_us(UINT64_MAX);
    devsim::set_fast_refresh(true);
    tavlo_init();
    key_get_keypressed();
    fuzz::end_case();
    return 0;
}
