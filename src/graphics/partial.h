// What the widgets need to redraw a part of a line: where lcd_show_text puts a text, its
// drawing limited to a range of columns, and a count of the writes into the shadow
// bitmap, which tells whether anything was drawn since a line was drawn last.
#pragma once

#include <limits.h>
#include <stdint.h>

#include "tavlo.h"

// The screen columns first to last, both included.
struct Columns {
    int first;
    int last;
};

constexpr Columns kAllColumns = {INT_MIN, INT_MAX};

// Where the glyphs of a text and its cursor land in a box, as lcd_draw_text lays them
// out: glyph i starts at column x + offset + 1 + the widths of the glyphs before it.
struct TextLayout {
    const unsigned char *codes;  // the characters drawn, after any scrolling
    uint8_t cursor_index;        // after scrolling; 255 is no cursor
    int offset;                  // the alignment offset
    int width;                   // the sum of the glyph widths
    int cursor_pen;              // where the glyph in front of the cursor ends
    int cursor_glyph_width;      // its width; 0 without one
};

// The layout of text in a box of the given width: scrolled as lcd_show_text scrolls it
// when scroll is set, as lcd_draw_text takes it otherwise.
TextLayout text_layout(const TextAttr &attr, uint16_t width, const char *text, uint8_t size,
                       bool scroll);

// What lcd_draw_text draws of the laid-out text (its glyphs, the cursor bar, the inverted
// glyph), only in the columns of clip; kAllColumns draws it all.
void draw_text_columns(const TextAttr &attr, const TextLayout &layout, uint16_t x, uint16_t y,
                       uint16_t width, uint16_t height, uint8_t size, uint16_t colour,
                       Columns clip);

// Grows with every drawing into the shadow bitmap and with every new bitmap.
uint32_t shadow_write_count(void);
