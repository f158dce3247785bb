// The exported bit functions, on which all pixel access rests: bits of any buffer by
// number or by (x, y) in rows of 132 bits, and SetPixel in the panel's page layout.
#include <limits.h>

#include "device/log.h"
#include "tavlo.h"

namespace {

constexpr int kWidth = TAVLO_LCD_WIDTH;
constexpr int kHeight = TAVLO_LCD_HEIGHT;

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
