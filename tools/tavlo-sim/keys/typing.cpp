#include "tools/tavlo-sim/keys/typing.h"

#include <array>
#include <cstring>

#include "tavlo.h"
#include "glass/glass_reading.h"

namespace tavlosim {
namespace {

constexpr int kModes = 4;
constexpr int kKeys = 12;
constexpr const char *kKeyChars = "0123456789*#";  // the tables' order of keys

// Where the character lies in a mode's list of a key: its taps, 0 for none.
int taps_for(char c, int mode, int key) {
    const char *list = g_input_char_list[mode][key];
    const char *at = c ? static_cast<const char *>(memchr(list, c, strnlen(list, 30))) : nullptr;
    return at ? static_cast<int>(at - list) + 1 : 0;
}

// A key cycles the character that it typed just before, while the window is open, when
// its list in the mode now has more than one character (the mode presses between leave
// the window open).
bool cycles(int key, int mode) { return strnlen(g_input_char_list[mode][key], 30) > 1; }

// What typing the text so far has cost, ending in a mode with a key: the presses first,
// then the pauses, which cost time alone.
struct Cost {
    int presses = 0;
    int pauses = 0;
    bool operator<(const Cost &other) const {
        return presses != other.presses ? presses < other.presses : pauses < other.pauses;
    }
};

constexpr int kNoKey = kKeys;  // before the first character
constexpr Cost kUnreached = {1 << 30, 0};

}  // namespace

bool typeable(char c) {
    for (int mode = 0; mode < kModes; ++mode)
        for (int key = 0; key < kKeys; ++key)
            if (taps_for(c, mode, key) > 0) return true;
    return false;
}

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

// The fewest presses over the whole text (and of those, the fewest pauses): each
// character from each mode and key that the one before may have left, so that one mode
// change can serve a run of characters ("0000" in "abc" is a change and four taps).
Typing keys_for(const std::string &text, int mode) {
    const size_t n = text.size();
    // cost[i][m][k]: the first i characters typed, in mode m, the last with key k; how
    // each was reached, for the way back.
    std::vector<std::array<std::array<Cost, kKeys + 1>, kModes>> cost(n + 1);
    std::vector<std::array<std::array<std::pair<int, int>, kKeys + 1>, kModes>> from(n + 1);
    for (auto &modes : cost)
        for (auto &keys : modes) keys.fill(kUnreached);
    cost[0][mode][kNoKey] = {};
    for (size_t i = 0; i < n; ++i)
        for (int m = 0; m < kModes; ++m)
            for (int last = 0; last <= kKeys; ++last) {
                if (!(cost[i][m][last] < kUnreached)) continue;
                for (int presses = 0; presses < kModes; ++presses) {
                    const int to = (m + presses) % kModes;
                    for (int key = 0; key < kKeys; ++key) {
                        const int taps = taps_for(text[i], to, key);
                        if (taps == 0) continue;
                        Cost next = cost[i][m][last];
                        next.presses += presses + taps;
                        next.pauses += key == last && cycles(key, to);
                        if (next < cost[i + 1][to][key])
                            cost[i + 1][to][key] = next, from[i + 1][to][key] = {m, last};
                    }
                }
            }
    // The way back, from the cheapest end.
    int end_mode = mode, end_key = kNoKey;
    for (int m = 0; m < kModes; ++m)
        for (int k = 0; k <= kKeys; ++k)
            if (cost[n][m][k] < cost[n][end_mode][end_key]) end_mode = m, end_key = k;
    std::vector<std::pair<int, int>> path(n + 1);  // the mode and key after each character
    path[n] = {end_mode, end_key};
    for (size_t i = n; i > 0; --i) path[i - 1] = from[i][path[i].first][path[i].second];

    Typing typing = {{}, end_mode};
    uint64_t at = 0;
    auto press = [&](uint16_t code) {
        typing.presses.push_back({at, code});
        at += kPressGapUs;
    };
    for (size_t i = 0; i < n; ++i) {
        const auto [was_mode, last_key] = path[i];
        const auto [to, key] = path[i + 1];
        for (int m = was_mode; m != to; m = (m + 1) % kModes) press(TAVLO_KEY_INPUT_MODE);
        if (key == last_key && cycles(key, to)) at += kSameKeyPauseUs;
        for (int tap = taps_for(text[i], to, key); tap > 0; --tap)
            press(code_of_key_char(kKeyChars[key]));
    }
    return typing;
}

}  // namespace tavlosim
