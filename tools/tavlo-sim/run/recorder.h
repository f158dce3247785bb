// tavlo-sim --record FILE: a session at the terminal or in the web view, written as a
// scenario that replays it. Before the keys of each new screen (told by its first text,
// its title) comes a wait-text of that text; keys go in as press steps, and the keys that
// typed into a form line as one type step of the text they typed (typed_text.h); the end
// is the host's exit status and the last screen's text. The file is written once the
// session is over, whole, beside its place and then renamed onto it, never through a
// symbolic link.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "glass/glass.h"
#include "glass/held_folder.h"
#include "tools/tavlo-sim/run/host_run.h"
#include "tools/tavlo-sim/link/link_server.h"
#include "tools/tavlo-sim/keys/typed_text.h"

namespace tavlosim {

// The steps of a session, from its screens and keys as they come; times in microseconds
// on any one clock. A screen is told from the one before by its first text; its wait-text
// is of the first text that the screen before did not show.
class SessionRecorder {
public:
    // The host started at start_us. Unless secrets_as_typed, what is typed into a
    // password line is written as a reference to an environment variable, never as typed:
    // a recording is meant to be committed.
    SessionRecorder(const std::vector<std::string> &host, uint64_t start_us,
                    bool secrets_as_typed = false);

    void screen(const glass::Glass &glass);
    void key(uint16_t code, uint64_t now_us);
    // The scenario, once the session is over: the host ended with `status`, or a quit
    // ended the session while the host ran.
    std::string scenario(bool quit, int status, uint64_t now_us);

private:
    void add(const std::string &step) { steps_.push_back(step); }
    void end_typing();
    void end_presses();

    std::string command_;  // the host's command line, for the replay's comment
    std::string name_;
    glass::Glass glass_;
    glass::Glass keyed_glass_;  // the screen that the last key went to
    std::string title_;         // its first text
    std::vector<std::string> steps_;
    std::vector<uint16_t> presses_;  // the keys of a press step still open
    std::unique_ptr<TypingRun> typing_;
    bool typing_overflowed_ = false;
    const bool secrets_as_typed_;
    int secrets_ = 0;    // the password lines typed so far
    uint64_t since_us_;  // the last key, or the start
};

// A recording of a live run: the viewer that the run's loop drives, seen on its way.
class Recording {
public:
    // Made before the host starts (after check_record_file): the file's folder is held
    // from then on.
    Recording(const std::string &file, const std::vector<std::string> &host,
              bool secrets_as_typed = false);

    // The viewer to pump instead of `front`; the link's keys are heard too.
    Viewer &watch(Viewer &front, LinkServer &link);
    // Writes the file after the run, which ended by a quit or with the exit status
    // `code`, and says so on standard error; gives the exit status, 1 (no simulation)
    // when the file could not be written.
    int finish(const HostRun &run, bool quit, int code);

private:
    class Watcher;
    bool write(const HostRun &run, bool quit, int code, std::string *error);
    const std::string file_;
    HeldFolder folder_;
    std::string leaf_;
    std::string unheld_;  // why the folder could not be held
    SessionRecorder recorder_;
    std::unique_ptr<Viewer> watcher_;
};

// Refuses a file that cannot be a recording before the run: its folder is missing, or
// it is a symbolic link or no plain file.
bool check_record_file(const std::string &file, std::string *error);

}  // namespace tavlosim
