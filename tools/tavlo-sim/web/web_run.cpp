// A run that the browser alone shows: its standard input or output is no terminal, or
// its screens are printed. The host runs in real time with the pages' keys; standard
// output gets what a scripted run prints: the host's lines, the lights, its commands
// and, with --ascii, every new screen as text.
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>

#include "tools/tavlo-sim/drawing.h"
#include "tools/tavlo-sim/runs.h"

namespace tavlosim {
namespace {

class WebRun {
public:
    WebRun(WebView &web, bool ascii) : web_(web), ascii_(ascii) {}

    void take_lines(const std::vector<std::string> &lines) {
        for (const std::string &line : lines) {
            printf("%s\n", line.c_str());
            web_.add_log(line);
        }
        fflush(stdout);
    }

    void show(const HostMessage &message) {
        if (message.kind == HostMessage::Screen) {
            const unsigned number = web_.show_glass(message.glass);
            if (number > 0 && ascii_) print_screen(number, message.glass);
            return;
        }
        if (message.kind == HostMessage::Lights)
            printf("tavlo-sim: %s\n", lights_note(message.lights).c_str());
        else if (message.kind == HostMessage::Command)
            printf("tavlo-sim: %s\n", command_note(message).c_str());
        fflush(stdout);
        show_on_web(web_, message);
    }

private:
    // As a scripted run prints it, with the real time since the start.
    void print_screen(unsigned number, const devsim::Glass &glass) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - started_)
                            .count();
        printf("screen %u at %lld.%03lld s\n%s", number, static_cast<long long>(ms / 1000),
               static_cast<long long>(ms % 1000), glass.text().c_str());
    }

    WebView &web_;
    bool ascii_;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace

void show_on_web(WebView &web, const HostMessage &message) {
    if (message.kind == HostMessage::Screen)
        web.show_glass(message.glass);
    else if (message.kind == HostMessage::Lights)
        web.show_lights(message.lights);
    else if (message.kind == HostMessage::Command)
        web.add_log("tavlo-sim: " + command_note(message));
}

int run_web(LinkServer &link, Host &host, WebView &web, bool ascii) {
    // Ctrl-C, a hang-up or SIGTERM quits, as q does in the terminal.
    sigset_t quits, old;
    sigemptyset(&quits);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&quits, signal_number);
    sigprocmask(SIG_BLOCK, &quits, &old);
    const int quit_signal = signalfd(-1, &quits, SFD_CLOEXEC);

    HostRun run(link, host);
    WebRun shown(web, ascii);
    bool quit = false;
    while (!quit && !run.over()) {
        if (run.wait(-1, quit_signal, web.key_fd())) {
            signalfd_siginfo taken;
            quit = read(quit_signal, &taken, sizeof taken) == sizeof taken;
        }
        for (uint16_t code : web.take_keys()) link.send_key(code);
        HostMessage message;
        const bool taken = run.take_message(&message);
        // Everything written before the message first, in the order it happened.
        shown.take_lines(run.take_output(taken));
        if (taken) {
            shown.show(message);
            run.acknowledge();
        }
    }
    std::string state;
    const int code = end_of_run(link, &host, run, quit, &state);
    shown.take_lines(run.take_output(false));
    printf("tavlo-sim: the host %s\n", state.c_str());
    fflush(stdout);
    web.finish(state);
    if (quit_signal >= 0) close(quit_signal);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return code;
}

}  // namespace tavlosim
