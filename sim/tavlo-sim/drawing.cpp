#include "sim/tavlo-sim/drawing.h"

#include <cstdio>

namespace tavlosim {
namespace {

// Indexed by the pixels of a cell: 1 top left, 2 top right, 4 bottom left, 8 bottom right.
const char *const kQuadrants[16] = {
    " ", "\u2598", "\u259D", "\u2580", "\u2596", "\u258C", "\u259E", "\u259B",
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

// A text cut to the width of the terminal (the log lines are plain ASCII mostly; a cut
// inside a multi-byte character only spoils that line).
std::string fit(const std::string &text, int columns) {
    return text.size() > static_cast<size_t>(columns) ? text.substr(0, columns) : text;
}

}  // namespace

const char *const kLegend =
    "0-9 * # keys  \u2191\u2193 focus  \u2190\u2192 cursor  Enter ok  Bksp back  "
    "Esc cancel  Tab mode  Del  q quit";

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

std::string lights_note(const devsim::link::Lights &lights) {
    char text[80];
    snprintf(text, sizeof text, "LED %08X  ext LED %08X  backlight %08X",
             static_cast<unsigned>(lights.led), static_cast<unsigned>(lights.ext_led),
             static_cast<unsigned>(lights.backlight));
    return text;
}

std::string compose_frame(const View &view, int rows, int columns) {
    std::vector<std::string> lines =
        rows >= kRowsForQuadrants ? glass_lines(view.glass) : small_glass_lines(view.glass);
    lines.push_back(fit(lights_note(view.lights) + "  host " + view.state, columns));
    const int log_rows = rows - static_cast<int>(lines.size()) - 1;
    const size_t shown = log_rows > 0 ? std::min<size_t>(log_rows, view.log.size()) : 0;
    for (size_t i = view.log.size() - shown; i < view.log.size(); ++i)
        lines.push_back(fit(view.log[i], columns));
    while (static_cast<int>(lines.size()) < rows - 1) lines.push_back("");
    lines.push_back(kLegend);

    std::string frame = "\033[H";
    const size_t limit = rows > 0 ? static_cast<size_t>(rows) : lines.size();
    for (size_t i = 0; i < lines.size() && i < limit; ++i) {
        // The last row ends without a line feed, which would scroll the terminal.
        frame += lines[i] + "\033[K" + (i + 1 < lines.size() && i + 1 < limit ? "\r\n" : "");
    }
    return frame;
}

}  // namespace tavlosim
