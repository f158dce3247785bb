// A firmware team's upgrade program as it would be tested from its own tree against an
// installed tavlo: the version it flashes (its argument) on a notice line, then the login
// form, and what the form returned.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "tavlo.h"

static void log_line(const char *level, const char *fmt, va_list args) {
    char text[512];
    vsnprintf(text, sizeof text, fmt, args);
    const char *start = text + strspn(text, "\n");
    fprintf(stderr, "%s: %.*s\n", level, (int)strcspn(start, "\n"), start);
}

extern "C" {
void qm_log_err(const char *fmt, ...) {
    va_list a;
    va_start(a, fmt);
    log_line("err", fmt, a);
    va_end(a);
}
void qm_log_info(const char *fmt, ...) {
    va_list a;
    va_start(a, fmt);
    log_line("info", fmt, a);
    va_end(a);
}
void qm_log_debug(const char *fmt, ...) {
    va_list a;
    va_start(a, fmt);
    log_line("debug", fmt, a);
    va_end(a);
}
void qm_log_crit(const char *fmt, ...) {
    va_list a;
    va_start(a, fmt);
    log_line("crit", fmt, a);
    va_end(a);
}
}

int main(int argc, char **argv) {
    CTavlo ui;
    ui.Init();
    ui.DispNoticeInfo(argc > 1 ? argv[1] : "no version given");
    sleep(2);
    char user[64] = "", password[64] = "";
    const int result = ui.OpenUserSetting(user, sizeof user, password, sizeof password);
    printf("form: %d, user \"%s\"\n", result, result == 1 ? user : "");
    ui.DispNoticeInfo(result == 1 ? "Logged in" : "Not logged in");
    ui.Deinit();
    return result == 1 ? 0 : 1;
}
