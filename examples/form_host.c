/*
 * The user and password form from C: tavlo_open_user_setting() with the host's own title
 * and labels, and what the form gave back. A host never prints or logs the password: only
 * its length, and the record is wiped once it has been used. The exit status is 0 for a
 * confirmed form, 1 otherwise.
 */
#define _DEFAULT_SOURCE /* explicit_bzero */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "tavlo.h"

static void log_line(const char *level, const char *fmt, va_list args) {
    char text[512];
    size_t length;

    vsnprintf(text, sizeof text, fmt, args);
    length = strlen(text);
    if (length > 0 && text[length - 1] == '\n') text[length - 1] = '\0';
    fprintf(stderr, "form_host %s: %s\n", level, text);
}

#define HOST_LOG_FUNCTION(name, level) \
    void name(const char *fmt, ...) {  \
        va_list args;                  \
        va_start(args, fmt);           \
        log_line(level, fmt, args);    \
        va_end(args);                  \
    }

void qm_log_err(const char *fmt, ...);
void qm_log_info(const char *fmt, ...);
void qm_log_debug(const char *fmt, ...);
void qm_log_crit(const char *fmt, ...);

HOST_LOG_FUNCTION(qm_log_err, "error")
HOST_LOG_FUNCTION(qm_log_info, "info")
HOST_LOG_FUNCTION(qm_log_debug, "debug")
HOST_LOG_FUNCTION(qm_log_crit, "critical")

static const char *result_name(int32_t result) {
    switch (result) {
    case 1:
        return "confirmed";
    case 2:
        return "cancelled";
    default:
        return "not answered";
    }
}

int main(void) {
    UserSetting setting;
    size_t length;
    int32_t result;

    memset(&setting, 0, sizeof setting);
    strncpy(setting.title, "Service Login", TAVLO_TEXT_SIZE - 1);
    strncpy(setting.user_label, "User:", TAVLO_TEXT_SIZE - 1);
    strncpy(setting.password_label, "PIN:", TAVLO_TEXT_SIZE - 1);

    tavlo_init();
    tavlo_open_user_setting(&setting);
    result = setting.result;
    /* The texts are copied as strncpy copies: a full field has no NUL of its own. */
    setting.user[TAVLO_TEXT_SIZE - 1] = '\0';
    length = strnlen(setting.password, TAVLO_TEXT_SIZE);
    printf("form: %s, user \"%s\", password of %zu character%s\n", result_name(result),
           setting.user, length, length == 1 ? "" : "s");
    explicit_bzero(&setting, sizeof setting);
    tavlo_deinit();
    return result == 1 ? 0 : 1;
}
