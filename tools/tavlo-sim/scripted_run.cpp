#include <stdio.h>

#include "tools/tavlo-sim/drawing.h"
#include "glass/png.h"
#include "tools/tavlo-sim/printed_screen.h"
#include "tools/tavlo-sim/runs.h"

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

// Why a process was stopped at the ceiling of its virtual clock.
std::string limit_note(const HostMessage &limit, bool keys_given) {
    const std::string keys = limit.keys_left == 1
                                 ? "1 key of the script"
                                 : std::to_string(limit.keys_left) + " keys of the script";
    std::string why;
    if (limit.keys_left > 0 && !limit.keypad_opened)
        why = "the host never opened the keypad, and " + keys + " went untyped";
    else if (limit.keys_left > 0)
        why = keys + " would come after that";
    else if (keys_given)
        why = "the key script has ended and the host still waits for a key";
    else
        why = "the host still waits, for a key perhaps (--keys types some)";
    return "stopped at " + seconds(limit.at_us) + " of virtual time: " + why;
}

}  // namespace

int run_scripted(LinkServer &link, Host &host, const ScriptedOutput &output) {
    HostRun run(link, host);
    ScreenWriter screens(output);
    bool pictures_ok = true, stopped = false;
    while (!run.over()) {
        run.wait(-1, -1);
        HostMessage message;
        const bool taken = run.take_message(&message);
        // Everything written before the message first, in the order it happened.
        print_lines(run.take_output(taken));
        if (taken) {
            if (message.kind == HostMessage::Screen) {
                pictures_ok = screens.show(message.glass, message.at_us) && pictures_ok;
            } else if (message.kind == HostMessage::Lights) {
                printf("tavlo-sim: %s\n", lights_note(message.lights).c_str());
            } else if (message.kind == HostMessage::Command) {
                printf("tavlo-sim: %s\n", command_note(message).c_str());
            } else if (message.kind == HostMessage::Limit) {
                printf("tavlo-sim: %s\n", limit_note(message, output.keys_given).c_str());
                stopped = true;
            }
            run.acknowledge();
        }
        fflush(stdout);
    }
    printf("tavlo-sim: the host %s\n", describe_end(host.status).c_str());
    fflush(stdout);
    std::string error;
    const int code = status_of(run, host, &error);
    if (!error.empty()) fprintf(stderr, "tavlo-sim: %s\n", error.c_str());
    if (stopped) return kExitTimeLimit;
    return code == 0 && !pictures_ok ? kExitNotSimulated : code;
}

}  // namespace tavlosim
