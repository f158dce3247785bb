// One line of a host's template, as the tests lay out their forms: its box, value width,
// kind, label and value, in the library's 12-pixel font.
#pragma once

#include <string.h>

#include "tavlo.h"

inline void set_line(DisplayInfo &info, int i, int x, int y, int width, int height, int value_width,
                     uint8_t type, const char *label, const char *value = "") {
    DisplayLine &line = info.lines[i];
    line.x = x;
    line.y = y;
    line.width = width;
    line.height = height;
    line.value_width = value_width;
    line.type = type;
    line.font_size = 12;
    strcpy(line.label, label);
    strcpy(line.value, value);
}
