// The panel's page layout, turned by 180 degrees: 8 pages of 132 columns, each byte 8 rows
// high, so that pixel (x, y) of the glass is in page (63 - y) / 8, column 131 - x, bit
// (63 - y) % 8. A header of its own, so that tavlo-shot decodes the panel as the simulator
// does without linking the simulator.
#pragma once

#include <stdint.h>

namespace panel {

constexpr int kWidth = 132;
constexpr int kHeight = 64;
constexpr int kBytes = kWidth * kHeight / 8;

inline bool pixel(const uint8_t *panel, int x, int y) {
    const int turned_y = kHeight - 1 - y;
    return (panel[(turned_y / 8) * kWidth + (kWidth - 1 - x)] >> (turned_y % 8)) & 1;
}

}  // namespace panel
