/*
 * Runs the host without a terminal, printing its output, screens, lights and commands as they
 * come. run_scripted waits on the host's output pipe and the link together; a turn prints the
 * waiting lines, then handles at most one message and acknowledges it, which lets the host go on.
 * The loop ends when both sides have closed; the host is then reaped and its status turned into
 * the exit code.
 */
#include <poll.h>
#include <stdio.h>

#include "sim/tavlo-sim/drawing.h"
#include "sim/tavlo-sim/host_output.h"
#include "sim/tavlo-sim/png.h"
#include "sim/tavlo-sim/printed_screen.h"
#include "sim/tavlo-sim/runs.h"

namespace tavlosim {
namespace {

void print_lines(const std::vector<std::string> &lines) {
    for (const std::string &line : lines) printf("%s\n", line.c_str());
}

class ScreenWriter {
public:
    explicit ScreenWriter(const ScriptedOutput &output) : output_(output) {}

    // A refresh that changed nothing on the glass is no new screen.
    bool show(const devsim::Glass &glass, uint64_t at_us) {
        // last_ starts as a default glass, so count_ > 0 is needed for a first screen that equals
        // it to be shown.
        if (count_ > 0 && glass == last_) return true;
        last_ = glass;
        ++count_;
        if (output_.ascii) print_screen(count_, glass, at_us);
        if (output_.png_folder.empty()) return true;
        char name[32];
        snprintf(name, sizeof name, "/screen-%03d.png", count_);
        std::string error;
        if (write_png(output_.png_folder + name, glass, &error)) return true;
        fprintf(stderr, "tavlo-sim: %s\n", error.c_str());
        return false;
    }

private:
    const ScriptedOutput &output_;
    devsim::Glass last_;
    int count_ = 0;
};

}  // namespace

std::string command_note(const HostMessage &message) {
    return std::string(message.ran ? "ran: " : "not run: ") + message.command;
}

int run_scripted(LinkServer &link, const Host &host, const ScriptedOutput &output) {
    HostOutput host_output(host.output);
    ScreenWriter screens(output);
    bool linked = true, pictures_ok = true;
    while (linked || !host_output.ended()) {
        // poll skips a descriptor of -1, so a side that has ended does not wake it again and
        // again.
        pollfd ready[2] = {{host_output.ended() ? -1 : host_output.fd(), POLLIN, 0},
                           {linked ? link.fd() : -1, POLLIN, 0}};
        poll(ready, 2, -1);
        // The host waits for the acknowledgement of every message, so everything it wrote
        // before the message is in the pipe now: print it first, in the order it happened.
        print_lines(host_output.take_lines());
        if (!linked || !(ready[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        HostMessage message;
        if (!link.receive(&message)) {
            linked = false;
            link.close_connection();
        } else if (message.kind == HostMessage::Screen) {
            // show stands before pictures_ok so that later screens are still handled after a
            // picture has failed.
            pictures_ok = screens.show(message.glass, message.at_us) && pictures_ok;
        } else if (message.kind == HostMessage::Lights) {
            printf("tavlo-sim: %s\n", lights_note(message.lights).c_str());
        } else {
            printf("tavlo-sim: %s\n", command_note(message).c_str());
        }
        fflush(stdout);
        // After close_connection this does nothing, as send_record checks the descriptor.
        link.acknowledge();
    }
    const int status = wait_host(host);
    printf("tavlo-sim: the host %s\n", describe_end(status).c_str());
    fflush(stdout);
    const int code = exit_code_of(status);
    // A failed picture turns a 0 into 1, but a host's own 3 stays 3.
    return code == 0 && !pictures_ok ? 1 : code;
}

}  // namespace tavlosim
