#include "tools/tavlo-sim/scripted_run.h"

#include <stdio.h>

#include "tools/tavlo-sim/run/exit_status.h"
#include "tools/tavlo-sim/run/host_run.h"
#include "tools/tavlo-sim/link/message_notes.h"
#include "glass/png.h"
#include "tools/tavlo-sim/link/printed_screen.h"
#include "tools/tavlo-sim/link/visible_text.h"
#include "tools/tavlo-sim/run/log_level.h"

namespace tavlosim {
namespace {

void print_lines(const std::vector<std::string> &lines) {
    for (const std::string &line : lines)
        if (written_out(line)) printf("%s\n", visible_text(line).c_str());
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
        if (!output_.pictures) return true;
        char name[32];
        snprintf(name, sizeof name, "screen-%03d.png", count_);
        const std::string shown = output_.pictures->path() + "/" + name;
        std::string error;
        if (write_png(*output_.pictures, name, shown, glass, &error)) return true;
        fprintf(stderr, "tavlo-sim: %s\n", error.c_str());
        return false;
    }

private:
    const ScriptedOutput &output_;
    devsim::Glass last_;
    int count_ = 0;
};

// Why a process was stopped at the ceiling of its virtual clock.
std::string limit_note(const LimitMessage &limit, bool keys_given) {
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

// Standard output gets the host's lines, the lights, its commands, why the clock stopped
// and its screens as text; the folder of --png gets the screens as pictures.
class ScriptedViewer : public Viewer {
public:
    explicit ScriptedViewer(const ScriptedOutput &output) : output_(output), screens_(output) {}

    void on_lines(const std::vector<std::string> &lines) override { print_lines(lines); }
    void on_screen(const ScreenMessage &message) override {
        pictures_ok_ = screens_.show(message.glass, message.at_us) && pictures_ok_;
    }
    void on_lights(const LightsMessage &message) override {
        printf("tavlo-sim: %s\n", lights_note(message.lights).c_str());
    }
    void on_command(const CommandMessage &message) override {
        printf("tavlo-sim: %s\n", command_note(message).c_str());
    }
    void on_limit(const LimitMessage &message) override {
        printf("tavlo-sim: %s\n", limit_note(message, output_.keys_given).c_str());
    }
    void on_screen_event(const ScreenEventMessage &message) override {
        if (output_.coverage) take_screen_event(output_.coverage, message);
    }
    void on_turn(bool) override { fflush(stdout); }

    bool pictures_ok() const { return pictures_ok_; }

private:
    const ScriptedOutput &output_;
    ScreenWriter screens_;
    bool pictures_ok_ = true;
};

}  // namespace

int run_scripted(LinkServer &link, Host &host, const ScriptedOutput &output) {
    HostRun run(link, host);
    run.watch_clock();
    ScriptedViewer viewer(output);
    run.pump(viewer);
    if (run.stuck()) {
        printf("tavlo-sim: %s", run.stuck_report().c_str());
        fflush(stdout);
        return kExitTimeLimit;
    }
    printf("tavlo-sim: the host %s\n", describe_end(host.status).c_str());
    fflush(stdout);
    std::string error;
    // The host's own status, whatever a process of the run said of its clock: a process
    // at the ceiling ends with 124 itself.
    const int code = exit_status(run, &error);
    if (!error.empty()) fprintf(stderr, "tavlo-sim: %s\n", error.c_str());
    return code == 0 && !viewer.pictures_ok() ? kExitNotSimulated : code;
}

}  // namespace tavlosim
