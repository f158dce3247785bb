// The texts that the glass shows cut, as the run's processes measure them when a template
// is handed to the library (sim/preload/template_lint.h): each screen, line and text once,
// in the order they came, for --lint, the step expect-no-cut-text and the JUnit file.
#pragma once

#include <string>
#include <vector>

#include "sim/preload/link.h"

namespace tavlosim {

// One cut text in a line: screen "Upgrade Status" at 9.150 s, line 2: "Please check the
// ROM file!" loses 4 px past the right edge, 1 character not whole.
std::string cut_text_note(const devsim::link::CutText &cut);

class CutTexts {
public:
    void add(const devsim::link::CutText &cut);
    bool empty() const { return notes_.empty(); }
    size_t size() const { return notes_.size(); }
    const std::vector<std::string> &notes() const { return notes_; }
    // What --lint prints at the end of a run: a count, then each note indented.
    std::string report() const;

private:
    std::vector<std::string> keys_, notes_;
};

}  // namespace tavlosim
