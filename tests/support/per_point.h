// The drawing and conversion algorithms written literally, one point at a time, on the
// library's own pixel functions (test_bit, SetPixel, lcd_draw_point, lcd_get_point_color,
// lcd_draw_line). The library draws whole bytes and converts whole blocks; its results
// must be these, bit for bit, and the benchmarks measure it against them.
#pragma once

#include <cstdint>

#include "tavlo.h"

namespace per_point {

// Clears the 1056 panel bytes, then sets each ink pixel of the shadow bitmap with
// SetPixel, in increasing bit number.
void conversion(uint8_t *panel, const uint8_t *shadow);

// lcd_draw_point for every point of the box, column by column, on the shadow bitmap.
void fill(uint16_t x, uint16_t y, uint16_t width, uint16_t height, uint16_t colour);

// lcd_draw_text point by point: the glyph bits through test_bit, the ink through
// lcd_draw_point, the cursor bar through lcd_draw_line, the inverted glyph through
// lcd_get_point_color and lcd_draw_point.
void draw_text(TextAttr *attr, uint16_t x, uint16_t y, uint16_t width, uint16_t height,
               const char *text, uint8_t size, uint16_t colour);

// lcd_show_text: walks back from the character at the cursor, summing glyph widths, drops
// the character where the sum reaches the width and all in front of it (never the one at
// the cursor), and draws the rest with draw_text.
void show_text(TextAttr *attr, uint16_t x, uint16_t y, uint16_t width, uint16_t height,
               const char *text, uint8_t size, uint16_t colour);

}  // namespace per_point
