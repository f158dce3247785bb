// Which glasses the explorer takes for one screen: the blinking cursor of an input line
// and the fill of the progress bar do not count, so that a form waiting for a key is one
// screen however its cursor stands, and the progress screen one at any percentage.
#pragma once

#include <string>

#include "glass/glass.h"

namespace tavlosim {

// The second glass is the first with the cursor bar of an input line drawn or taken away:
// they differ in one column only, over a run of rows as tall as a line of text.
bool only_blink(const glass::Glass &before, const glass::Glass &after);
// The ink that two glasses share: a screen without the phase of its cursor.
glass::Glass common_ink(const glass::Glass &a, const glass::Glass &b);
// The screen's identity, the same for every glass of it (once common_ink has taken the
// cursor away): the packed pixels, or one name for the progress screen.
std::string screen_key(const glass::Glass &glass);

}  // namespace tavlosim
