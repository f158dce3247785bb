// The four logging functions of tavlo-sim's test hosts: errors to standard error, one a
// line, where a test reads them in the run's output; the other levels stay quiet.
#include <stdarg.h>
#include <stdio.h>

extern "C" void qm_log_err(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vfprintf(stderr, fmt, args);
    va_end(args);
    fputc('\n', stderr);
}
extern "C" void qm_log_info(const char *, ...) {}
extern "C" void qm_log_debug(const char *, ...) {}
extern "C" void qm_log_crit(const char *, ...) {}
