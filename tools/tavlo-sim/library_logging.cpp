// The library resolves its four logging functions from the program that loads it.
// tavlo-sim reads only the font and the multi-tap tables from it, which never log.
extern "C" {
void qm_log_err(const char *, ...) {}
void qm_log_info(const char *, ...) {}
void qm_log_debug(const char *, ...) {}
void qm_log_crit(const char *, ...) {}
}
