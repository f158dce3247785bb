#include "tools/tavlo-sim/keys/typing.h"

#include <cstring>

#include "tavlo.h"
#include "glass/glass_reading.h"

namespace tavlosim {
namespace {

constexpr int kModes = 4;
constexpr int kKeys = 12;
constexpr const char *kKeyChars = "0123456789*#";  // the tables' order of keys

struct Choice {
    int mode_presses;
    int key;
    int taps;
    int cost() const { return mode_presses + taps; }
};

// The cheapest way to the character from the mode; taps 0 when there is none.
Choice choose(char c, int mode) {
    Choice best = {0, 0, 0};
    for (int presses = 0; presses < kModes; ++presses) {
        const char(&lists)[kKeys][30] = g_input_char_list[(mode + presses) % kModes];
        for (int key = 0; key < kKeys; ++key) {
            const char *at =
                static_cast<const char *>(memchr(lists[key], c, strnlen(lists[key], 30)));
            if (!at || c == '\0') continue;
            const Choice choice = {presses, key, static_cast<int>(at - lists[key]) + 1};
            if (best.taps == 0 || choice.cost() < best.cost()) best = choice;
        }
    }
    return best;
}

}  // namespace

bool typeable(char c) { return choose(c, 0).taps > 0; }

int mode_shown(const devsim::Glass &glass) {
    int mode = 1, lowest = -1000;
    for (const glasstext::Text &text : texts_on(glass))
        for (int m = 0; m < kModes; ++m)
            if (strcmp(text.chars, g_input_text[m]) == 0 && text.y > lowest)
                mode = m, lowest = text.y;
    return mode;
}

bool is_multitap_key(uint16_t code) {
    for (const char *c = kKeyChars; *c; ++c)
        if (code_of_key_char(*c) == code) return true;
    return false;
}

Typing keys_for(const std::string &text, int mode) {
    Typing typing = {{}, mode};
    uint64_t at = 0;
    int last_key = -1;
    auto press = [&](uint16_t code) {
        typing.presses.push_back({at, code});
        at += kPressGapUs;
    };
    for (char c : text) {
        const Choice choice = choose(c, typing.mode);
        for (int i = 0; i < choice.mode_presses; ++i) press(TAVLO_KEY_INPUT_MODE);
        if (choice.key == last_key) at += kSameKeyPauseUs;
        for (int i = 0; i < choice.taps; ++i) press(code_of_key_char(kKeyChars[choice.key]));
        typing.mode = (typing.mode + choice.mode_presses) % kModes;
        last_key = choice.key;
    }
    return typing;
}

}  // namespace tavlosim
