#include "sim/tavlo-sim/stepped_host.h"

#include <poll.h>
#include <stdio.h>

#include <algorithm>

#include "sim/tavlo-sim/drawing.h"
#include "sim/tavlo-sim/printed_screen.h"
#include "sim/tavlo-sim/runs.h"

namespace tavlosim {

bool SteppedHost::start(const std::vector<std::string> &argv, const std::string &folder,
                        bool allow_commands, std::string *error) {
    if (!link_.listen(error) ||
        !start_host(argv, folder + "/" + devsim::link::kLibraryName, link_.path(), &host_, error))
        return false;
    started_ = true;
    output_.reset(new HostOutput(host_.output));
    if (!link_.accept(host_.pid, error)) {
        end();
        // Whatever the host said about it is the best explanation.
        for (const std::string &line : log_) *error += "\n  " + line;
        return false;
    }
    uint8_t flags = devsim::link::kStepped;
    if (allow_commands) flags |= devsim::link::kAllowCommands;
    link_.greet(flags, {});
    // The host runs to its first sleep: the clock may not pass 0 yet.
    return run_until(0) != Silent || (*error = "the host did not reach its first sleep", false);
}

bool SteppedHost::keypad_open(uint64_t *at_us) const {
    *at_us = keypad_open_us_;
    return keypad_open_us_ != devsim::link::kKeypadClosed;
}

std::string SteppedHost::state() const {
    return ended_ ? describe_end(wait_status_) : "running";
}

void SteppedHost::note(const std::string &line) {
    log_.push_back(line);
    if (echo_) printf("%s\n", line.c_str());
}

void SteppedHost::take_output() {
    for (const std::string &line : output_->take_lines()) note(line);
}

void SteppedHost::on_screen(const HostMessage &message) {
    now_us_ = std::max(now_us_, message.at_us);
    if (screens_ > 0 && message.glass == glass_) return;
    glass_ = message.glass;
    ++screens_;
    if (echo_) print_screen(screens_, glass_, message.at_us);
}

bool SteppedHost::take_message(HostMessage *message) {
    if (!link_.receive(message)) return false;
    // The caller acknowledges each, but an Idle, which needs no answer.
    switch (message->kind) {
    case HostMessage::Idle: break;
    case HostMessage::Screen: on_screen(*message); break;
    case HostMessage::Lights:
        lights_ = message->lights;
        note("tavlo-sim: " + lights_note(lights_));
        break;
    case HostMessage::Command: note("tavlo-sim: " + command_note(*message)); break;
    }
    if (echo_) fflush(stdout);
    return true;
}

void SteppedHost::finish(int status) {
    link_.close_connection();
    // The host's last lines, up to the end of its output.
    while (!output_->ended()) {
        pollfd ready = {output_->fd(), POLLIN, 0};
        poll(&ready, 1, 1000);
        take_output();
    }
    ended_ = true;
    wait_status_ = status;
    note("tavlo-sim: the host " + describe_end(status));
}

SteppedHost::Outcome SteppedHost::run_until(uint64_t until_us,
                                            const std::function<bool(const devsim::Glass &)> &stop) {
    if (ended_) return Ended;
    if (waiting_ && until_us <= now_us_) return Reached;
    uint64_t target = until_us;
    bool stopped = false;
    if (until_us > limit_us_) link_.send_advance(limit_us_ = until_us);
    waiting_ = false;
    for (int silent_ms = 0; silent_ms < kHostPatienceMs;) {
        pollfd ready[2] = {{output_->ended() ? -1 : output_->fd(), POLLIN, 0},
                           {link_.fd(), POLLIN, 0}};
        if (poll(ready, 2, 1000) <= 0) {
            silent_ms += 1000;
            continue;
        }
        silent_ms = 0;
        // Everything the host wrote before its message is in the pipe: it comes first.
        take_output();
        if (!(ready[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        HostMessage message;
        if (!take_message(&message)) {
            finish(wait_host(host_));
            return Ended;
        }
        if (message.kind == HostMessage::Screen && stop && !stopped && stop(glass_)) {
            // Sent before the screen's acknowledgement: the clock stays at its time.
            link_.send_advance(limit_us_ = target = message.at_us);
            stopped = true;
        }
        if (message.kind != HostMessage::Idle) link_.acknowledge();
        if (message.kind == HostMessage::Idle && message.at_us >= target) {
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
    link_.close_connection();
    finish(end_host(host_));
}

}  // namespace tavlosim
