/*
 * A host written in C: the smallest program that links the library. It provides the
 * four logging functions, which the library resolves from the program that loads it,
 * shows a notice line and a progress bar, asks once for a key (which starts the keypad
 * reader thread), and ends.
 */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "tavlo.h"

/* One line per message, whether its format ends in a newline or not. The keypad reader
 * logs too: a single fprintf keeps a line whole when both threads log at once. */
static void log_line(const char *level, const char *fmt, va_list args) {
    char text[512];
    size_t length;

    vsnprintf(text, sizeof text, fmt, args);
    length = strlen(text);
    if (length > 0 && text[length - 1] == '\n') text[length - 1] = '\0';
    fprintf(stderr, "c_host %s: %s\n", level, text);
}

#define HOST_LOG_FUNCTION(name, level)     \
    void name(const char *fmt, ...) {      \
        va_list args;                      \
        va_start(args, fmt);               \
        log_line(level, fmt, args);        \
        va_end(args);                      \
    }

/* Declared here, not in tavlo.h: a platform header may give them another return type. */
void qm_log_err(const char *fmt, ...);
void qm_log_info(const char *fmt, ...);
void qm_log_debug(const char *fmt, ...);
void qm_log_crit(const char *fmt, ...);

HOST_LOG_FUNCTION(qm_log_err, "error")
HOST_LOG_FUNCTION(qm_log_info, "info")
HOST_LOG_FUNCTION(qm_log_debug, "debug")
HOST_LOG_FUNCTION(qm_log_crit, "critical")

int main(void) {
    int percentage;

    tavlo_init();
    tavlo_display_updating_line("Checking the firmware...");
    for (percentage = 0; percentage <= 100; percentage += 25)
        tavlo_open_upgrading(percentage);
    if (tavlo_get_keypressed() != 0) qm_log_info("a key was down");
    tavlo_deinit();
    return 0;
}
