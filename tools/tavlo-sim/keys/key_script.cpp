#include "tools/tavlo-sim/keys/key_script.h"

#include <cstdio>
#include <sstream>

#include "tavlo.h"
#include "tools/tavlo-sim/scenario/near_names.h"

namespace tavlosim {
namespace {

struct NamedKey {
    const char *name;
    uint16_t code;
};

constexpr NamedKey kNamedKeys[] = {
    {"up", TAVLO_KEY_UP},           {"down", TAVLO_KEY_DOWN},       {"left", TAVLO_KEY_LEFT},
    {"right", TAVLO_KEY_RIGHT},     {"ok", TAVLO_KEY_OK},           {"back", TAVLO_KEY_BACKSPACE},
    {"cancel", TAVLO_KEY_CANCEL},   {"mode", TAVLO_KEY_INPUT_MODE}, {"del", TAVLO_KEY_DELETE},
    {"confirm", TAVLO_KEY_CONFIRM},
};

bool named_code(const std::string &word, uint16_t *code) {
    for (const NamedKey &key : kNamedKeys)
        if (word == key.name) return *code = key.code, true;
    return false;
}

std::string seconds_text(uint64_t us) {
    char text[32];
    snprintf(text, sizeof text, "%llu.%03llu s", static_cast<unsigned long long>(us / 1000000),
             static_cast<unsigned long long>(us / 1000 % 1000));
    return text;
}

constexpr uint64_t kLongestDurationUs = 24ull * 3600 * 1000000;

}  // namespace

// "1.5s" or "250ms" in microseconds: digits, at most one point with digits after it,
// and the unit. Signs, exponents, "inf" and "nan" are no durations, and nothing finer
// than a microsecond is.
bool parse_duration(const std::string &text, uint64_t *us) {
    const bool ms = text.size() > 2 && text.compare(text.size() - 2, 2, "ms") == 0;
    const bool s = !ms && text.size() > 1 && text.back() == 's';
    if (!ms && !s) return false;
    const std::string number = text.substr(0, text.size() - (ms ? 2 : 1));
    const size_t point = number.find('.');
    const std::string whole = number.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : number.substr(point + 1);
    const size_t finest = ms ? 3 : 6;
    if (whole.empty() || whole.size() > 9 || (point != std::string::npos && fraction.empty()) ||
        fraction.size() > finest ||
        (whole + fraction).find_first_not_of("0123456789") != std::string::npos)
        return false;
    uint64_t value = std::stoull(whole);
    for (size_t digit = 0; digit < finest; ++digit)
        value = value * 10 + (digit < fraction.size() ? fraction[digit] - '0' : 0);
    if (value > kLongestDurationUs) return false;
    *us = value;
    return true;
}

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

std::vector<std::string> keypad_words() {
    std::vector<std::string> words;
    for (const char c : std::string("1234567890*#")) words.push_back(std::string(1, c));
    for (const NamedKey &key : kNamedKeys) words.push_back(key.name);
    return words;
}

std::string key_word(uint16_t code) {
    for (const NamedKey &key : kNamedKeys)
        if (key.code == code) return key.name;
    for (const char *c = "0123456789*#"; *c; ++c)
        if (code_of_key_char(*c) == code) return std::string(1, *c);
    return std::to_string(code);
}

bool parse_key_script(const std::string &script, std::vector<ScriptedPress> *presses,
                      std::string *error) {
    std::istringstream words(script);
    std::string word;
    uint64_t at_us = kScriptStartUs;
    // A time before this one would press a key on top of the one before it, and of two
    // keys between two polls only the last counts.
    uint64_t earliest_us = 0;
    while (words >> word) {
        uint64_t us;
        uint16_t code;
        if ((word[0] == '+' || word[0] == '@') && parse_duration(word.substr(1), &us)) {
            at_us = word[0] == '+' ? at_us + us : us;
            if (at_us < earliest_us)
                return *error = "the time " + word + " in the key script comes before " +
                                seconds_text(earliest_us) + ", where the key script already is",
                       false;
            earliest_us = at_us;
        } else if (named_code(word, &code)) {
            presses->push_back({at_us, code});
            at_us += kPressGapUs;
        } else if (word.find_first_not_of("0123456789*#") == std::string::npos) {
            for (char c : word) {
                presses->push_back({at_us, code_of_key_char(c)});
                at_us += kPressGapUs;
            }
        } else {
            std::vector<std::string> names;
            for (const NamedKey &key : kNamedKeys) names.push_back(key.name);
            *error = "unknown word \"" + word + "\" in the key script" + did_you_mean(word, names);
            return false;
        }
        earliest_us = at_us;
    }
    if (presses->empty()) return *error = "the key script has no key", false;
    return true;
}

}  // namespace tavlosim
