#include "tools/tavlo-sim/terminal/drawing.h"

#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <cstdio>

#include "tools/tavlo-sim/link/message_notes.h"

namespace tavlosim {
namespace {

// Indexed by the pixels of a cell: 1 top left, 2 top right, 4 bottom left, 8 bottom right.
const char *const kQuadrants[16] = {
    " ",      "\u2598", "\u259D", "\u2580", "\u2596", "\u258C", "\u259E", "\u259B",
    "\u2597", "\u259A", "\u2590", "\u259C", "\u2584", "\u2599", "\u259F", "\u2588",
};

// Dark ink on a pale green field, whatever the terminal's own colours.
constexpr const char *kLcdColours = "\033[38;5;235;48;5;151m";
constexpr const char *kPlain = "\033[0m";
constexpr int kCellColumns = devsim::kWidth / 2;
constexpr int kCellRows = devsim::kHeight / 2;

bool ink(const devsim::Glass &glass, int x, int y) {
    return x < devsim::kWidth && y < devsim::kHeight && glass.at(x, y);
}

std::string repeat(const char *piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

// The length of the UTF-8 character that starts text[at], with its code point; 0 for a
// byte that starts none.
size_t utf8_character(const std::string &text, size_t at, wchar_t *code) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80       ? 1
                          : lead >> 5 == 6  ? 2
                          : lead >> 4 == 14 ? 3
                          : lead >> 3 == 30 ? 4
                                            : 0;
    if (length == 0 || at + length > text.size()) return 0;
    uint32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if (next >> 6 != 2) return 0;
        value = value << 6 | (next & 0x3F);
    }
    *code = static_cast<wchar_t>(value);
    return length;
}

// Columns of a character on the terminal: 2 for wide ones, 0 for combining marks, -1
// for a control character.
int columns_of(wchar_t code) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (!utf8) return code < 0x20 || (code >= 0x7F && code < 0xA0) ? -1 : 1;
    const locale_t before = uselocale(utf8);
    const int columns = wcwidth(code);
    uselocale(before);
    return columns;
}

// The length of the escape sequence (a colour, a cursor move) that starts text[at].
size_t escape_length(const std::string &text, size_t at) {
    size_t end = at + 1;
    if (end < text.size() && text[end] == '[') {
        ++end;
        while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7E)) ++end;
    }
    return std::min(text.size(), end + 1) - at;
}

}  // namespace

// Escape sequences past the cut are kept, so that the colours are reset as they are at
// the line's end.
std::string fit_to_columns(const std::string &text, int columns) {
    std::string out;
    int used = 0;
    bool full = false;
    for (size_t at = 0; at < text.size();) {
        if (text[at] == '\033') {
            const size_t length = escape_length(text, at);
            out.append(text, at, length);
            at += length;
            continue;
        }
        wchar_t code;
        const size_t length = utf8_character(text, at, &code);
        // A stray byte or a control character is never sent as it is.
        const int taken = length ? columns_of(code) : -1;
        const bool shown_as_is = taken >= 0;
        const int width = shown_as_is ? taken : 1;
        full = full || used + width > columns;
        if (!full) {
            if (shown_as_is)
                out.append(text, at, length);
            else
                out += '?';
            used += width;
        }
        at += length ? length : 1;
    }
    return out;
}

// The most used keys first, so that a narrow terminal cuts the least needed.
const char *const kLegend =
    "q quit  Enter ok  Esc cancel  Tab mode  Bksp back  Del  \u2191\u2193 focus  "
    "\u2190\u2192 cursor";

std::vector<std::string> glass_lines(const devsim::Glass &glass) {
    std::vector<std::string> lines;
    lines.push_back("\u250C" + repeat("\u2500", kCellColumns) + "\u2510");
    for (int row = 0; row < kCellRows; ++row) {
        std::string line = "\u2502" + std::string(kLcdColours);
        for (int column = 0; column < kCellColumns; ++column) {
            const int x = column * 2, y = row * 2;
            const int cell = ink(glass, x, y) | ink(glass, x + 1, y) << 1 |
                             ink(glass, x, y + 1) << 2 | ink(glass, x + 1, y + 1) << 3;
            line += kQuadrants[cell];
        }
        lines.push_back(line + kPlain + "\u2502");
    }
    lines.push_back("\u2514" + repeat("\u2500", kCellColumns) + "\u2518");
    return lines;
}

std::vector<std::string> small_glass_lines(const devsim::Glass &glass) {
    // The dot bits of a Braille cell, by row and column.
    static const int kDots[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};
    std::vector<std::string> lines;
    for (int row = 0; row < devsim::kHeight / 4; ++row) {
        std::string line = kLcdColours;
        for (int column = 0; column < kCellColumns; ++column) {
            int dots = 0;
            for (int dy = 0; dy < 4; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    if (ink(glass, column * 2 + dx, row * 4 + dy)) dots |= kDots[dy][dx];
            // U+2800 + dots in UTF-8
            line += static_cast<char>(0xE2);
            line += static_cast<char>(0xA0 | dots >> 6);
            line += static_cast<char>(0x80 | (dots & 0x3F));
        }
        lines.push_back(line + kPlain);
    }
    return lines;
}

namespace {

// The glass that fits rows (with room for `others` lines more), then the lights line
// and the newest log lines in the rows left, every line cut to the columns.
std::vector<std::string> view_lines(const View &view, int rows, int columns, int others) {
    constexpr int kFramedGlassRows = kCellRows + 2;
    std::vector<std::string> lines = rows - others >= kFramedGlassRows + 1
                                         ? glass_lines(view.glass)
                                         : small_glass_lines(view.glass);
    lines.push_back(lights_note(view.lights) + "  host " + view.state);
    const int log_rows = rows - static_cast<int>(lines.size()) - others;
    const size_t shown = log_rows > 0 ? std::min<size_t>(log_rows, view.log.size()) : 0;
    for (size_t i = view.log.size() - shown; i < view.log.size(); ++i) lines.push_back(view.log[i]);
    for (std::string &line : lines) line = fit_to_columns(line, columns);
    return lines;
}

}  // namespace

std::string compose_frame(const View &view, int rows, int columns) {
    std::vector<std::string> lines = view_lines(view, rows, columns, 1);
    while (static_cast<int>(lines.size()) < rows - 1) lines.push_back("");
    lines.push_back(fit_to_columns(kLegend, columns));

    std::string frame = "\033[H";
    const size_t limit = rows > 0 ? static_cast<size_t>(rows) : lines.size();
    for (size_t i = 0; i < lines.size() && i < limit; ++i) {
        // The last row ends without a line feed, which would scroll the terminal.
        frame += lines[i] + "\033[K" + (i + 1 < lines.size() && i + 1 < limit ? "\r\n" : "");
    }
    return frame;
}

std::string compose_final(const View &view, int rows, int columns, size_t most_log_lines) {
    View shown = view;
    while (shown.log.size() > most_log_lines) shown.log.pop_front();
    // One row stays for the shell's prompt after it.
    const int usable = std::max(rows - 1, 1);
    std::vector<std::string> lines = view_lines(shown, usable, columns, 1);
    if (lines.size() > static_cast<size_t>(usable - 1)) lines.resize(std::max(usable - 1, 0));
    lines.push_back(fit_to_columns("tavlo-sim: the host " + view.state, columns));
    std::string text;
    for (const std::string &line : lines) text += line + "\n";
    return text;
}

}  // namespace tavlosim
