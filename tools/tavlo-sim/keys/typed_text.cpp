#include "tools/tavlo-sim/keys/typed_text.h"

#include <cstring>
#include <set>
#include <utility>

#include "tavlo.h"
#include "tools/tavlo-sim/keys/key_script.h"

namespace tavlosim {
namespace {

constexpr size_t kMaxLength = TAVLO_TEXT_SIZE - 1;  // a full line takes no more
// Every second press of a key doubles the readings; a run with more is not guessed at.
constexpr size_t kMaxReadings = 1 << 14;
constexpr char kUnseen = '\x01';                   // a password's character from before the run
constexpr const char *kKeyChars = "0123456789*#";  // the tables' order of keys
constexpr int kFontSize = 12;                      // the one size that the library draws texts in

using glasstext::Text;
using Texts = std::vector<Text>;

int table_index(uint16_t code) {
    for (int i = 0; kKeyChars[i]; ++i)
        if (code_of_key_char(kKeyChars[i]) == code) return i;
    return -1;
}

bool is_caption(const char *chars) {
    for (const auto &caption : g_input_text)
        if (strcmp(chars, caption) == 0) return true;
    return false;
}

const Text *text_at(const Texts &texts, int x, int y) {
    for (const Text &text : texts)
        if (text.x == x && text.y == y) return &text;
    return nullptr;
}

// The row of the input mode's caption: the lowest caption on the glass, where the form's
// soft keys are.
int caption_row(const Texts &texts) {
    int row = -1;
    for (const Text &text : texts)
        if (is_caption(text.chars) && text.y > row) row = text.y;
    return row;
}

// The one place on the glass whose text the run changed on some screen, the caption's
// (which changes with the mode, its place with its width) aside; false when there is none
// or more than one.
bool line_place(const TypingRun &run, std::pair<int, int> *place) {
    const int captions = caption_row(run.start);
    std::set<std::pair<int, int>> changed;
    auto compare = [&](const Texts &from, const Texts &to) {
        for (const Text &text : from) {
            if (text.y == captions && is_caption(text.chars)) continue;
            const Text *other = text_at(to, text.x, text.y);
            if (!other || strcmp(other->chars, text.chars) != 0) changed.insert({text.x, text.y});
        }
    };
    for (const Texts &screen : run.screens) {
        compare(run.start, screen);
        compare(screen, run.start);
    }
    if (changed.size() != 1) return false;
    *place = *changed.begin();
    return true;
}

// The line as a screen shows it, its text at the place ("" when it has none).
std::string shown_at(const Texts &texts, const std::pair<int, int> &place) {
    const Text *text = text_at(texts, place.first, place.second);
    return text ? text->chars : "";
}

std::string without_trailing_spaces(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Whether the reader takes the text, drawn alone: it leaves out a lone mark and a text
// of strokes, dots and dashes only ("*", "l", "..."), which a line then shows as none.
bool readable(const std::string &text) {
    static bool ink[glasstext::kHeight][glasstext::kWidth];
    memset(ink, 0, sizeof ink);
    int x = 2;
    for (char c : text) {
        const Glyph *glyph = font_get_data(static_cast<unsigned char>(c), kFontSize);
        for (int row = 0; row < glyph->height; ++row)
            for (int column = 0; column < glyph->width && x + column < glasstext::kWidth;
                 ++column) {
                const int bit = column + row * glyph->width;
                ink[2 + row][x + column] = (glyph->bits[bit / 8] >> (bit % 8)) & 1;
            }
        x += glyph->width;
    }
    glasstext::Text found;
    return glasstext::read_texts(ink, &found, 1) > 0;
}

// Whether a screen's text of the line is the value drawn: an edit line's in clear (a
// space at its end cannot be seen), a password line's as "*", but for the last character
// while it is fresh.
bool drawn_as(const std::string &shown, const std::string &value, bool password) {
    std::vector<std::string> drawings;
    if (!password) {
        drawings = {value, without_trailing_spaces(value)};
    } else {
        const std::string masked(value.size(), '*');
        drawings = {masked};
        if (!value.empty() && value.back() != kUnseen)
            drawings.push_back(
                without_trailing_spaces(masked.substr(0, value.size() - 1) + value.back()));
    }
    for (const std::string &drawing : drawings)
        if (shown == drawing || (shown.empty() && !readable(drawing))) return true;
    return false;
}

struct Line {
    std::string value;
    int mode;
    int last_key = -1;  // in the tables' order; the key a second press of which cycles
    int tap = 0;
};

// Every reading of the keys, each as the line's value after each key, checked against
// the screens as it goes: each screen must show the value after some key, in order, and
// the last one the value after the last key.
class Reader {
public:
    Reader(const TypingRun &run, const std::pair<int, int> &place, bool password)
        : run_(run), place_(place), password_(password) {}

    // The typed texts of the readings that agree with every screen; false when there were
    // too many readings to try.
    bool read(const Line &start, std::set<std::string> *texts) {
        start_length_ = start.value.size();
        texts_ = texts;
        walk(0, start, consume(0, start.value));
        return readings_ <= kMaxReadings;
    }

private:
    // The screens from `screen` on that show the value: the next one that does not.
    size_t consume(size_t screen, const std::string &value) const {
        while (screen < run_.screens.size() &&
               drawn_as(shown_at(run_.screens[screen], place_), value, password_))
            ++screen;
        return screen;
    }

    void walk(size_t key, const Line &line, size_t screen) {
        if (readings_ > kMaxReadings) return;
        if (key == run_.keys.size()) {
            ++readings_;
            // The host draws every key that changes the line, and the last key's screen
            // has come before the run ends: the last screen shows where the keys left it.
            if (screen == run_.screens.size() &&
                drawn_as(shown_at(run_.screens.back(), place_), line.value, password_))
                texts_->insert(line.value.substr(start_length_));
            return;
        }
        const uint16_t code = run_.keys[key];
        if (code == TAVLO_KEY_INPUT_MODE) {
            // A pending character stays pending: the same key cycles on in the new list.
            Line next = line;
            next.mode = (line.mode + 1) % 4;
            return walk(key + 1, next, screen);
        }
        const int index = table_index(code);
        const char *list = g_input_char_list[line.mode][index];
        const size_t length = strnlen(list, sizeof g_input_char_list[0][0]);
        if (line.last_key == index && length > 1 && !line.value.empty()) {
            Line cycled = line;  // pressed again within the window
            cycled.tap = (line.tap + 1) % static_cast<int>(length);
            cycled.value.back() = list[cycled.tap];
            walk(key + 1, cycled, consume(screen, cycled.value));
        }
        Line added = line;  // a new character, or none on a full line
        if (line.value.size() < kMaxLength) {
            added.value += list[0];
            added.last_key = index;
            added.tap = 0;
        }
        walk(key + 1, added, consume(screen, added.value));
    }

    const TypingRun &run_;
    const std::pair<int, int> place_;
    const bool password_;
    size_t start_length_ = 0;
    std::set<std::string> *texts_ = nullptr;
    size_t readings_ = 0;
};

}  // namespace

bool is_typing_key(uint16_t code) { return code == TAVLO_KEY_INPUT_MODE || table_index(code) >= 0; }

bool shows_caption(const std::vector<glasstext::Text> &texts) {
    for (const Text &text : texts)
        if (is_caption(text.chars)) return true;
    return false;
}

bool typed_text(const TypingRun &run, std::string *text, bool *password_line) {
    std::pair<int, int> place;
    if (run.screens.empty() || !line_place(run, &place)) return false;
    const std::string before = shown_at(run.start, place);
    for (bool password : {false, true}) {
        Line start;
        start.mode = run.start_mode;
        start.value = before;
        // The characters under the "*" are not known, and need not be: only what the
        // run adds is typed.
        if (password)
            for (char &c : start.value)
                if (c == '*') c = kUnseen;
        std::set<std::string> texts;
        if (!Reader(run, place, password).read(start, &texts)) return false;
        if (texts.size() > 1) return false;
        if (texts.size() == 1) {
            *text = *texts.begin();
            if (password_line) *password_line = password;
            return !text->empty();
        }
    }
    return false;
}

}  // namespace tavlosim
