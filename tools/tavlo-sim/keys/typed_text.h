// What a run of multi-tap keys typed into a form line, read back from the screens that
// the host drew while they went in. Whether a second press of a key changed the letter
// or started a new one depends on where the host's cursor blink stood when it took the
// key, which the front end cannot see; every state of the line, though, is drawn (the
// host waits for each screen to be taken). So every way the keys can be read under the
// library's multi-tap rules (its own tables, g_input_char_list) is tried against the
// screens, in order, and the text is taken only when exactly one typed text agrees with
// all of them: an edit line shows its value, a password line a "*" for each character
// but the one just typed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "glass/glass_text.h"

namespace tavlosim {

struct TypingRun {
    int start_mode = 1;                  // the input mode shown before the first key
    std::vector<glasstext::Text> start;  // the texts on the glass before the first key
    std::vector<uint16_t> keys;          // multi-tap keys and the mode key, in order
    std::vector<std::vector<glasstext::Text>> screens;  // every screen after the first key
};

// A key that goes into a typing run: a multi-tap key or the input-mode key.
bool is_typing_key(uint16_t code);
// True when the texts show an input mode's caption ("ABC", "abc", "123", "1Ab"): a form
// with a line that types.
bool shows_caption(const std::vector<glasstext::Text> &texts);

// The text the keys put into the line, when exactly one reading of them agrees with every
// screen; false when none or several do, or the line cannot be told on the glass.
// *password: the line is a password line (its screens show "*" for the characters).
bool typed_text(const TypingRun &run, std::string *text, bool *password = nullptr);

}  // namespace tavlosim
