// Typing a text into a form line by multi-tap, with the keys, pauses and input-mode
// changes it takes, worked out from the library's own tables (g_input_char_list and
// g_input_text), so that they stay right whatever the tables hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/devices/devsim.h"
#include "tools/tavlo-sim/keys/key_script.h"

namespace tavlosim {

// Between two characters under the same key the multi-tap window must have closed: it
// ends with the second blink tick after the key, at most 1.05 s later (ticks come every
// 500 ms, the poll every 50 ms), so the next press of that key waits this long.
constexpr uint64_t kSameKeyPauseUs = 1000000;

// True when some key of some input mode gives the character.
bool typeable(char c);

// The input mode (0 "ABC", 1 "abc", 2 "123", 3 "1Ab") that the glass's caption shows: the
// caption lowest on the glass, where the form's soft keys are; a line's mode is "abc"
// until it is changed, so without a caption that one.
int mode_shown(const devsim::Glass &glass);

struct Typing {
    std::vector<ScriptedPress> presses;  // offsets from the first press, kPressGapUs apart
    int mode;                            // the input mode after the last press
};

// The presses that type the text from the given mode: the fewest over the whole text,
// mode changes included, and of those the ones with the fewest pauses (a key that would
// cycle the character it typed just before waits for its window to close). Every
// character must be typeable.
Typing keys_for(const std::string &text, int mode);

// A multi-tap key (the digits, "*" and "#"): another press of it within the window cycles.
bool is_multitap_key(uint16_t code);

}  // namespace tavlosim
