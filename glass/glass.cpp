// The glass: what a person sees, decoded from the panel buffer.
#include <sstream>

#include "glass/glass.h"

namespace glass {

Glass Glass::from_panel(const uint8_t *panel) {
    Glass glass;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) glass.px[y][x] = panel::pixel(panel, x, y);
    return glass;
}

std::string Glass::text() const {
    std::string out;
    // A row takes 133 characters with its newline, 8512 for the 64 rows, so the string never
    // reallocates while it grows.
    out.reserve((kWidth + 1) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) out += px[y][x] ? '#' : '.';
        out += '\n';
    }
    return out;
}

// Reverses text(). Missing rows and the missing ends of short rows stay background, rows and
// columns beyond the glass are ignored, and a character other than '#' counts as background.
Glass Glass::from_text(const std::string &text) {
    Glass glass;
    std::istringstream lines(text);
    std::string line;
    for (int y = 0; y < kHeight && std::getline(lines, line); ++y)
        for (int x = 0; x < kWidth && x < static_cast<int>(line.size()); ++x)
            glass.px[y][x] = line[x] == '#';
    return glass;
}

int Glass::ink_count() const {
    int n = 0;
    for (const auto &row : px)
        for (bool on : row) n += on;
    return n;
}

bool Glass::operator==(const Glass &other) const {
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (px[y][x] != other.px[y][x]) return false;
    return true;
}

}  // namespace glass
