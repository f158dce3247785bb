#include "tools/tavlo-sim/explore/screen_identity.h"

#include "glass/glass_reading.h"

namespace tavlosim {
namespace {

// The cursor bar spans the box of an input line: taller than a glyph (rows 2 to 10 of its
// cell), no taller than a line's box. Over a character it changes only the rows where the
// character has no ink.
constexpr int kShortestBar = 10;
constexpr int kTallestBar = 14;

}  // namespace

bool only_blink(const glass::Glass &before, const glass::Glass &after) {
    int column = -1, top = -1, bottom = -1;
    for (int y = 0; y < glass::kHeight; ++y)
        for (int x = 0; x < glass::kWidth; ++x) {
            if (before.at(x, y) == after.at(x, y)) continue;
            if (column >= 0 && x != column) return false;
            column = x;
            if (top < 0) top = y;
            bottom = y;
        }
    const int rows = bottom - top + 1;
    return column >= 0 && rows >= kShortestBar && rows <= kTallestBar;
}

glass::Glass common_ink(const glass::Glass &a, const glass::Glass &b) {
    glass::Glass shared;
    for (int y = 0; y < glass::kHeight; ++y)
        for (int x = 0; x < glass::kWidth; ++x) shared.px[y][x] = a.at(x, y) && b.at(x, y);
    return shared;
}

std::string screen_key(const glass::Glass &glass) {
    if (progress_of(glass)) return "progress";
    std::string key((glass::kWidth * glass::kHeight + 7) / 8, '\0');
    for (int y = 0; y < glass::kHeight; ++y)
        for (int x = 0; x < glass::kWidth; ++x)
            if (glass.at(x, y)) {
                const int bit = y * glass::kWidth + x;
                key[static_cast<size_t>(bit / 8)] |= static_cast<char>(1 << (bit % 8));
            }
    return key;
}

}  // namespace tavlosim
