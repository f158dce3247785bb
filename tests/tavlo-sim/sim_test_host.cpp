// Hosts for the tests of tavlo-sim, one per behaviour, chosen by the first argument:
//   form          the user and password form; prints what it returned, shows the user
//   crash         shows a notice, then dies of a segmentation fault
//   command CMD   runs CMD through system() and popen(); prints both statuses
//   lights        sets the LEDs and the backlight, twice the same; prints what it reads
//   lit-form      the lights on (LED 5, extension LED 0x30, backlight 1), then the form
//   echo          shows the code of every key it polls ("key 5") until OK; prints the count
//   exec PROGRAM ARGS...   replaces itself with PROGRAM
//   spawn PROGRAM ARGS...  runs PROGRAM as a child (fork and exec); prints its status
//   sleeps        shows a notice before each way to sleep; prints the time each clock saw
//   worker MODE ARGS...    runs MODE on a second thread while the first one joins it
//   busy-poll N   polls for N keys without ever sleeping; prints them
//   sleep-forever sleeps a second at a time and never polls the keypad
//   close-all HOW closes every descriptor (HOW: close, close_range, closefrom, syscall,
//                 or dup2 onto every number first), then shows a notice and exits with 3
//   forge-titles N  shows a notice, then sends N records of a title shown, each another,
//                 on every socket it has
//   link-noise    sends an empty record, many unknown ones and a forged record of the
//                 clock's ceiling on every socket it has, then shows a notice
//   flood [BYTES] writes BYTES (without end: for ever) without a line feed
//   cut-texts     shows texts too long or too tall for their boxes: a notice, a template
//                 of its own (a label, an edit line's value, a line too low), a notice
//                 longer than a line holds; then one that fits
//   latin1        chooses Latin-1, shows "Grüße" for a second, then a notice too long for
//                 a line
//   later         four times, a second apart: probes the panel, sets the LED, writes a
//                 frame with devctrl_flush_fbdata and shows "round N"; prints the results
//   progress P... shows the progress bar at each percentage for a second, then prints the
//                 time its clock ended at and exits
//   draw-and-end P  a second later, shows the progress bar at P and exits at once
//   deaf          a child shows a notice (so it has a link of its own) and then stops
//                 itself (SIGSTOP), its link unread; the parent runs the form
//   spin          shows a notice, sleeps a millisecond, then computes for ever without
//                 a system call
//   fleeting      shows "at once" and in the same instant the progress bar; at the first
//                 key "brief" for 50 ms, then "after"; half a second later prints
//                 "result: ok", and a second later exits
#include <linux/close_range.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sim/preload/link.h"
#include "tavlo.h"

namespace {

int run_mode(int argc, char **argv);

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

int exec(char **argv) {
    execvp(argv[0], argv);
    perror("exec");
    return 126;
}

int spawn(char **argv) {
    fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[0], argv);
        _exit(126);
    }
    int status = 0;
    waitpid(child, &status, 0);
    printf("child: %d\n", WEXITSTATUS(status));
    return 0;
}

long long ms_between(const timespec &from, const timespec &to) {
    return (to.tv_sec - from.tv_sec) * 1000LL + (to.tv_nsec - from.tv_nsec) / 1000000;
}

int sleeps() {
    CTavlo ui;
    timespec start, end;
    timeval day_start, day_end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    gettimeofday(&day_start, nullptr);
    const time_t seconds_start = time(nullptr);
    ui.DispNoticeInfo("sleep 2");
    sleep(2);
    ui.DispNoticeInfo("usleep 250 ms");
    usleep(250000);
    ui.DispNoticeInfo("nanosleep 500 ms");
    const timespec half = {0, 500000000};
    nanosleep(&half, nullptr);
    ui.DispNoticeInfo("clock_nanosleep");
    timespec until = start;
    until.tv_sec += 4;
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    ui.DispNoticeInfo("the end");
    clock_gettime(CLOCK_MONOTONIC, &end);
    gettimeofday(&day_end, nullptr);
    const long long day_ms =
        (day_end.tv_sec - day_start.tv_sec) * 1000LL + (day_end.tv_usec - day_start.tv_usec) / 1000;
    char date[32];
    const time_t now = time(nullptr);
    strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", gmtime(&now));
    printf("slept: monotonic %lld ms, time of day %lld ms, time %lld s, at %s\n",
           ms_between(start, end), day_ms, static_cast<long long>(now - seconds_start), date);
    return 0;
}

struct Mode {
    int argc;
    char **argv;
    int result;
};

