// Keys by name, for the key script of a scripted run and for the legend.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavlosim {

struct ScriptedPress {
    uint64_t offset_us;  // counted from the opening of the keypad
    uint16_t code;
};

// The gap after each press: long enough for the host's 50 ms poll to take every key,
// short enough for the multi-tap window, so "444" types an "i".
constexpr uint64_t kPressGapUs = 200000;

// The first poll of a form waits half a second for the keypad's reader, and of keys
// that come meanwhile only the last would count: a script starts after it.
constexpr uint64_t kScriptStartUs = 600000;

// A script is a list of words separated by blanks:
//   0-9 * #           one press per character: "444" presses "4" three times
//   up down left right ok back cancel mode del confirm    the other keys
//   +DURATION         a pause ("+1s", "+250ms", "+1.5s")
//   @DURATION         the time of the next press, counted from the opening of the keypad
// The first press comes at kScriptStartUs unless a time is given.
// Gives false and an error text for a word it does not know, a time that goes back
// (before the end of the press before it, or before an earlier time), and a script
// without a key.
bool parse_key_script(const std::string &script, std::vector<ScriptedPress> *presses,
                      std::string *error);

// "1.5s" or "250ms" in microseconds; false for anything else.
bool parse_duration(const std::string &text, uint64_t *us);

// The code of a key character ("1" to "9", "0", "*", "#"), or 0.
uint16_t code_of_key_char(char c);
// The code of one key named as in a script ("5", "#", "ok", "mode"), or 0.
uint16_t code_of_key_word(const std::string &word);
// Every key of the keypad: the digits, "*" and "#", then the named keys, as a script
// names them.
std::vector<std::string> keypad_words();
// The word of a script for the key of that code, or the code's number for a code that no
// word names ("5", "ok", "352").
std::string key_word(uint16_t code);

}  // namespace tavlosim
