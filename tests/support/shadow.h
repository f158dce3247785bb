// The shadow bitmap as the tests see it, read and written point by point through the
// library's own pixel access (lcd_get_point_color, lcd_draw_point), and a copy of it on
// which the tests run the literal per-point algorithms as their oracle.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>

#include "tavlo.h"

namespace shadow {

constexpr int kWidth = TAVLO_LCD_WIDTH;
constexpr int kHeight = TAVLO_LCD_HEIGHT;
constexpr int kBits = TAVLO_LCD_BYTES * 8;

// Pixel (x, y) at bit x + 132 y, least significant bit first, like the shadow bitmap.
using Bits = std::array<uint8_t, TAVLO_LCD_BYTES>;

inline bool get(const Bits &bits, int n) { return (bits[n / 8] >> (n % 8)) & 1; }
inline bool at(const Bits &bits, int x, int y) { return get(bits, x + kWidth * y); }

inline void put(Bits &bits, int n, bool ink) {
    if (ink)
        bits[n / 8] = static_cast<uint8_t>(bits[n / 8] | (1 << (n % 8)));
    else
        bits[n / 8] = static_cast<uint8_t>(bits[n / 8] & ~(1 << (n % 8)));
}

// What lcd_draw_point does: 16 bits of each argument, a point past the bitmap dropped.
inline void draw_point(Bits &bits, uint32_t x, uint32_t y, uint32_t colour) {
    uint32_t n = (x & 0xFFFF) + kWidth * (y & 0xFFFF);
    if (n < static_cast<uint32_t>(kBits)) put(bits, static_cast<int>(n), (colour & 0xFFFF) != 0);
}

inline Bits read() {
    Bits bits{};
    for (int n = 0; n < kBits; n++) put(bits, n, lcd_get_point_color(n % kWidth, n / kWidth) != 0);
    return bits;
}

inline void write(const Bits &bits) {
    for (int n = 0; n < kBits; n++) lcd_draw_point(n % kWidth, n / kWidth, get(bits, n));
}

inline Bits random_bits(std::mt19937 &rng) {
    Bits bits{};
    for (uint8_t &byte : bits) byte = static_cast<uint8_t>(rng());
    return bits;
}

inline Bits all_ink() {
    Bits bits;
    bits.fill(0xFF);
    return bits;
}

inline int ink_count(const Bits &bits) {
    int count = 0;
    for (int n = 0; n < kBits; n++) count += get(bits, n);
    return count;
}

// The differing pixels as "(x, y)" pairs, at most a few, for a readable failure.
inline std::string differences(const Bits &want, const Bits &got) {
    std::string text;
    int shown = 0;
    for (int n = 0; n < kBits && shown < 8; n++)
        if (get(want, n) != get(got, n)) {
            text += "(" + std::to_string(n % kWidth) + ", " + std::to_string(n / kWidth) +
                    ") want " + std::to_string(get(want, n)) + "; ";
            shown++;
        }
    return text;
}

// A started canvas (lcd_init on the simulated framebuffer) with every pixel clear.
class Canvas : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(lcd_init(), 0);
        write(Bits{});
    }
};

}  // namespace shadow
