// Lines, filled boxes, rectangle outlines and pictures, all drawn opaquely into the
// shadow bitmap. Nothing here touches the panel; it changes at the next lcd_refresh.
#include <string.h>

#include "graphics/canvas.h"
#include "tavlo.h"

namespace {

constexpr uint32_t kWidth = TAVLO_LCD_WIDTH;
constexpr uint32_t kHeight = TAVLO_LCD_HEIGHT;
constexpr uint32_t kBits = TAVLO_LCD_BYTES * 8;
constexpr uint32_t kCoordinateMask = 0xFFFF;  // lcd_draw_point keeps 16 bits of each

// Sets (ink) or clears the shadow bits first to last, both included, a byte at a time.
void fill_bits(uint8_t *shadow, uint32_t first, uint32_t last, bool ink) {
    uint32_t first_byte = first / 8;
    uint32_t last_byte = last / 8;
    uint8_t head = static_cast<uint8_t>(0xFFu << (first % 8));
    uint8_t tail = static_cast<uint8_t>(0xFFu >> (7 - last % 8));
    if (first_byte == last_byte) head = tail = static_cast<uint8_t>(head & tail);
    uint8_t *byte = shadow + first_byte;
    *byte = ink ? (*byte | head) : (*byte & ~head);
    if (first_byte == last_byte) return;
    memset(shadow + first_byte + 1, ink ? 0xFF : 0x00, last_byte - first_byte - 1);
    byte = shadow + last_byte;
    *byte = ink ? (*byte | tail) : (*byte & ~tail);
}

// Of the columns lo to hi of one row (0 to 63), those whose bits lie inside the bitmap,
// as the bit numbers of the first and the last; false when there are none. A column past
// 131 is a pixel of a following row, as it is for lcd_draw_point.
bool clip_row_run(uint32_t row, uint32_t lo, uint32_t hi, uint32_t &first, uint32_t &last) {
    uint32_t start = kWidth * row;
    uint32_t last_column = kBits - 1 - start;
    if (lo > last_column) return false;
    first = start + lo;
    last = start + (hi > last_column ? last_column : hi);
    return true;
}

void fill_row_run(uint8_t *shadow, uint32_t row, uint32_t lo, uint32_t hi, bool ink) {
    uint32_t first, last;
    if (clip_row_run(row, lo, hi, first, last)) fill_bits(shadow, first, last, ink);
}

// The rows from first to last, both included, that hold a point, all of one colour. Rows
// follow each other in the bitmap, so in a box at least a screen wide (whose columns do
// not pass 65535) the run of one row reaches the start of the next: the rows are then
// one run of bits.
void fill_rows(uint8_t *shadow, uint32_t first, uint32_t last, uint32_t x, uint32_t last_x,
               bool ink) {
    if (first >= kHeight) return;
    if (last >= kHeight) last = kHeight - 1;
    if (last_x <= kCoordinateMask && last_x - x + 1 >= kWidth) {
        uint32_t start = kWidth * first + x;
        uint32_t end = kWidth * last + last_x;
        if (start < kBits) fill_bits(shadow, start, end < kBits ? end : kBits - 1, ink);
        return;
    }
    for (uint32_t row = first; row <= last; row++) {
        if (last_x > kCoordinateMask) {
            fill_row_run(shadow, row, 0, last_x - (kCoordinateMask + 1), ink);
            fill_row_run(shadow, row, x, kCoordinateMask, ink);
        } else {
            fill_row_run(shadow, row, x, last_x, ink);
        }
    }
}

// What the per-point loops "for each of width columns from x, for each of height rows
// from y: lcd_draw_point(column, row, colour)" leave in the shadow bitmap, with each
// coordinate cut to 16 bits as lcd_draw_point takes it, so that a box running past 65535
// goes on at 0. Every point has the same colour, so the order of the writes does not
// matter: only the rows that can hold a point are visited (those from y on, and those
// past 65535 that start again at 0), each row or band of rows as one run of bits, so
// every box, however large, is drawn at once. Width and height may be up to 65536.
void fill_box(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint16_t colour) {
    uint8_t *shadow = gp_lcd_shadow;
    if (!shadow || width == 0 || height == 0) return;
    g_shadow_writes++;
    bool ink = colour != 0;
    uint32_t last_x = x + width - 1;
    uint32_t last_y = y + height - 1;
    fill_rows(shadow, y, last_y, x, last_x, ink);
    if (last_y > kCoordinateMask)
        fill_rows(shadow, 0, last_y - (kCoordinateMask + 1), x, last_x, ink);
}

// A picture as test_bit reads it: bits past its length, of no picture at all, and bits
// whose number does not fit test_bit's int, read as clear.
struct Picture {
    const uint8_t *bytes;
    uint32_t length;
};

constexpr uint64_t kFirstUnreadableBit = 0x80000000;

uint32_t picture_byte(const Picture &picture, uint64_t index) {
    return picture.bytes && index < picture.length ? picture.bytes[index] : 0;
}

// The count (1 to 8) picture bits from bit number first on, as the low bits.
uint32_t picture_bits(const Picture &picture, uint64_t first, uint32_t count) {
    if (first >= kFirstUnreadableBit) return 0;
    if (kFirstUnreadableBit - first < count)
        count = static_cast<uint32_t>(kFirstUnreadableBit - first);
    uint64_t byte = first / 8;
    uint32_t pair = picture_byte(picture, byte) | (picture_byte(picture, byte + 1) << 8);
    return (pair >> (first % 8)) & ((1u << count) - 1);
}

// Copies picture bits from bit number source_bit on into the columns lo to hi of one
// row, a byte of the shadow bitmap at a time; only bits inside the bitmap are written.
void copy_row_run(uint8_t *shadow, uint32_t row, uint32_t lo, uint32_t hi, const Picture &picture,
                  uint64_t source_bit) {
    uint32_t bit, last;
    if (!clip_row_run(row, lo, hi, bit, last)) return;
    uint32_t count = last - bit + 1;
    while (count > 0) {
        uint32_t offset = bit % 8;
        uint32_t chunk = 8 - offset < count ? 8 - offset : count;
        uint32_t mask = ((1u << chunk) - 1) << offset;
        uint32_t value = picture_bits(picture, source_bit, chunk) << offset;
        uint8_t *byte = shadow + bit / 8;
        *byte = static_cast<uint8_t>((*byte & ~mask) | value);
        bit += chunk;
        source_bit += chunk;
        count -= chunk;
    }
}

}  // namespace

