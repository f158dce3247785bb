// A host program run on a virtual clock that the front end steps (sim/preload/link.h, a stepped
// run): the host's clock goes only as far as the scenario lets it, so every run of the
// same scenario sees the same screens at the same times. Its screens, lights, commands
// and output are taken as they come.
//
// A run of several processes has one clock in each. Every process may run as far as the
// scenario lets it; the scenario follows one of them: the one that opened the keypad
// last, or before any did, the one whose screen came last, and before that any. Its
// keys go to every process (those without the keypad open drop them), and the glass is
// the newest screen of any, as in the other runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/devices/devsim.h"
#include "sim/preload/link.h"
#include "tools/tavlo-sim/report/screen_coverage.h"
#include "tools/tavlo-sim/run/host_run.h"
#include "tools/tavlo-sim/host/launch.h"
#include "tools/tavlo-sim/link/link_server.h"
#include "tools/tavlo-sim/scenario/log_window.h"

namespace tavlosim {

// How long the host may go without a word (a screen, an output line, a sleep) before it
// counts as stuck: real time, generous for a slow machine.
constexpr int kHostPatienceMs = 60000;
// The frames that a wait looks back on, at most, from each of two steps.
constexpr size_t kFramesKept = 1000;

class SteppedHost : private Viewer {
public:
    enum Outcome {
        Reached,  // the clock stands at the time asked for
        Stopped,  // a screen ended the wait; the clock stands at its time, or the host
                  // has ended since
        Ended,    // the host has ended
        Silent,   // the host has said nothing for kHostPatienceMs
        Stuck,    // the watchdog ended the run (run/watchdog.h)
    };

    // echo: print every new screen (with its texts) and every log line as it comes.
    explicit SteppedHost(bool echo) : echo_(echo) {}
    SteppedHost(const SteppedHost &) = delete;
    SteppedHost &operator=(const SteppedHost &) = delete;
    ~SteppedHost() { end(); }

    // Before start: the run's screen coverage goes to run (sim/preload/screen_watch.h); the
    // record may be changed for another later, so that each takes what comes after it.
    void watch_screens(CoverageRun *run) { coverage_ = run; }
    // Every screen that differs from the one before goes to watcher too, with its time.
    void watch_glass(std::function<void(const devsim::Glass &, uint64_t)> watcher) {
        glass_watcher_ = std::move(watcher);
    }

    // Starts the host with the simulator from folder preloaded, and runs it to its first
    // sleep (or its end). False when it cannot be started or ends without reaching the
    // simulator.
    // measure_texts: the processes report the texts that the glass shows cut.
    bool start(const std::vector<std::string> &argv, const std::string &folder, bool allow_commands,
               std::string *error, bool measure_texts = false);
    // Lets the clock run to until_us. A screen for which stop holds ends the wait early,
    // with the clock held at that screen's time.
    Outcome run_until(uint64_t until_us,
                      const std::function<bool(const devsim::Glass &)> &stop = nullptr);
    // A step that lets the clock run begins. A wait sees every frame refreshed since the
    // step before it began: those that a press or a type brought, and those drawn and
    // replaced in one instant, are the next wait's to see.
    void begin_step();
    // Whether a frame refreshed since the previous step began, or the glass now, passes.
    bool shown_lately(const std::function<bool(const devsim::Glass &)> &passes) const;
    // The lines of the log before the step that let the clock run last began, and before
    // the one before it: where a check and a wait look from.
    uint64_t lines_before_step() const { return step_lines_; }
    uint64_t lines_before_previous_step() const { return previous_step_lines_; }
    // A key press at the clock's time (only while the host waits for time).
    void press(uint16_t code);
    // Sets or clears a fault of the simulator in every process (only while the host waits
    // for time): in force before its clock moves on.
    void set_fault(devsim::link::HostFault fault, bool on, const std::string &text);
    // The texts cut on the glass so far; each is a note in the log too.
    const CutTexts &cut_texts() { return link_.cut_texts(); }
    // Ends the host if it still runs, and takes the last of its output.
    void end();

    uint64_t now_us() const { return now_us_; }
    bool keypad_open(uint64_t *at_us) const;
    const devsim::Glass &glass() const { return glass_; }
    const devsim::link::Lights &lights() const { return lights_; }
    // The host's output lines and the front end's notes ("tavlo-sim: LED ..."), in order.
    LogWindow &log() { return log_; }
    const LogWindow &log() const { return log_; }
    bool ended() const { return ended_; }
    // A process was stopped at the ceiling of its virtual clock.
    bool at_ceiling() const { return at_ceiling_; }
    // The watchdog ended the run: what its threads were doing then.
    bool stuck() const { return run_ && run_->stuck(); }
    const std::string &stuck_report() const { return run_->stuck_report(); }
    int wait_status() const { return wait_status_; }
    std::string state() const;  // "running", "exited with status 0", ...

private:
    using Clock = std::chrono::steady_clock;
    // The wait of one run_until.
    struct Waiting {
        uint64_t target_us = 0;
        std::function<bool(const devsim::Glass &)> stop;
        bool stopped = false;  // by a screen
        Clock::time_point heard;
    };

    bool going_on() override;
    Wait wait() const override;
    void on_lines(const std::vector<std::string> &lines) override;
    void on_screen(const ScreenMessage &message) override;
    void on_lights(const LightsMessage &message) override;
    void on_command(const CommandMessage &message) override;
    void on_limit(const LimitMessage &message) override;
    void on_idle(const IdleMessage &message) override;
    void on_end(const EndMessage &message) override;
    void on_cut_text(const CutTextMessage &message) override;
    void on_screen_event(const ScreenEventMessage &message) override;
    void on_turn(bool heard) override;

    void note(const std::string &line);
    void show_screen(const ScreenMessage &message);
    // The message comes from the process that the scenario follows.
    bool from_followed(const IdleMessage &message);
    void finish();

    const bool echo_;
    LinkServer link_;
    Host host_;
    std::unique_ptr<HostRun> run_;
    bool started_ = false, ended_ = false;
    bool waiting_ = false;  // the host waits for time, its clock at now_us_
    int wait_status_ = 0;
    Waiting waiting_for_;
    uint64_t now_us_ = 0, limit_us_ = 0;
    uint64_t ended_at_us_ = 0;  // the latest clock of a process that has exited
    uint64_t keypad_open_us_ = devsim::link::kKeypadClosed;
    unsigned keypad_process_ = 0;  // the connection that opened the keypad last, or 0
    unsigned screen_process_ = 0;  // the connection of the newest screen, or 0
    devsim::Glass glass_;
    int screens_ = 0;
    // The frames refreshed since the previous step began, and since this one did, each
    // run of equal ones once; the newest kFramesKept of each.
    std::deque<devsim::Glass> previous_frames_, step_frames_;
    uint64_t previous_step_lines_ = 0, step_lines_ = 0;
    devsim::link::Lights lights_;
    LogWindow log_;
    CoverageRun *coverage_ = nullptr;
    std::function<void(const devsim::Glass &, uint64_t)> glass_watcher_;
    bool at_ceiling_ = false;
};

}  // namespace tavlosim
