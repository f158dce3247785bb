// The canvas: bit addressing, the shadow bitmap, and its conversion into the panel's page
// layout in the framebuffer.
#include "graphics/canvas.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "device/framebuffer.h"
#include "device/log.h"
#include "tavlo.h"

uint8_t *gp_lcd_shadow = nullptr;
// Where devctrl_open_lcd put the framebuffer; kept after a close, so it is checked
// against the device layer's current mapping before every conversion.
static uint8_t *gp_lcd_panel = nullptr;

namespace {

constexpr int kWidth = TAVLO_LCD_WIDTH;
constexpr int kHeight = TAVLO_LCD_HEIGHT;
constexpr int kBytes = TAVLO_LCD_BYTES;

// Byte and bit of pixel (x, y) in a bitmap of 132-bit rows. Computed wide, so that no
// argument overflows; x is not held to the row, so x = 132 is the start of the next row.
struct BitPlace {
    int64_t byte;
    int bit;
};

BitPlace place_of(int x, int y) {
    int64_t n = static_cast<int64_t>(x) + static_cast<int64_t>(kWidth) * y;
    return {n / 8, static_cast<int>(n % 8)};
}

// Negative coordinates never address a pixel, whatever byte they would reach.
bool inside(int x, int y, BitPlace place, int length) {
    return x >= 0 && y >= 0 && place.byte < length;
}

int clamp_to_int(int64_t value) {
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace

extern "C" {

uint8_t g_is_Gtype_tavlo = 0;

int test_bit(int bit, const uint8_t *data, int length) {
    if (!data || bit < 0 || bit / 8 >= length) return 0;
    return (data[bit / 8] >> (bit % 8)) & 1;
}

void SetBitHByte(int x, int y, uint8_t *data, int length) {
    if (!data) return;
    BitPlace place = place_of(x, y);
    if (!inside(x, y, place, length)) return;
    data[place.byte] |= static_cast<uint8_t>(1u << place.bit);
}

void ClearBitHByte(int x, int y, uint8_t *data, int length) {
    if (!data) return;
    BitPlace place = place_of(x, y);
    if (!inside(x, y, place, length)) return;
    data[place.byte] &= static_cast<uint8_t>(~(1u << place.bit));
}

int GetBitHByte(int x, int y, const uint8_t *data, int length) {
    if (!data) return 0;
    BitPlace place = place_of(x, y);
    if (!inside(x, y, place, length)) {
        qm_log_err("%s failed: byte_offset = %d, size = %d", "GetBitHByte",
                   clamp_to_int(place.byte), length);
        return 0;
    }
    return (data[place.byte] >> place.bit) & 1;
}

void SetBit(int x, int y, uint8_t *data, int length) { SetBitHByte(x, y, data, length); }

void ClearBit(int x, int y, uint8_t *data, int length) { ClearBitHByte(x, y, data, length); }

int GetBit(int x, int y, const uint8_t *data, int length) {
    return GetBitHByte(x, y, data, length);
}

void SetPixel(int x, int y, uint8_t *panel, int length) {
    if (!panel || x < 0 || x >= kWidth || y < 0 || y >= kHeight) return;
    // The panel is turned by 180 degrees: page 0 holds the bottom rows, column 0 the
    // rightmost column, and bit 0 of a byte the lowest row of its page.
    int turned_x = kWidth - 1 - x;
    int turned_y = kHeight - 1 - y;
    int byte = (turned_y / 8) * kWidth + turned_x;
    if (byte < length) panel[byte] |= static_cast<uint8_t>(1u << (turned_y % 8));
}

}  // extern "C"

// The conversion. It runs after every change of the screen, so it works on whole blocks
// of 8 x 8 pixels, without a branch that depends on the picture: each block of 8 rows
// and 8 columns of the shadow bitmap becomes 8 panel bytes through a bit transpose.
// A page of 8 rows is read as 64-bit words, turned into blocks by a byte transpose, and
// each block flipped; the whole screen takes about 5,300 x86-64 instructions. The small
// helpers are inline, since a call per block would cost nearly as much as the block.
namespace {

// Little-endian loads and stores of unaligned words.
uint64_t load64(const uint8_t *p) {
    uint64_t value;
    memcpy(&value, p, sizeof value);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    value = __builtin_bswap64(value);
#endif
    return value;
}

uint32_t load32(const uint8_t *p) {
    uint32_t value;
    memcpy(&value, p, sizeof value);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    value = __builtin_bswap32(value);
#endif
    return value;
}

void store64(uint8_t *p, uint64_t value) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    value = __builtin_bswap64(value);
#endif
    memcpy(p, &value, sizeof value);
}

void store32(uint8_t *p, uint32_t value) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    value = __builtin_bswap32(value);
#endif
    memcpy(p, &value, sizeof value);
}

// One screen row in three pieces, bit i of each being a pixel: columns 0..63,
// columns 64..127, and columns 128..131 in bits 0..3.
struct Row {
    uint64_t left;
    uint64_t middle;
    uint8_t right;
};

// Rows are 16.5 bytes long: a pair of rows fills 33 bytes, the even row from bit 0 of
// the pair's first byte, the odd row from bit 4 of its byte 16.
Row even_row(const uint8_t *pair) {
    return {load64(pair), load64(pair + 8), static_cast<uint8_t>(pair[16] & 0x0F)};
}

Row odd_row(const uint8_t *pair) {
    return {(load64(pair + 16) >> 4) | (static_cast<uint64_t>(pair[24]) << 60),
            (load64(pair + 24) >> 4) | (static_cast<uint64_t>(pair[32]) << 60),
            static_cast<uint8_t>(pair[32] >> 4)};
}

// Exchanges the high half of every 2 * shift bit lane of a with the low half of the
// same lane of b.
inline void swap_lanes(uint64_t &a, uint64_t &b, int shift, uint64_t low_halves) {
    uint64_t t = ((a >> shift) ^ b) & low_halves;
    b ^= t;
    a ^= t << shift;
}

// Eight words as a matrix of bytes, word k being row k and byte i column i, transposed
// in place: afterwards byte k of word i is what byte i of word k was.
inline void transpose_bytes(uint64_t w[8]) {
    const uint64_t halves = 0x00000000FFFFFFFFull, quarters = 0x0000FFFF0000FFFFull,
                   bytes = 0x00FF00FF00FF00FFull;
    swap_lanes(w[0], w[4], 32, halves);
    swap_lanes(w[1], w[5], 32, halves);
    swap_lanes(w[2], w[6], 32, halves);
    swap_lanes(w[3], w[7], 32, halves);
    swap_lanes(w[0], w[2], 16, quarters);
    swap_lanes(w[1], w[3], 16, quarters);
    swap_lanes(w[4], w[6], 16, quarters);
    swap_lanes(w[5], w[7], 16, quarters);
    swap_lanes(w[0], w[1], 8, bytes);
    swap_lanes(w[2], w[3], 8, bytes);
    swap_lanes(w[4], w[5], 8, bytes);
    swap_lanes(w[6], w[7], 8, bytes);
}

// A block of 8 x 8 pixels, byte k holding row k and bit j column j, mirrored along its
// anti-diagonal: afterwards byte m holds column 7 - m, its bit b row 7 - b. That is the
// panel's order, which runs right to left and bottom to top.
inline uint64_t flip_anti_diagonal(uint64_t x) {
    const uint64_t k1 = 0xAA00AA00AA00AA00ull;
    const uint64_t k2 = 0xCCCC0000CCCC0000ull;
    const uint64_t k4 = 0xF0F0F0F00F0F0F0Full;
    uint64_t t = x ^ (x << 36);
    x ^= k4 & (t ^ (x >> 36));
    t = k2 & (x ^ (x << 18));
    x ^= t ^ (t >> 18);
    t = k1 & (x ^ (x << 9));
    x ^= t ^ (t >> 9);
    return x;
}

// One page of the panel: 132 bytes, the 8 screen rows from `top` down, turned by 180
// degrees. Columns 8i..8i+7 of the screen become the panel bytes 124 - 8i..131 - 8i.
void convert_page(uint8_t *page, const uint8_t *shadow, int top) {
    uint64_t left[8], middle[8], right = 0;
    for (int k = 0; k < 8; k += 2) {
        const uint8_t *pair = shadow + 33 * ((top + k) / 2);
        Row even = even_row(pair), odd = odd_row(pair);
        left[k] = even.left;
        left[k + 1] = odd.left;
        middle[k] = even.middle;
        middle[k + 1] = odd.middle;
        right |= static_cast<uint64_t>(even.right) << (8 * k);
        right |= static_cast<uint64_t>(odd.right) << (8 * (k + 1));
    }
    transpose_bytes(left);
    transpose_bytes(middle);
    for (int i = 0; i < 8; ++i) {
        store64(page + 124 - 8 * i, flip_anti_diagonal(left[i]));
        store64(page + 60 - 8 * i, flip_anti_diagonal(middle[i]));
    }
    // Columns 128..131 make half a block: flipped, they are its bytes 4..7, and they
    // belong in panel bytes 0..3.
    store32(page, static_cast<uint32_t>(flip_anti_diagonal(right) >> 32));
}

// Whether a refresh may write the panel: the framebuffer must still be mapped where
// lcd_init found it, and hold a whole panel buffer.
bool panel_mapped(void) {
    return gp_lcd_panel && gp_lcd_panel == fb_current_mapping() &&
           fb_current_length() >= static_cast<uint32_t>(kBytes);
}

uint32_t changed(uint32_t bits, uint32_t mask, BitChange change) {
    if (change == BitChange::Set) return bits | mask;
    if (change == BitChange::Clear) return bits & ~mask;
    return bits ^ mask;
}

}  // namespace

