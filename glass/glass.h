// What a person sees on the LCD: the panel buffer decoded (page layout, turned back).
// Plain data and text, so that the simulator, tavlo-sim, tavlo-shot and the tests all
// hold the same glass without any of them linking another.
#pragma once

#include <stdint.h>

#include <string>

#include "glass/panel.h"

namespace glass {

constexpr int kWidth = panel::kWidth;
constexpr int kHeight = panel::kHeight;

struct Glass {
    bool px[kHeight][kWidth] = {};

    bool at(int x, int y) const { return px[y][x]; }
    // 64 rows of 132 characters, '#' ink and '.' background, each row ending in '\n'.
    std::string text() const;
    static Glass from_text(const std::string &text);
    static Glass from_panel(const uint8_t *panel);
    int ink_count() const;
    bool operator==(const Glass &other) const;
    bool operator!=(const Glass &other) const { return !(*this == other); }
};

}  // namespace glass
