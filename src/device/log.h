// The host's logging functions. They are defined by the program that loads the library
// and resolved when it is loaded; the library never names the logging library it comes
// from. The public header leaves them out, since a platform header may declare them with
// another return type.
#pragma once

extern "C" {
void qm_log_err(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void qm_log_info(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void qm_log_debug(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void qm_log_crit(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
}
