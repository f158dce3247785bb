// The panel conversion: the shadow bitmap turned into the panel controller's page
// layout, turned by 180 degrees.
//
// It runs after every change of the screen, so it works on whole blocks of 8 x 8 pixels,
// without a branch that depends on the picture: each block of 8 rows and 8 columns of
// the shadow bitmap becomes 8 panel bytes through a bit transpose. A page of 8 rows is
// read as 64-bit words, turned into blocks by a byte transpose, and each block flipped
// (docs/performance.md has what it costs). The small helpers are inline, since a call
// per block would cost nearly as much as the block.
#include "graphics/canvas.h"
#include "graphics/words.h"
#include "tavlo.h"

namespace {

constexpr int kWidth = TAVLO_LCD_WIDTH;
constexpr int kHeight = TAVLO_LCD_HEIGHT;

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

}  // namespace

void convert_panel_page(uint8_t *panel, const uint8_t *shadow, int page) {
    convert_page(panel + page * kWidth, shadow, kHeight - 8 - 8 * page);
}

extern "C" {

void lcd_copy_framebuffer(uint8_t *panel, const uint8_t *shadow) {
    if (!panel || !shadow) return;
    for (int page = 0; page < kHeight / 8; ++page) convert_panel_page(panel, shadow, page);
}

}  // extern "C"
