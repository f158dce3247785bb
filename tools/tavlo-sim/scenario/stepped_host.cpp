#include "tools/tavlo-sim/scenario/stepped_host.h"

#include <stdio.h>

#include <algorithm>
#include <chrono>

#include "tools/tavlo-sim/run/exit_status.h"
#include "tools/tavlo-sim/host/host_program.h"
#include "tools/tavlo-sim/link/message_notes.h"
#include "tools/tavlo-sim/link/printed_screen.h"
#include "tools/tavlo-sim/link/visible_text.h"
#include "tools/tavlo-sim/run/log_level.h"

namespace tavlosim {

bool SteppedHost::start(const std::vector<std::string> &argv, const std::string &folder,
                        bool allow_commands, std::string *error, bool measure_texts) {
    namespace link = devsim::link;
    if (cannot_run(argv[0], error)) return false;
    if (!link_.listen(error)) return false;
    // Every process stands at 0 until the scenario lets its clock run.
    link_.send_advance(0);
    const Environment environment = {folder + "/" + link::kLibraryName, link_.name(),
                                     std::string(link::kScripted) + link::kStepped +
                                         (allow_commands ? link::kCommandsAllowed : "") +
                                         (measure_texts ? link::kLint : "") +
                                         (coverage_ ? link::kCoverage : "")};
    if (!start_host(argv, environment, &host_, error)) return false;
    started_ = true;
    run_.reset(new HostRun(link_, host_));
    run_->watch_clock();
    // The host runs to its first sleep: the clock may not pass 0 yet.
    const Outcome outcome = run_until(0);
    if (outcome == Silent) return *error = "the host did not reach its first sleep", false;
    if (outcome == Stuck) return *error = run_->stuck_report(), false;
    if (outcome == Ended && !run_->reached_simulator()) {
        exit_status(*run_, error);
        // Whatever the host said about it is the best explanation.
        for (const std::string &line : log_.lines()) *error += "\n  " + line;
        return false;
    }
    return true;
}

bool SteppedHost::keypad_open(uint64_t *at_us) const {
    *at_us = keypad_open_us_;
    return keypad_open_us_ != devsim::link::kKeypadClosed;
}

std::string SteppedHost::state() const { return ended_ ? describe_end(wait_status_) : "running"; }

void SteppedHost::note(const std::string &line) {
    log_.add(line);
    if (echo_ && written_out(line)) printf("%s\n", visible_text(line).c_str());
}

void SteppedHost::begin_step() {
    previous_frames_.swap(step_frames_);
    step_frames_.clear();
    previous_step_lines_ = step_lines_;
    step_lines_ = log_.count();
}

bool SteppedHost::shown_lately(const std::function<bool(const devsim::Glass &)> &passes) const {
    if (passes(glass_)) return true;
    for (const std::deque<devsim::Glass> *frames : {&previous_frames_, &step_frames_})
        for (const devsim::Glass &frame : *frames)
            if (passes(frame)) return true;
    return false;
}

void SteppedHost::show_screen(const ScreenMessage &message) {
    now_us_ = std::max(now_us_, message.at_us);
    screen_process_ = message.sender;
    if (step_frames_.empty() || step_frames_.back() != message.glass) {
        if (step_frames_.size() == kFramesKept) step_frames_.pop_front();
        step_frames_.push_back(message.glass);
    }
    if (screens_ > 0 && message.glass == glass_) return;
    glass_ = message.glass;
    ++screens_;
    if (echo_) print_screen(screens_, glass_, message.at_us);
    if (glass_watcher_) glass_watcher_(glass_, message.at_us);
}

bool SteppedHost::from_followed(const IdleMessage &message) {
    if (message.keypad_open_us != devsim::link::kKeypadClosed)
        keypad_process_ = message.sender;
    else if (keypad_process_ == message.sender)
        keypad_process_ = 0;
    unsigned followed = 0;
    if (link_.connected(keypad_process_))
        followed = keypad_process_;
    else if (link_.connected(screen_process_))
        followed = screen_process_;
    return followed == 0 || followed == message.sender;
}

bool SteppedHost::going_on() {
    return !waiting_ &&
           Clock::now() - waiting_for_.heard < std::chrono::milliseconds(kHostPatienceMs);
}

Viewer::Wait SteppedHost::wait() const {
    Wait waiting;
    waiting.timeout_ms = 1000;
    return waiting;
}

void SteppedHost::on_lines(const std::vector<std::string> &lines) {
    for (const std::string &line : lines) note(line);
}

void SteppedHost::on_screen(const ScreenMessage &message) {
    show_screen(message);
    Waiting &w = waiting_for_;
    if (w.stop && !w.stopped && w.stop(glass_)) {
        // Sent before the screen's acknowledgement: the clock stays at its time.
        link_.send_advance(limit_us_ = w.target_us = message.at_us);
        w.stopped = true;
    }
}

void SteppedHost::on_lights(const LightsMessage &message) {
    lights_ = message.lights;
    note("tavlo-sim: " + lights_note(lights_));
}

void SteppedHost::on_command(const CommandMessage &message) {
    note("tavlo-sim: " + command_note(message));
}

void SteppedHost::on_limit(const LimitMessage &message) {
    at_ceiling_ = true;
    note("tavlo-sim: a process stopped at " + seconds(message.at_us) +
         " of virtual time, the ceiling");
}

void SteppedHost::on_idle(const IdleMessage &message) {
    if (message.at_us >= waiting_for_.target_us && from_followed(message)) {
        waiting_ = true;
        now_us_ = message.at_us;
        keypad_open_us_ = message.keypad_open_us;
    }
}

// A process's clock may have run on past its last Idle before it exited; the run ends at
// the latest clock of those that told it, while the followed one is the steps' clock.
void SteppedHost::on_end(const EndMessage &message) {
    ended_at_us_ = std::max(ended_at_us_, message.at_us);
}

void SteppedHost::on_cut_text(const CutTextMessage &message) {
    note("tavlo-sim: cut text: " + cut_text_note(message.cut));
}

void SteppedHost::on_screen_event(const ScreenEventMessage &message) {
    if (coverage_) take_screen_event(coverage_, message);
}

void SteppedHost::on_turn(bool heard) {
    if (heard) waiting_for_.heard = Clock::now();
    if (echo_) fflush(stdout);
}

void SteppedHost::finish() {
    // Takes the remaining output first, so that the host's last lines stand in the log before the
    // note of its end.
    run_->pass_output(*this);
    ended_ = true;
    now_us_ = std::max(now_us_, ended_at_us_);
    wait_status_ = host_.status;
    note("tavlo-sim: the host " + describe_end(wait_status_));
}

SteppedHost::Outcome SteppedHost::run_until(
    uint64_t until_us, const std::function<bool(const devsim::Glass &)> &stop) {
    if (ended_) return Ended;
    if (waiting_ && until_us <= now_us_) return Reached;
    if (until_us > limit_us_) link_.send_advance(limit_us_ = until_us);
    waiting_ = false;
    waiting_for_ = {until_us, stop, false, Clock::now()};
    if (run_->pump(*this)) {
        finish();
        if (run_->stuck()) return Stuck;
        // A host may end right after the screen that the wait was for, with no sleep between.
        return waiting_for_.stopped ? Stopped : Ended;
    }
    if (!waiting_) return Silent;
    return waiting_for_.stopped ? Stopped : Reached;
}

void SteppedHost::press(uint16_t code) { link_.send_key(code); }

void SteppedHost::set_fault(devsim::link::HostFault fault, bool on, const std::string &text) {
    link_.send_fault(fault, on, text);
}

void SteppedHost::end() {
    // Makes a repeated call harmless, as when the destructor follows an explicit end().
    if (!started_ || ended_) return;
    run_->end();
    // The last of the output, up to its end.
    for (int waits = 0; !run_->over() && waits < 50; ++waits) {
        run_->wait(100, -1);
        run_->pass_output(*this);
    }
    finish();
}

}  // namespace tavlosim