int worker(int argc, char **argv) {
    Mode mode = {argc, argv, 0};
    pthread_t thread;
    pthread_create(
        &thread, nullptr,
        [](void *data) -> void * {
            Mode *mode = static_cast<Mode *>(data);
            mode->result = run_mode(mode->argc, mode->argv);
            return nullptr;
        },
        &mode);
    pthread_join(thread, nullptr);
    return mode.result;
}

int busy_poll(int count) {
    CTavlo().DispNoticeInfo("polling");
    std::string keys;
    while (count > 0) {
        const int key = CTavlo().GetKeyPressed();
        if (key == 0) continue;
        keys += " " + std::to_string(key);
        --count;
    }
    printf("keys:%s\n", keys.c_str());
    return 0;
}

int sleep_forever() {
    CTavlo().DispNoticeInfo("asleep");
    for (;;) sleep(1);
}

int close_all(const char *how) {
    CTavlo().DispNoticeInfo("before");
    const int last = static_cast<int>(sysconf(_SC_OPEN_MAX));
    if (strcmp(how, "close_range") == 0) {
        close_range(0, ~0u, 0);
    } else if (strcmp(how, "closefrom") == 0) {
        closefrom(0);
    } else {
        // dup2 onto every number fills the table for a moment.
        if (strcmp(how, "dup2") == 0)
            for (int fd = 0; fd < last; ++fd) dup2(0, fd);
        for (int fd = 0; fd < last; ++fd) {
            if (strcmp(how, "syscall") == 0)
                syscall(SYS_close, fd);
            else
                close(fd);
        }
    }
    CTavlo().DispNoticeInfo("after");
    return 3;
}

// The process's sockets of the link's kind: its link to tavlo-sim among them.
std::vector<int> link_sockets() {
    std::vector<int> found;
    for (int fd = 3; fd < 1024; ++fd) {
        int type = 0;
        socklen_t size = sizeof type;
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_SEQPACKET)
            found.push_back(fd);
    }
    return found;
}

int link_noise() {
    CTavlo().DispNoticeInfo("before the noise");
    for (int fd : link_sockets()) {
        send(fd, "", 0, MSG_NOSIGNAL);
        for (int i = 0; i < 100000; ++i) send(fd, "?", 1, MSG_NOSIGNAL);
        const devsim::link::Limit forged;
        send(fd, &forged, sizeof forged, MSG_NOSIGNAL);
    }
    CTavlo().DispNoticeInfo("after the noise");
    return 0;
}

int forge_titles(int count) {
    CTavlo().DispNoticeInfo("forging");
    for (int fd : link_sockets()) {
        for (int i = 0; i < count; ++i) {
            devsim::link::ScreenEvent forged;
            forged.kind = devsim::link::kTitled;
            snprintf(forged.name, sizeof forged.name, "forged %d", i);
            send(fd, &forged, sizeof forged, MSG_NOSIGNAL);
            // Takes tavlo-sim's answers as a host's link does: a process that leaves them
            // unread is cut off from the run, and the rest of its records with it.
            char answer[64];
            while (recv(fd, answer, sizeof answer, MSG_DONTWAIT) > 0) {}
        }
    }
    return 0;
}

int flood(long long bytes) {
    CTavlo().DispNoticeInfo("flooding");
    char chunk[4096];
    memset(chunk, 'x', sizeof chunk);
    for (long long written = 0; bytes < 0 || written < bytes; written += sizeof chunk)
        if (fwrite(chunk, 1,
                   bytes < 0 ? sizeof chunk : std::min<long long>(sizeof chunk, bytes - written),
                   stdout) == 0)
            return 1;
    return 0;
}

int cut_texts() {
    CTavlo ui;
    ui.DispNoticeInfo("Please check the ROM file and the cable!");
    DisplayInfo info;
    tavlo_displayline_init(&info);
    DisplayLine *line = &info.lines[0];
    *line = {0, 0, 132, 12, 0, TAVLO_ALIGN_CENTRE, 12, 0, 1, TAVLO_CTRL_LABEL, "Versions", ""};
    line = &info.lines[1];
    *line = {0, 13, 132, 12, 40, TAVLO_ALIGN_LEFT, 12, 0, 0, TAVLO_CTRL_EDIT, "Firmware:", ""};
    snprintf(line->value, sizeof line->value, "2.0.0.15-beta");
    line = &info.lines[2];
    *line = {0, 30, 132, 6, 0, TAVLO_ALIGN_LEFT, 12, 0, 0, TAVLO_CTRL_LABEL, "Low", ""};
    tavlo_open_display_info(&info, 0);
    ui.DispNoticeInfo(
        "The upgrade has failed. Please call the service line and give them this number: 4711");
    ui.DispNoticeInfo("Fits");
    printf("cut-texts: shown\n");
    return 0;
}

