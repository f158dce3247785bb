// The glass: what a person sees, decoded from the panel buffer.
#include <sstream>

#include "sim/devsim.h"

namespace devsim {

// The panel holds 8 pages of 132 columns, each byte 8 rows high, turned by 180 degrees:
// pixel (x, y) is in page (63 - y) / 8, column 131 - x, bit (63 - y) % 8.
Glass Glass::from_panel(const uint8_t *panel) {
    Glass glass;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int turned_y = kHeight - 1 - y;
            const uint8_t byte = panel[(turned_y / 8) * kWidth + (kWidth - 1 - x)];
            glass.px[y][x] = (byte >> (turned_y % 8)) & 1;
        }
    return glass;
}

std::string Glass::text() const {
    std::string out;
    out.reserve((kWidth + 1) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) out += px[y][x] ? '#' : '.';
        out += '\n';
    }
    return out;
}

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

}  // namespace devsim
