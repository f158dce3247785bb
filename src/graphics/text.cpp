// Text in a box of the shadow bitmap: aligned left, centred or right, with an optional
// cursor bar and an optional inverted glyph in front of the cursor; lcd_show_text
// scrolls the text first so that the cursor stays inside the box.
#include <string.h>

#include "graphics/canvas.h"
#include "graphics/partial.h"
#include "tavlo.h"

namespace {

constexpr uint8_t kNoCursor = 255;

const Glyph *glyph_of(unsigned char code, uint8_t size) { return font_get_data(code, size); }

// Text at least as wide as the box is drawn as if left-aligned, so that its start stays
// in view.
int alignment_offset(uint8_t align, int text_width, int box_width) {
    if (align == TAVLO_ALIGN_CENTRE && text_width < box_width) return (box_width - text_width) / 2;
    if (align == TAVLO_ALIGN_RIGHT && text_width < box_width) return box_width - text_width;
    return 1;
}

// A glyph's bitmap with room behind it, so that any row of it can be read as one word;
// bits past the record read as clear, as test_bit reads them.
struct GlyphBitmap {
    uint8_t bytes[sizeof(Glyph::bits) + 4];

    explicit GlyphBitmap(const Glyph *glyph) {
        memcpy(bytes, glyph->bits, sizeof glyph->bits);
        memset(bytes + sizeof glyph->bits, 0, 4);
    }

    // count (1 to 16) bits from bit number first on, as the low bits.
    uint32_t bits(int first, int count) const {
        int byte = first / 8;
        if (byte >= static_cast<int>(sizeof(Glyph::bits))) return 0;
        uint32_t word =
            static_cast<uint32_t>(bytes[byte]) | bytes[byte + 1] << 8 | bytes[byte + 2] << 16;
        return (word >> (first % 8)) & ((1u << count) - 1);
    }
};

// The glyph rows are written sixteen columns at a time (the font's widest glyph has 9).
constexpr int kPiece = 16;

// The ink of up to kPiece columns of one glyph row, the lowest bit at column; the points
// land where lcd_draw_point puts them, 16 bits of each coordinate kept. Columns that stay
// below 65536 are a run of shadow bits, written at once; a run that would pass 65535 and
// start again at 0 is drawn a point at a time.
void draw_ink(uint32_t ink, int column, int row, int count, uint16_t colour) {
    if (ink == 0) return;
    uint32_t x = static_cast<uint16_t>(column);
    uint32_t y = static_cast<uint16_t>(row);
    if (x + count - 1 <= 0xFFFF) {
        shadow_change_bits(x + TAVLO_LCD_WIDTH * y, ink,
                           colour ? BitChange::Set : BitChange::Clear);
        return;
    }
    for (int c = 0; c < count; c++)
        if ((ink >> c) & 1)
            lcd_draw_point(static_cast<uint16_t>(column + c), static_cast<uint16_t>(row), colour);
}

// Writes only the glyph's ink, with its column 0 at left, in the columns of clip; of the
// rows, at most 0 to box_height + 1 are drawn.
void draw_glyph(const Glyph *glyph, int left, int top, Columns clip, int box_height,
                uint16_t colour) {
    int width = glyph->width;
    int first = clip.first > left ? clip.first - left : 0;
    int visible = clip.last - left + 1;
    if (visible > width) visible = width;
    if (visible <= first) return;
    int rows = glyph->height;
    if (box_height + 2 < rows) rows = box_height + 2;
    GlyphBitmap bitmap(glyph);
    for (int c = first; c < visible; c += kPiece) {
        int count = visible - c < kPiece ? visible - c : kPiece;
        for (int r = 0; r < rows; r++)
            draw_ink(bitmap.bits(c + r * width, count), left + c, top + r, count, colour);
    }
}

// Turns every pixel of the columns right - width + 1 to right, rows top + 1 to
// top + size - 2, into its opposite: a light character on a dark block. Doing it twice
// restores the pixels. A block wholly inside the bitmap, its 16-bit coordinates not
// starting again at 0, is flipped a row of bits at a time; any other goes point by
// point, since each point outside is read, and the read is logged.
void invert_columns(int right, int width, int top, int size) {
    int left = right - width + 1;
    int bottom = top + size - 2;
    bool inside = left >= 0 && right <= 0xFFFF && bottom <= 0xFFFF &&
                  right + TAVLO_LCD_WIDTH * bottom < TAVLO_LCD_BYTES * 8;
    if (inside) {
        for (int row = top + 1; row <= bottom; row++)
            for (int c = 0; c < width; c += kPiece) {
                int count = width - c < kPiece ? width - c : kPiece;
                shadow_change_bits(left + c + TAVLO_LCD_WIDTH * row, (1u << count) - 1,
                                   BitChange::Flip);
            }
        return;
    }
    for (int k = 0; k < width; k++) {
        uint16_t column = static_cast<uint16_t>(right - k);
        for (int r = 1; r <= size - 2; r++) {
            uint16_t row = static_cast<uint16_t>(top + r);
            lcd_draw_point(column, row, lcd_get_point_color(column, row) ? 0 : 1);
        }
    }
}

// Drops characters from the front until the characters in front of the cursor and the
// one at it fit into the box; at the end of the text the terminating NUL stands for the
// character at the cursor and counts as its 7-pixel box. The character at the cursor and
// those after it are never dropped; the cursor index is lowered by the number dropped.
void scroll_to_cursor(TextLayout &layout, uint16_t width, uint8_t size) {
    const unsigned char *codes = layout.codes;
    int length = 0;
    while (length < layout.cursor_index && codes[length] != '\0') length++;
    if (length < layout.cursor_index) layout.cursor_index = static_cast<uint8_t>(length);

    int sum = 0;
    for (int i = layout.cursor_index; i >= 0; i--) {
        sum += glyph_of(codes[i], size)->width;
        if (sum >= width) {
            // In a box that the character at the cursor fills alone, that character
            // stays: the text starts at the cursor and the bar stands in front of it.
            int dropped = i < layout.cursor_index ? i + 1 : i;
            layout.cursor_index = static_cast<uint8_t>(layout.cursor_index - dropped);
            layout.codes = codes + dropped;
            return;
        }
    }
}

}  // namespace