int later() {
    static uint8_t frame[TAVLO_LCD_BYTES];
    for (int round = 1; round <= 4; ++round) {
        sleep(1);
        const int panel = lcdGetGtype(), led = devctrl_set_led(round);
        const int flush = devctrl_flush_fbdata(frame, sizeof frame);
        printf("round %d: panel %d, LED %d, frame %d\n", round, panel, led, flush);
        const std::string shown = "round " + std::to_string(round);
        CTavlo().DispNoticeInfo(shown.c_str());
    }
    return 0;
}

int progress(int count, char **percentages) {
    for (int i = 0; i < count; ++i) {
        CTavlo().SetUpgradingProgressBar(atoi(percentages[i]));
        sleep(1);
    }
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    printf("ending at %lld.%03ld s\n", static_cast<long long>(now.tv_sec), now.tv_nsec / 1000000);
    return 0;
}

int draw_and_end(int percentage) {
    sleep(1);
    CTavlo().SetUpgradingProgressBar(percentage);
    return 0;
}

int deaf() {
    int opened[2];
    if (pipe(opened) != 0) return 1;
    if (fork() == 0) {
        CTavlo().DispNoticeInfo("deaf");
        if (write(opened[1], "", 1) != 1) _exit(1);
        raise(SIGSTOP);  // every thread, the simulator's reader of the link too
        _exit(0);
    }
    char byte;
    if (read(opened[0], &byte, 1) != 1) return 1;
    return form();
}

int spin() {
    CTavlo().DispNoticeInfo("spinning");
    usleep(1000);
    for (volatile unsigned long turns = 0;; turns = turns + 1) {}
}

int fleeting() {
    CTavlo ui;
    ui.DispNoticeInfo("at once");
    ui.SetUpgradingProgressBar(10);
    while (ui.GetKeyPressed() == 0) usleep(10000);
    ui.DispNoticeInfo("brief");
    usleep(50000);
    ui.DispNoticeInfo("after");
    usleep(500000);
    printf("result: ok\n");
    sleep(1);
    return 0;
}

int latin1() {
    CTavlo ui;
    tavlo_set_charset(TAVLO_CHARSET_LATIN1);
    ui.DispNoticeInfo(
        "Gr\xFC\xDF"
        "e");
    usleep(1000000);
    ui.DispNoticeInfo(
        "\xC4nderungen \xFC"
        "ber \xC4nderungen \xFC"
        "ber \xC4nderungen");
    printf("latin1: shown\n");
    return 0;
}

int run_mode(int argc, char **argv) {
    const std::string mode = argc >= 2 ? argv[1] : "";
    if (mode == "form") return form();
    if (mode == "deaf") return deaf();
    if (mode == "spin") return spin();
    if (mode == "crash") return crash();
    if (mode == "command" && argc >= 3) return command(argv[2]);
    if (mode == "lights") return lights();
    if (mode == "lit-form") return lit_form();
    if (mode == "echo") return echo();
    if (mode == "exec" && argc >= 3) return exec(argv + 2);
    if (mode == "spawn" && argc >= 3) return spawn(argv + 2);
    if (mode == "sleeps") return sleeps();
    if (mode == "worker" && argc >= 3) return worker(argc - 1, argv + 1);
    if (mode == "busy-poll" && argc >= 3) return busy_poll(atoi(argv[2]));
    if (mode == "sleep-forever") return sleep_forever();
    if (mode == "close-all" && argc >= 3) return close_all(argv[2]);
    if (mode == "link-noise") return link_noise();
    if (mode == "forge-titles" && argc >= 3) return forge_titles(atoi(argv[2]));
    if (mode == "flood") return flood(argc >= 3 ? atoll(argv[2]) : -1);
    if (mode == "cut-texts") return cut_texts();
    if (mode == "later") return later();
    if (mode == "latin1") return latin1();
    if (mode == "progress") return progress(argc - 2, argv + 2);
    if (mode == "draw-and-end" && argc >= 3) return draw_and_end(atoi(argv[2]));
    if (mode == "fleeting") return fleeting();
    fprintf(stderr, "usage: sim_test_host MODE (see its source)\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    CTavlo().Init();
    return run_mode(argc, argv);
}
