// A host's text among tavlo-sim's own lines on a terminal (a scripted run's output, a
// scenario's report, the notes of its commands): the host chooses every byte of it, and an
// escape sequence would clear the screen, fake a verdict, hide text or set the clipboard.
// So every control character but the tab and the line feed, DEL, the C1 controls and
// every byte that is not UTF-8 is shown as \xNN (ESC as \x1b); the rest as it is.
#pragma once

#include <string>

namespace tavlosim {

std::string visible_text(const std::string &text);

}  // namespace tavlosim
