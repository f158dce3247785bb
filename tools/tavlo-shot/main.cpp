// tavlo-shot: a screenshot of the LCD on the board, over ssh while the upgrade program runs.
#include <stdio.h>

#include "tools/tavlo-shot/shot.h"

// The library resolves its four logging functions from the program. tavlo-shot reads only
// the font from it, which never logs.
extern "C" {
void qm_log_err(const char *, ...) {}
void qm_log_info(const char *, ...) {}
void qm_log_debug(const char *, ...) {}
void qm_log_crit(const char *, ...) {}
}

int main(int argc, char **argv) { return tavlo_shot(argc, argv, stdout); }
