// A run that the browser alone shows: its standard input or output is no terminal, or
// its screens are printed. The host runs in real time with the pages' keys; standard
// output gets what a scripted run prints: the host's lines, the lights, its commands
// and, with --ascii, every new screen as text.
#include "tools/tavlo-sim/web_run.h"

#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>

#include "tools/tavlo-sim/run/exit_status.h"
#include "tools/tavlo-sim/run/host_run.h"
#include "tools/tavlo-sim/link/visible_text.h"
#include "tools/tavlo-sim/link/message_notes.h"
#include "tools/tavlo-sim/link/printed_screen.h"
#include "tools/tavlo-sim/web/page_viewer.h"
#include "tools/tavlo-sim/run/log_level.h"

namespace tavlosim {
namespace {

class PrintingWebViewer : public WebViewer {
public:
    PrintingWebViewer(WebView &web, LinkServer &link, bool ascii, int quit_signal,
                      CoverageRun *coverage)
        : WebViewer(web, link), ascii_(ascii), quit_signal_(quit_signal), coverage_(coverage) {}

    bool going_on() override { return !quit_; }
    Wait wait() const override {
        Wait waiting = WebViewer::wait();
        waiting.input_fd = quit_signal_;
        return waiting;
    }
    void on_wake(bool input_ready) override {
        if (input_ready) {
            signalfd_siginfo taken;
            quit_ = read(quit_signal_, &taken, sizeof taken) == sizeof taken;
        }
        WebViewer::on_wake(input_ready);
    }
    void on_lines(const std::vector<std::string> &lines) override {
        for (const std::string &line : lines)
            if (written_out(line)) printf("%s\n", visible_text(line).c_str());
        fflush(stdout);
        WebViewer::on_lines(lines);
    }
    void on_screen(const ScreenMessage &message) override {
        WebViewer::on_screen(message);
        if (screen_number() > 0 && ascii_)
            print_screen(static_cast<int>(screen_number()), message.glass, real_us());
    }
    void on_lights(const LightsMessage &message) override {
        printf("tavlo-sim: %s\n", lights_note(message.lights).c_str());
        fflush(stdout);
        WebViewer::on_lights(message);
    }
    void on_command(const CommandMessage &message) override {
        printf("tavlo-sim: %s\n", command_note(message).c_str());
        fflush(stdout);
        WebViewer::on_command(message);
    }

    void on_screen_event(const ScreenEventMessage &message) override {
        if (coverage_) take_screen_event(coverage_, message);
    }

    bool quit() const { return quit_; }

private:
    // A screen is printed as a scripted run prints it, with the real time since the start.
    uint64_t real_us() const {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now() - started_)
                                         .count());
    }

    const bool ascii_;
    const int quit_signal_;
    CoverageRun *const coverage_;
    bool quit_ = false;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace

int run_web(LinkServer &link, Host &host, WebView &web, bool ascii, Recording *recording,
            CoverageRun *coverage) {
    // Ctrl-C, a hang-up or SIGTERM quits, as q does in the terminal.
    sigset_t quits, old;
    sigemptyset(&quits);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&quits, signal_number);
    sigprocmask(SIG_BLOCK, &quits, &old);
    const int quit_signal = signalfd(-1, &quits, SFD_CLOEXEC);

    HostRun run(link, host);
    PrintingWebViewer viewer(web, link, ascii, quit_signal, coverage);
    run.pump(recording ? recording->watch(viewer, link) : viewer);
    std::string state;
    int code = end_of_run(run, viewer.quit(), &state);
    run.pass_output(viewer);
    printf("tavlo-sim: the host %s\n", state.c_str());
    fflush(stdout);
    web.finish(state);
    if (quit_signal >= 0) close(quit_signal);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (recording) code = recording->finish(run, viewer.quit(), code);
    return code;
}

}  // namespace tavlosim