extern "C" {

// The whole box spanned by the two points: a true line only when they share x or y.
TAVLO_API void lcd_draw_line(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t color) {
    uint32_t min_x = x1 < x2 ? x1 : x2;
    uint32_t max_x = x1 < x2 ? x2 : x1;
    uint32_t min_y = y1 < y2 ? y1 : y2;
    uint32_t max_y = y1 < y2 ? y2 : y1;
    fill_box(min_x, min_y, max_x - min_x + 1, max_y - min_y + 1, color);
}

TAVLO_API void lcd_fill_color(uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                              uint16_t color) {
    fill_box(x, y, width, height, color);
}

// Left, right, top and bottom edge, corners included.
TAVLO_API void lcd_draw_rect(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t color) {
    lcd_draw_line(x1, y1, x1, y2, color);
    lcd_draw_line(x2, y1, x2, y2, color);
    lcd_draw_line(x1, y1, x2, y1, color);
    lcd_draw_line(x1, y2, x2, y2, color);
}

// The panel has no rounded corners to offer; these stay for the hosts that call them.
TAVLO_API void lcd_draw_roundrect(uint16_t, uint16_t, uint16_t, uint16_t) {}

TAVLO_API void lcd_fill_roundrect(uint16_t, uint16_t, uint16_t, uint16_t) {}

// Opaque: a clear picture bit clears its pixel, and the bits a short picture lacks read
// as clear, so the rest of its box is cleared. The rows go in order, so that where a row
// wider than the screen spills past column 131, the next row overwrites what spilled, as
// the per-point loops do.
TAVLO_API void lcd_draw_icon(uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                             const uint8_t *picture, int length) {
    uint8_t *shadow = gp_lcd_shadow;
    if (!shadow || width == 0) return;
    g_shadow_writes++;
    Picture source = {picture, length > 0 ? static_cast<uint32_t>(length) : 0};
    uint32_t last = uint32_t(x) + width - 1;
    for (uint32_t r = 0; r < height; r++) {
        uint32_t row = (y + r) & kCoordinateMask;
        if (row >= kHeight) continue;
        uint64_t first_bit = uint64_t(r) * width;
        if (last > kCoordinateMask) {
            copy_row_run(shadow, row, x, kCoordinateMask, source, first_bit);
            copy_row_run(shadow, row, 0, last - (kCoordinateMask + 1), source,
                         first_bit + (kCoordinateMask + 1 - x));
        } else {
            copy_row_run(shadow, row, x, last, source, first_bit);
        }
    }
}

}  // extern "C"
