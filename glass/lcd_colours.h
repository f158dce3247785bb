// The colours of the LCD, for every picture of the glass that tavlo-sim makes: the PNG
// files and the web page's canvas.
#pragma once

#include <cstdint>

namespace tavlosim {

struct LcdColour {
    uint8_t r, g, b;
};
constexpr LcdColour kLcdField = {0xB4, 0xC8, 0x9A};  // the unlit pale green of the panel
constexpr LcdColour kLcdInk = {0x23, 0x2B, 0x20};

}  // namespace tavlosim
