// An upgrade program's use of the library, from start to the user's answer: the
// version banner, a notice, the progress bar, the expansion-module screens, two failed
// upgrades, a device-information screen, and the user and password form, whose answer it
// prints at the end.
//
// It uses CTavlo only, and gives the library its four logging functions, as every host
// must. Run it on the board, or on a PC under tavlo-sim (which runs it by default).
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "tavlo.h"

// ---- the host's logging functions, which the library calls --------------------------

// Each line of a message on a line of its own, with the level in front. Blank lines are
// left out: the version banner starts with two newlines and ends with one.
static void log_line(const char *level, const char *fmt, va_list args) {
    char text[512];
    vsnprintf(text, sizeof text, fmt, args);
    char lines[1024];
    size_t used = 0;
    char *rest = nullptr;
    for (char *line = strtok_r(text, "\n", &rest); line; line = strtok_r(nullptr, "\n", &rest)) {
        int n = snprintf(lines + used, sizeof lines - used, "[%s] %s\n", level, line);
        if (n < 0 || static_cast<size_t>(n) >= sizeof lines - used) break;
        used += static_cast<size_t>(n);
    }
    fwrite(lines, 1, used, stderr);  // one write, so that the keypad reader's lines never cut in
}

#define HOST_LOG(name, level)                    \
    extern "C" void name(const char *fmt, ...) { \
        va_list args;                            \
        va_start(args, fmt);                     \
        log_line(level, fmt, args);              \
        va_end(args);                            \
    }

HOST_LOG(qm_log_err, "err")
HOST_LOG(qm_log_info, "info")
HOST_LOG(qm_log_debug, "debug")
HOST_LOG(qm_log_crit, "crit")

// ---- the upgrade ----------------------------------------------------------------------

// Long enough to read a screen. Under tavlo-sim's scripted runs the sleeps cost nothing.
static void pause_ms(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

static void show_progress(CTavlo &ui) {
    for (int percentage = 0; percentage <= 100; percentage += 5) {
        ui.SetUpgradingProgressBar(percentage);
        if (percentage % 25 == 0) printf("upgrade: %d %% written\n", percentage);
        pause_ms(150);
    }
}

static void show_expansion_modules(CTavlo &ui) {
    ui.ShowUpgradingExtInfo(1);
    pause_ms(2000);
    ui.ShowUpgradedExtInfo(2);
    pause_ms(2000);
    ui.ShowUpgradingExtFailed();
    pause_ms(2000);
}

static void show_failures(CTavlo &ui) {
    ui.ShowUpgradingFailedInfo("Flash write failed", 5);
    pause_ms(2000);
    ui.ShowUpgradingAutop2FailedInfoWithID(7, 12);
    pause_ms(2000);
}

static void show_device_info(CTavlo &ui) {
    const char *lines[] = {"Device Info", "Model:    T200", "Firmware: 2.0.0.15", "Hardware: 1.0",
                           "Next: log in"};
    ui.ShowInfo(lines, 5);
    pause_ms(2000);
}

int main() {
    CTavlo ui;
    ui.Init();
    ui.ShowVersion();

    ui.DispNoticeInfo("Checking the ROM file...");
    pause_ms(2000);
    show_progress(ui);
    show_expansion_modules(ui);
    show_failures(ui);
    show_device_info(ui);

    char user[64] = "";
    char password[64] = "";
    const int result = ui.OpenUserSetting(user, sizeof user, password, sizeof password);
    // A password is never printed or logged: only how long it was, and the buffer is wiped
    // once it has been used (a real host checks it against its stored credential here).
    const size_t length = strlen(password);
    printf("form: %s, user \"%s\", password of %zu character%s\n",
           result == 1   ? "confirmed"
           : result == 2 ? "cancelled"
                         : "invalid",
           user, length, length == 1 ? "" : "s");
    explicit_bzero(password, sizeof password);

    // -1: the form could not be shown or answered (no keypad): never a login.
    ui.DispNoticeInfo(result == 1   ? "Logged in"
                      : result == 2 ? "Login cancelled"
                                    : "No keypad, no login");
    pause_ms(2000);
    ui.Deinit();
    return 0;
}