// Text draws a glyph row at a time: a word of the bitmap is read and written back where
// it lies wholly inside, and the last bytes one at a time.
void shadow_change_bits(uint32_t first, uint32_t pattern, BitChange change) {
    uint8_t *shadow = gp_lcd_shadow;
    if (!shadow) return;
    uint32_t byte = first / 8;
    uint32_t mask = (pattern & 0xFFFF) << (first % 8);
    if (byte + 4 <= static_cast<uint32_t>(kBytes)) {
        store32(shadow + byte, changed(load32(shadow + byte), mask, change));
        return;
    }
    for (; mask != 0 && byte < static_cast<uint32_t>(kBytes); byte++, mask >>= 8)
        shadow[byte] = static_cast<uint8_t>(changed(shadow[byte], mask & 0xFF, change));
}

extern "C" {

void lcd_copy_framebuffer(uint8_t *panel, const uint8_t *shadow) {
    if (!panel || !shadow) return;
    for (int page = 0; page < kHeight / 8; ++page)
        convert_page(panel + page * kWidth, shadow, kHeight - 8 - 8 * page);
}

int lcd_init(void) {
    if (devctrl_open_lcd(&gp_lcd_panel) < 0) {
        qm_log_err("Unable to mmap framebuffer\n");
        return -1;
    }
    // A framebuffer that is mapped already, by the host for instance, is not handed out
    // again: the canvas draws through the mapping that stands now.
    gp_lcd_panel = fb_current_mapping();
    g_is_Gtype_tavlo = static_cast<uint8_t>(lcdGetGtype());
    // Called again while running, the canvas keeps its bitmap and what is drawn on it.
    if (!gp_lcd_shadow) gp_lcd_shadow = static_cast<uint8_t *>(malloc(kBytes));
    return gp_lcd_shadow ? 0 : -1;
}

void lcd_denit(void) {
    free(gp_lcd_shadow);
    gp_lcd_shadow = nullptr;
}

void lcd_draw_point(uint16_t x, uint16_t y, uint16_t color) {
    if (color)
        SetBit(x, y, gp_lcd_shadow, kBytes);
    else
        ClearBit(x, y, gp_lcd_shadow, kBytes);
}

int lcd_get_point_color(uint16_t x, uint16_t y) { return GetBit(x, y, gp_lcd_shadow, kBytes); }

void lcd_devctrl_refresh(void) { devctrl_refresh_lcd_K44(); }

void lcd_refresh(void) {
    if (panel_mapped()) lcd_copy_framebuffer(gp_lcd_panel, gp_lcd_shadow);
    lcd_devctrl_refresh();
}

}  // extern "C"