TextLayout text_layout(const TextAttr &attr, uint16_t width, const char *text, uint8_t size,
                       bool scroll) {
    TextLayout layout = {};
    layout.codes = reinterpret_cast<const unsigned char *>(text);
    layout.cursor_index = attr.cursor_index;
    if (scroll && layout.cursor_index != kNoCursor) scroll_to_cursor(layout, width, size);
    // The cursor remembers where the glyph in front of it ends and how wide it is.
    int pen = 0;
    for (int i = 0; layout.codes[i] != '\0'; i++) {
        int glyph_width = glyph_of(layout.codes[i], size)->width;
        pen += glyph_width;
        if (i + 1 == layout.cursor_index) {
            layout.cursor_pen = pen;
            layout.cursor_glyph_width = glyph_width;
        }
    }
    layout.width = pen;
    layout.offset = alignment_offset(attr.align, pen, width);
    return layout;
}

void draw_text_columns(const TextAttr &attr, const TextLayout &layout, uint16_t x, uint16_t y,
                       uint16_t width, uint16_t height, uint8_t size, uint16_t colour,
                       Columns clip) {
    colour &= 1;
    Columns glyph_clip = clip;
    if (glyph_clip.last > x + width) glyph_clip.last = x + width;
    int pen = 0;
    for (const unsigned char *code = layout.codes; *code != '\0'; code++) {
        const Glyph *glyph = glyph_of(*code, size);
        draw_glyph(glyph, x + layout.offset + pen + 1, y, glyph_clip, height, colour);
        pen += glyph->width;
    }

    if (layout.cursor_index != kNoCursor && attr.cursor_visible) {
        uint16_t bar = static_cast<uint16_t>(x + layout.offset + layout.cursor_pen + 1);
        if (bar >= clip.first && bar <= clip.last)
            lcd_draw_line(bar, y, bar, static_cast<uint16_t>(y + height - 1), colour);
    }
    if (attr.invert_last && layout.cursor_glyph_width > 0) {
        int right = x + layout.offset + layout.cursor_pen;
        int left = right - layout.cursor_glyph_width + 1;
        if (left < clip.first) left = clip.first;
        if (right > clip.last) right = clip.last;
        if (left <= right) invert_columns(right, right - left + 1, y, size);
    }
}

extern "C" {

TAVLO_API void lcd_draw_text(TextAttr *attr, uint16_t x, uint16_t y, uint16_t width,
                             uint16_t height, const char *text, uint8_t size, uint16_t color) {
    if (!attr || !text) return;
    TextLayout layout = text_layout(*attr, width, text, size, false);
    draw_text_columns(*attr, layout, x, y, width, height, size, color, kAllColumns);
}

TAVLO_API void lcd_show_text(TextAttr *attr, uint16_t x, uint16_t y, uint16_t width,
                             uint16_t height, const char *text, uint8_t size, uint16_t color) {
    if (!attr || !text) return;
    TextLayout layout = text_layout(*attr, width, text, size, true);
    attr->cursor_index = layout.cursor_index;
    draw_text_columns(*attr, layout, x, y, width, height, size, color, kAllColumns);
}

}  // extern "C"
