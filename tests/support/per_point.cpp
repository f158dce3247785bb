/*
 * Draws and converts one pixel at a time with plain loops. show_text picks the part of a string
 * that keeps the cursor in the box and passes it to draw_text, which draws the glyphs, then the
 * cursor bar, and last the inversion. Both share the caller's TextAttr: show_text rewrites
 * cursor_index before draw_text reads it.
 */
#include "support/per_point.h"

#include <cstring>

namespace per_point {

namespace {

constexpr int kWidth = TAVLO_LCD_WIDTH;
constexpr int kBytes = TAVLO_LCD_BYTES;
constexpr uint8_t kNoCursor = 255;

int text_width(const unsigned char *text, uint8_t size) {
    int sum = 0;
    for (; *text != '\0'; text++) sum += font_get_data(*text, size)->width;
    return sum;
}

// Text that fills the box or overflows it starts at 1 whatever the alignment. A 40 pixel text in a
// box of 100 gets 30 for align 1 and 60 for align 2.
int alignment_offset(uint8_t align, int text_width, int box_width) {
    if (align == 1 && text_width < box_width) return (box_width - text_width) / 2;
    if (align == 2 && text_width < box_width) return box_width - text_width;
    return 1;
}

// clip_right is itself still drawn, and clear glyph bits are skipped, so what lies behind them
// stays.
void draw_glyph(const Glyph *glyph, int left, int top, int clip_right, int box_height,
                uint16_t colour) {
    for (int r = 0; r < glyph->height; r++) {
        for (int c = 0; c < glyph->width; c++) {
            if (!test_bit(c + r * glyph->width, glyph->bits, sizeof glyph->bits)) continue;
            int column = left + c;
            if (column <= clip_right)
                lcd_draw_point(static_cast<uint16_t>(column), static_cast<uint16_t>(top + r),
                               colour);
        }
        if (r > box_height) break;
    }
}

}  // namespace

void conversion(uint8_t *panel, const uint8_t *shadow) {
    memset(panel, 0, kBytes);
    for (int n = 0; n < kBytes * 8; ++n)
        if (test_bit(n, shadow, kBytes)) SetPixel(n % kWidth, n / kWidth, panel, kBytes);
}

void fill(uint16_t x, uint16_t y, uint16_t width, uint16_t height, uint16_t colour) {
    // The 32-bit counters let the loops end when x + width passes 65535, where a 16-bit one would
    // wrap.
    for (int32_t column = x; column < int32_t(x) + width; column++)
        for (int32_t row = y; row < int32_t(y) + height; row++)
            lcd_draw_point(static_cast<uint16_t>(column), static_cast<uint16_t>(row), colour);
}

void draw_text(TextAttr *attr, uint16_t x, uint16_t y, uint16_t width, uint16_t height,
               const char *text, uint8_t size, uint16_t colour) {
    const unsigned char *codes = reinterpret_cast<const unsigned char *>(text);
    int offset = alignment_offset(attr->align, text_width(codes, size), width);
    colour &= 1;
    int pen = 0, cursor_pen = 0, cursor_glyph_width = 0;
    for (int i = 0; codes[i] != '\0'; i++) {
        const Glyph *glyph = font_get_data(codes[i], size);
        draw_glyph(glyph, x + offset + pen + 1, y, x + width, height, colour);
        pen += glyph->width;
        // cursor_index counts the glyphs in front of the cursor. At 0 no glyph matches, so the bar
        // stands at the start of the text and nothing is inverted.
        if (i + 1 == attr->cursor_index) {
            cursor_pen = pen;
            cursor_glyph_width = glyph->width;
        }
    }
    if (attr->cursor_index != kNoCursor && attr->cursor_visible) {
        uint16_t bar = static_cast<uint16_t>(x + offset + cursor_pen + 1);
        lcd_draw_line(bar, y, bar, static_cast<uint16_t>(y + height - 1), colour);
    }
    if (attr->invert_last && cursor_glyph_width > 0) {
        // Glyphs start one pixel after the pen, so this is the last column of the glyph before the
        // cursor. If it is 6 wide with 12 pixels in front, columns 18 down to 13 are flipped.
        int right = x + offset + cursor_pen;
        for (int k = 0; k < cursor_glyph_width; k++)
            for (int r = 1; r <= size - 2; r++) {
                uint16_t column = static_cast<uint16_t>(right - k);
                uint16_t row = static_cast<uint16_t>(y + r);
                lcd_draw_point(column, row, lcd_get_point_color(column, row) ? 0 : 1);
            }
    }
}

void show_text(TextAttr *attr, uint16_t x, uint16_t y, uint16_t width, uint16_t height,
               const char *text, uint8_t size, uint16_t colour) {
    size_t start = 0;
    if (attr->cursor_index != kNoCursor) {
        if (attr->cursor_index > strlen(text)) attr->cursor_index = uint8_t(strlen(text));
        int sum = 0;
        // With width 20, glyphs 6 wide and the cursor at 5, the sum reaches 24 at i = 2, so start
        // is 3 and the cursor becomes 2. The caller's attr keeps that new index.
        for (int i = attr->cursor_index; i >= 0; i--) {
            sum += font_get_data(static_cast<unsigned char>(text[i]), size)->width;
            if (sum >= width) {
                // The character at the cursor stays, even when it fills the box alone.
                start = i == attr->cursor_index ? i : i + 1;
                attr->cursor_index = uint8_t(attr->cursor_index - start);
                break;
            }
        }
    }
    draw_text(attr, x, y, width, height, text + start, size, colour);
}

}  // namespace per_point
