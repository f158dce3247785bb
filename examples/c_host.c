/*
 * A host written in C: the smallest program that links the library. It provides the
 * four logging functions, which the library resolves from the program that loads it,
 * shows a screen of its own and a progress bar, asks once for a key (which starts the keypad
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

#define HOST_LOG_FUNCTION(name, level) \
    void name(const char *fmt, ...) {  \
        va_list args;                  \
        va_start(args, fmt);           \
        log_line(level, fmt, args);    \
        va_end(args);                  \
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

/* A screen of the host's own: a template with a reversed, centred title line and a
 * notice below it; nothing has the focus, so the screen only shows. */
static void show_title_screen(const char *title, const char *notice) {
    DisplayInfo info;
    DisplayLine *line;

    tavlo_displayline_init(&info);
    line = &info.lines[0];
    line->width = TAVLO_LCD_WIDTH;
    line->height = 12;
    line->align = TAVLO_ALIGN_CENTRE;
    line->reverse = 1;
    line->type = TAVLO_CTRL_LABEL;
    strncpy(line->label, title, TAVLO_TEXT_SIZE - 1);
    line = &info.lines[1];
    line->y = 26;
    line->width = TAVLO_LCD_WIDTH;
    line->height = 12;
    line->type = TAVLO_CTRL_LABEL;
    strncpy(line->label, notice, TAVLO_TEXT_SIZE - 1);
    tavlo_open_display_info(&info, 0);
}

int main(void) {
    int percentage;

    tavlo_init();
    show_title_screen("Recovery", "Checking the firmware...");
    for (percentage = 0; percentage <= 100; percentage += 25) tavlo_open_upgrading(percentage);
    if (tavlo_get_keypressed() != 0) qm_log_info("a key was down");
    tavlo_deinit();
    return 0;
}
