// Hosts for the tests of tavlo-sim, one per behaviour, chosen by the first argument:
//   form          the user and password form; prints what it returned, shows the user
//   crash         shows a notice, then dies of a segmentation fault
//   command CMD   runs CMD through system() and popen(); prints both statuses
//   lights        sets the LEDs and the backlight, twice the same; prints what it reads
//   lit-form      the lights on (LED 5, extension LED 0x30, backlight 1), then the form
//   echo          shows the code of every key it polls ("key 5") until OK; prints the count
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tavlo.h"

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

namespace {

int form() {
    char user[64] = "", password[64] = "";
    int result = CTavlo().OpenUserSetting(user, sizeof user, password, sizeof password);
    printf("form: %d user \"%s\" password \"%s\"\n", result, user, password);
    CTavlo().DispNoticeInfo(user);
    return 0;
}

int crash() {
    CTavlo().DispNoticeInfo("about to crash");
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    raise(SIGSEGV);
    return 0;
}

int command(const char *text) {
    int status = system(text);
    printf("system: %d\n", WEXITSTATUS(status));
    FILE *stream = popen(text, "r");
    char output[256] = "";
    if (stream && !fgets(output, sizeof output, stream)) output[0] = '\0';
    status = stream ? pclose(stream) : -1;
    printf("popen: %d output \"%s\"\n", WEXITSTATUS(status), strtok(output, "\n") ? output : "");
    return 0;
}

int lights() {
    devctrl_set_led(0x5);
    devctrl_set_led(0x5);
    devctrl_set_ext_led(0x30);
    devctrl_set_bklight(1);
    printf("read: LED %d backlight %d\n", devctrl_get_led(), devctrl_get_bklight());
    return 0;
}

int lit_form() {
    devctrl_set_led(0x5);
    devctrl_set_ext_led(0x30);
    devctrl_set_bklight(1);
    return form();
}

int echo() {
    CTavlo ui;
    ui.DispNoticeInfo("press a key");
    int keys = 0;
    for (int key = 0; key != TAVLO_KEY_OK;) {
        key = ui.GetKeyPressed();
        if (key == 0) {
            usleep(10000);
            continue;
        }
        char text[32];
        snprintf(text, sizeof text, "key %d", key);
        ui.DispNoticeInfo(text);
        ++keys;
    }
    printf("echo: %d keys\n", keys);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    CTavlo().Init();
    if (argc >= 2 && strcmp(argv[1], "form") == 0) return form();
    if (argc >= 2 && strcmp(argv[1], "crash") == 0) return crash();
    if (argc >= 3 && strcmp(argv[1], "command") == 0) return command(argv[2]);
    if (argc >= 2 && strcmp(argv[1], "lights") == 0) return lights();
    if (argc >= 2 && strcmp(argv[1], "lit-form") == 0) return lit_form();
    if (argc >= 2 && strcmp(argv[1], "echo") == 0) return echo();
    fprintf(stderr, "usage: sim_test_host form | crash | command CMD | lights | lit-form | echo\n");
    return 2;
}
