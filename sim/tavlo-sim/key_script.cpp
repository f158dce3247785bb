/*
 * Turns the text of a key script into key presses with times in microseconds. parse_key_script
 * walks the words with a running clock: time words move it, and key words put a press at its
 * current value and then push it on by a fixed gap. One table of names serves both the script and
 * the lookup of single words.
 */
#include "sim/tavlo-sim/key_script.h"

#include <cstdlib>
#include <sstream>

#include "tavlo.h"

namespace tavlosim {
namespace {

struct NamedKey {
    const char *name;
    uint16_t code;
};

constexpr NamedKey kNamedKeys[] = {
    {"up", TAVLO_KEY_UP},         {"down", TAVLO_KEY_DOWN},
    {"left", TAVLO_KEY_LEFT},     {"right", TAVLO_KEY_RIGHT},
    {"ok", TAVLO_KEY_OK},         {"back", TAVLO_KEY_BACKSPACE},
    {"cancel", TAVLO_KEY_CANCEL}, {"mode", TAVLO_KEY_INPUT_MODE},
    {"del", TAVLO_KEY_DELETE},    {"confirm", TAVLO_KEY_CONFIRM},
};

bool named_code(const std::string &word, uint16_t *code) {
    for (const NamedKey &key : kNamedKeys)
        if (word == key.name) return *code = key.code, true;
    return false;
}

}  // namespace

// strtod stops where the unit begins, so the rest must be exactly "s" or "ms": "1.5s" gives
// 1500000 and "250ms" gives 250000. On false, *us is left as it was.
bool parse_duration(const std::string &text, uint64_t *us) {
    char *end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    const std::string unit = end ? end : "";
    if (end == text.c_str() || number < 0 || number > 3600.0 * 24) return false;
    if (unit == "s") *us = static_cast<uint64_t>(number * 1e6 + 0.5);
    else if (unit == "ms") *us = static_cast<uint64_t>(number * 1e3 + 0.5);
    else return false;
    return true;
}

// 0 is the answer for no key; the digits 1 to 9 are their own codes, while '0' maps to
// TAVLO_KEY_0.
uint16_t code_of_key_char(char c) {
    if (c >= '1' && c <= '9') return static_cast<uint16_t>(c - '0');
    if (c == '0') return TAVLO_KEY_0;
    if (c == '*') return TAVLO_KEY_STAR;
    if (c == '#') return TAVLO_KEY_HASH;
    return 0;
}

uint16_t code_of_key_word(const std::string &word) {
    uint16_t code = 0;
    if (word.size() == 1) return code_of_key_char(word[0]);
    return named_code(word, &code) ? code : 0;
}

bool parse_key_script(const std::string &script, std::vector<ScriptedPress> *presses,
                      std::string *error) {
    std::istringstream words(script);
    std::string word;
    uint64_t at_us = kScriptStartUs;
    while (words >> word) {
        uint64_t us;
        uint16_t code;
        if ((word[0] == '+' || word[0] == '@') && parse_duration(word.substr(1), &us)) {
            // A plus adds to the clock and an at sign sets it, even to an earlier time, so presses
            // need not come out in order.
            at_us = word[0] == '+' ? at_us + us : us;
        } else if (named_code(word, &code)) {
            presses->push_back({at_us, code});
            at_us += kPressGapUs;
        } else if (word.find_first_not_of("0123456789*#") == std::string::npos) {
            // "444" is three presses, one gap apart.
            for (char c : word) {
                presses->push_back({at_us, code_of_key_char(c)});
                at_us += kPressGapUs;
            }
        } else {
            *error = "unknown word \"" + word + "\" in the key script";
            return false;
        }
    }
    return true;
}

}  // namespace tavlosim
