// A screen as a scripted run prints it: a heading with the virtual time, the glass as text
// ('#' ink, '.' field), a line for each text read on it and, on the progress screen, the
// bar's percentage.
#pragma once

#include <cstdint>
#include <string>

#include "sim/devices/devsim.h"

namespace tavlosim {

// "21.650 s": a time of the virtual clock.
std::string seconds(uint64_t us);

// "screen 3 at 21.650 s", the 64 rows, then `text 38,0 reverse "User Settings"` lines,
// then `progress 50 %` on the progress screen.
void print_screen(int number, const devsim::Glass &glass, uint64_t at_us);

}  // namespace tavlosim
