// tavlo-sim --coverage FILE: which of the library's screens a run showed (the preload's
// screen_watch tells), kept as one record a run, appended to FILE, which many runs share.
//
// The file is text, one line an item, a record a run:
//
//   run scenario "cancelling the login" (examples/scenarios/cancel.yaml)
//   called CTavlo::OpenUserSetting
//   title User Settings
//   offered User Settings<TAB>Cancel
//   pressed User Settings<TAB>Cancel
//   imported CTavlo::OpenUserSetting
//   imports-read
//   not-kept 12
//   end
//
// A text's backslash, tab, line feed and other control characters are written as \\,
// \t, \n and \xHH. A record is appended whole by one write (O_APPEND, under an exclusive
// flock), so runs in parallel never mix theirs; one cut short (no "end") is left out
// when the file is read, as are lines of kinds it does not know.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/tavlo-sim/link/link_server.h"

namespace tavlosim {

using SoftKey = std::pair<std::string, std::string>;  // the screen's title, the caption

struct CoverageRun {
    std::string label;  // what ran: a scenario, a key script, an interactive run
    std::set<std::string> called;
    std::set<std::string> titles;
    std::set<SoftKey> offered, pressed;
    // The screen functions that the host's program imports from the library, when its
    // dynamic symbols could be read (not of a script, nor in a record of an older run).
    std::set<std::string> imported;
    bool imports_read = false;
    // What a run showed beyond kCoverageItemsKept distinct items: counted, not kept
    // (a process can send any number of them).
    uint64_t not_kept = 0;
};

constexpr size_t kCoverageItemsKept = 4096;

// The library's screens as the preload watches them: the facade's methods
// ("CTavlo::Init"), then the C screen functions.
std::vector<std::string> screen_functions();

// Adds what a ScreenEvent message tells.
void take_screen_event(CoverageRun *run, const ScreenEventMessage &message);
// Adds which screen functions the program (found as a shell finds it) imports.
void take_program_imports(CoverageRun *run, const std::string &program);

std::string coverage_record(const CoverageRun &run);
// A text as the file writes it, which the table shows too: no control character reaches
// the terminal.
std::string escaped_text(const std::string &text);
// Every whole record of a file's text; *cut counts those cut short.
std::vector<CoverageRun> read_coverage_records(const std::string &text, int *cut);

// FILE, opened before the run so that one that cannot be written is found before the host
// starts; never through a symbolic link, and only a plain file.
class CoverageFile {
public:
    CoverageFile() = default;
    CoverageFile(const CoverageFile &) = delete;
    CoverageFile &operator=(const CoverageFile &) = delete;
    ~CoverageFile();

    bool open(const std::string &path, std::string *error);
    bool append(const CoverageRun &run, std::string *error);

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace tavlosim
