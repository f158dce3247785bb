/* A host that loads the library with dlopen, lazily, as a plugin host would, and defines
   the four logging functions but the one left out (LACKS_<name>). It prints "loaded", or
   "refused: " and what dlopen said. */
#include <dlfcn.h>
#include <stdio.h>

#define LOG_FUNCTION(name)           \
    void name(const char *fmt, ...); \
    void name(const char *fmt, ...) { (void)fmt; }

#ifndef LACKS_qm_log_err
LOG_FUNCTION(qm_log_err)
#endif
#ifndef LACKS_qm_log_info
LOG_FUNCTION(qm_log_info)
#endif
#ifndef LACKS_qm_log_debug
LOG_FUNCTION(qm_log_debug)
#endif
#ifndef LACKS_qm_log_crit
LOG_FUNCTION(qm_log_crit)
#endif

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    if (!dlopen(argv[1], RTLD_LAZY)) {
        printf("refused: %s\n", dlerror());
        return 1;
    }
    printf("loaded\n");
    return 0;
}
