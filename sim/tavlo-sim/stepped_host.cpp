/*
 * Runs a host program against a clock that moves only as far as it is told, and gathers the
 * screens, lights and output it sends. start() must come first: it opens the link, launches the
 * host and brings it to its first sleep at time 0. Each later run_until() raises the clock's limit
 * and handles messages until the followed process is idle at the target. Whether the host exits by
 * itself or through end(), finish() records its exit status, and from then on run_until() only
 * answers Ended.
 */
#include "sim/tavlo-sim/stepped_host.h"

#include <stdio.h>

#include <algorithm>
#include <chrono>

#include "sim/tavlo-sim/drawing.h"
#include "sim/tavlo-sim/printed_screen.h"
#include "sim/tavlo-sim/runs.h"

namespace tavlosim {

bool SteppedHost::start(const std::vector<std::string> &argv, const std::string &folder,
                        bool allow_commands, std::string *error) {
    namespace link = devsim::link;
    if (!link_.listen(error)) return false;
    // Every process stands at 0 until the scenario lets its clock run.
    link_.send_advance(0);
    const Environment environment = {folder + "/" + link::kLibraryName, link_.name(),
                                     std::string(link::kScripted) + link::kStepped +
                                         (allow_commands ? link::kCommandsAllowed : "")};
    if (!start_host(argv, environment, &host_, error)) return false;
    // Stays false when the launch fails, so end() then does nothing; after a later failure end()
    // still has processes to stop.
    started_ = true;
    run_.reset(new HostRun(link_, host_));
    // The host runs to its first sleep: the clock may not pass 0 yet.
    const Outcome outcome = run_until(0);
    if (outcome == Silent) return *error = "the host did not reach its first sleep", false;
    // A host that ended after reaching the simulator counts as started, and state() tells how it
    // ended.
    if (outcome == Ended && !run_->reached_simulator()) {
        status_of(*run_, host_, error);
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
    if (echo_) printf("%s\n", line.c_str());
}

void SteppedHost::take_output(bool before_message) {
    for (const std::string &line : run_->take_output(before_message)) note(line);
}

void SteppedHost::on_screen(const HostMessage &message) {
    now_us_ = std::max(now_us_, message.at_us);
    screen_process_ = message.sender;
    // The first picture always counts; after that only a changed one does, so A, A, B makes two
    // screens.
    if (screens_ > 0 && message.glass == glass_) return;
    glass_ = message.glass;
    ++screens_;
    if (echo_) print_screen(screens_, glass_, message.at_us);
}

// Follows the process with the open keypad, else the one that drew last, else accepts anyone. If
// process 7 drew last and no keypad is open, an Idle from process 9 does not end the run.
bool SteppedHost::from_followed(const HostMessage &message) {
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

bool SteppedHost::take_message(HostMessage *message) {
    const bool taken = run_->take_message(message);
    // Everything a process wrote before its message is in the pipe: it comes first.
    take_output(taken);
    if (!taken) return false;
    // The caller acknowledges each, but an Idle, which needs no answer.
    switch (message->kind) {
    case HostMessage::Device:
    case HostMessage::Idle:
        break;
    case HostMessage::Screen:
        on_screen(*message);
        break;
    case HostMessage::Lights:
        lights_ = message->lights;
        note("tavlo-sim: " + lights_note(lights_));
        break;
    case HostMessage::Command:
        note("tavlo-sim: " + command_note(*message));
        break;
    case HostMessage::Limit:
        note("tavlo-sim: a process stopped at " + seconds(message->at_us) +
             " of virtual time, the ceiling");
        break;
    }
    if (echo_) fflush(stdout);
    return true;
}

void SteppedHost::finish() {
    take_output(false);
    ended_ = true;
    wait_status_ = host_.status;
    note("tavlo-sim: the host " + describe_end(wait_status_));
}

SteppedHost::Outcome SteppedHost::run_until(
    uint64_t until_us, const std::function<bool(const devsim::Glass &)> &stop) {
    using Clock = std::chrono::steady_clock;
    if (ended_) return Ended;
    // The host already sleeps at or past this time, so waiting for another Idle could end in
    // Silent.
    if (waiting_ && until_us <= now_us_) return Reached;
    uint64_t target = until_us;
    bool stopped = false;
    if (until_us > limit_us_) link_.send_advance(limit_us_ = until_us);
    waiting_ = false;
    for (Clock::time_point heard = Clock::now();
         Clock::now() - heard < std::chrono::milliseconds(kHostPatienceMs);) {
        if (run_->over()) {
            finish();
            return Ended;
        }
        run_->wait(1000, -1);
        const uint64_t lines = log_.count();
        HostMessage message;
        const bool taken = take_message(&message);
        // Output counts as a sign of life too: the patience limits a stretch of silence, not the
        // whole run.
        if (taken || log_.count() != lines) heard = Clock::now();
        if (!taken) continue;
        // With a target of 5000000 and a matching screen at 1200000, both limit and target drop to
        // 1200000, and the next followed Idle there returns Stopped.
        if (message.kind == HostMessage::Screen && stop && !stopped && stop(glass_)) {
            // Sent before the screen's acknowledgement: the clock stays at its time.
            link_.send_advance(limit_us_ = target = message.at_us);
            stopped = true;
        }
        if (message.kind != HostMessage::Idle) {
            run_->acknowledge();
            continue;
        }
        // The time is tested first, so an Idle short of the target leaves the followed keypad
        // process unchanged.
        if (message.at_us >= target && from_followed(message)) {
            waiting_ = true;
            now_us_ = message.at_us;
            keypad_open_us_ = message.keypad_open_us;
            return stopped ? Stopped : Reached;
        }
    }
    return Silent;
}

void SteppedHost::press(uint16_t code) { link_.send_key(code); }

void SteppedHost::end() {
    if (!started_ || ended_) return;
    link_.close_all();
    end_processes(&host_);
    // The last of the output, up to its end.
    for (int waits = 0; !run_->over() && waits < 50; ++waits) {
        // The number of waits is bounded, so output that never closes cannot hold up end()
        // forever.
        run_->wait(100, -1);
        take_output(false);
    }
    finish();
}

}  // namespace tavlosim
