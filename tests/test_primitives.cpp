// Lines, boxes, rectangles, pictures and the redraw region. The primitives fill whole
// byte runs; the literal per-point loops below are the oracle they must match, point
// for point, also where a box runs past the screen's edges or past 65535.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "sim/devices/devsim.h"
#include "support/shadow.h"
#include "tavlo.h"

using shadow::Bits;
using shadow::Canvas;

namespace {

// ---- the per-point algorithms, on a copy --------------------------------------------

void oracle_line(Bits &bits, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t colour) {
    uint32_t x_lo = x1 < x2 ? x1 : x2, x_hi = x1 < x2 ? x2 : x1;
    uint32_t y_lo = y1 < y2 ? y1 : y2, y_hi = y1 < y2 ? y2 : y1;
    for (uint32_t x = x_lo; x <= x_hi; x++)
        for (uint32_t y = y_lo; y <= y_hi; y++) shadow::draw_point(bits, x, y, colour);
}

void oracle_fill(Bits &bits, uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                 uint16_t colour) {
    int32_t last_column = int32_t(x) + width - 1;
    int32_t last_row = int32_t(y) + height - 1;
    if (last_column < 0 || last_row < 0) return;
    for (int32_t column = x; column <= last_column; column++)
        for (int32_t row = y; row <= last_row; row++)
            shadow::draw_point(bits, uint32_t(column), uint32_t(row), colour);
}

void oracle_rect(Bits &bits, uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint16_t colour) {
    oracle_line(bits, x1, y1, x1, y2, colour);
    oracle_line(bits, x2, y1, x2, y2, colour);
    oracle_line(bits, x1, y1, x2, y1, colour);
    oracle_line(bits, x1, y2, x2, y2, colour);
}

bool picture_bit(const uint8_t *picture, int length, uint32_t n) {
    return picture && n / 8 < uint32_t(length) && ((picture[n / 8] >> (n % 8)) & 1);
}

void oracle_icon(Bits &bits, uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                 const uint8_t *picture, int length) {
    for (uint32_t r = 0; r < height; r++)
        for (uint32_t c = 0; c < width; c++)
            shadow::draw_point(bits, x + c, y + r, picture_bit(picture, length, r * width + c));
}

struct Box {
    uint16_t x, y, width, height;
};

// Boxes on the screen, across its edges (columns past 131 spill into the next rows),
// and running past 65535, where the 16-bit coordinates start again at 0. Small enough
// for the oracle's per-point loops.
std::vector<Box> boxes(std::mt19937 &rng, int count) {
    std::vector<Box> list;
    auto pick = [&](int lo, int hi) { return uint16_t(lo + int(rng() % uint32_t(hi - lo + 1))); };
    for (int i = 0; i < count; i++) {
        switch (i % 6) {
        case 0:  // on the screen
            list.push_back({pick(0, 131), pick(0, 63), pick(0, 40), pick(0, 20)});
            break;
        case 1:  // across the right and bottom edges
            list.push_back({pick(90, 300), pick(40, 80), pick(0, 300), pick(0, 40)});
            break;
        case 2:  // long rows that wrap into the following rows
            list.push_back({pick(0, 131), pick(0, 63), pick(100, 3000), pick(1, 3)});
            break;
        case 3:  // past 65535 in x or in y
            list.push_back({pick(65400, 65535), pick(0, 63), pick(1, 400), pick(1, 10)});
            list.push_back({pick(0, 131), pick(65500, 65535), pick(1, 20), pick(1, 120)});
            break;
        case 4:  // bands at least a screen wide, whose rows are one run of bits
            list.push_back({pick(0, 200), pick(0, 70), pick(132, 400), pick(1, 70)});
            break;
        default:  // a corner of the 16-bit space wrapping in both
            list.push_back({pick(65530, 65535), pick(65530, 65535), pick(1, 300), pick(1, 80)});
            break;
        }
    }
    return list;
}

// lcd_fill_color over random bits against the per-point fill of the same bits.
testing::AssertionResult fill_as_oracle(std::mt19937 &rng, const Box &box, uint16_t colour) {
    Bits before = shadow::random_bits(rng);
    shadow::write(before);
    lcd_fill_color(box.x, box.y, box.width, box.height, colour);
    Bits want = before;
    oracle_fill(want, box.x, box.y, box.width, box.height, colour);
    Bits got = shadow::read();
    if (got == want) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "box " << box.x << ", " << box.y << ", " << box.width << " x " << box.height
           << " colour " << colour << ": " << shadow::differences(want, got);
}

}  // namespace

// ---- lcd_draw_line ----------------------------------------------------------------

TEST_F(Canvas, LineBetweenTwoPointsOfOneRowInEitherOrder) {
    for (auto ends : {std::vector<uint16_t>{10, 5, 20, 5}, std::vector<uint16_t>{20, 5, 10, 5}}) {
        shadow::write(Bits{});
        lcd_draw_line(ends[0], ends[1], ends[2], ends[3], 1);
        Bits bits = shadow::read();
        EXPECT_EQ(shadow::ink_count(bits), 11);
        for (int x = 10; x <= 20; x++) EXPECT_TRUE(shadow::at(bits, x, 5)) << x;
    }
}

TEST_F(Canvas, LineBetweenPointsSharingNeitherCoordinateFillsTheirBox) {
    lcd_draw_line(0, 0, 3, 2, 1);
    Bits bits = shadow::read();
    EXPECT_EQ(shadow::ink_count(bits), 12);
    for (int x = 0; x <= 3; x++)
        for (int y = 0; y <= 2; y++) EXPECT_TRUE(shadow::at(bits, x, y)) << x << ", " << y;
}

TEST_F(Canvas, LinesMatchThePerPointAlgorithm) {
    struct Case {
        uint16_t x1, y1, x2, y2, colour;
    };
    const Case cases[] = {
        {7, 7, 7, 7, 1},              // one point
        {40, 60, 40, 3, 1},           // vertical, bottom to top
        {120, 10, 150, 10, 1},        // past the right edge: columns 132.. are row 11
        {0, 63, 131, 70, 1},          // the last row and the rows below the bitmap
        {50, 20, 30, 40, 0},          // background clears
        {65535, 0, 65535, 65535, 1},  // the largest coordinates: nothing lands
        {0, 0, 65535, 0, 1},          // one row of 65536 columns covers the whole bitmap
    };
    std::mt19937 rng(1);
    for (const Case &c : cases) {
        Bits before = shadow::random_bits(rng);
        shadow::write(before);
        lcd_draw_line(c.x1, c.y1, c.x2, c.y2, c.colour);
        Bits want = before;
        oracle_line(want, c.x1, c.y1, c.x2, c.y2, c.colour);
        Bits got = shadow::read();
        EXPECT_EQ(got, want) << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2 << ": "
                             << shadow::differences(want, got);
    }
}

// ---- lcd_fill_color -----------------------------------------------------------------

TEST_F(Canvas, FillWithNoWidthOrHeightChangesNothing) {
    shadow::write(shadow::all_ink());
    lcd_fill_color(5, 5, 0, 10, 0);
    lcd_fill_color(0, 0, 0, 0, 0);
    lcd_fill_color(5, 5, 10, 0, 0);
    EXPECT_EQ(shadow::read(), shadow::all_ink());
}

TEST_F(Canvas, FillOfTheWholeScreen) {
    lcd_fill_color(0, 0, 132, 64, 1);
    EXPECT_EQ(shadow::read(), shadow::all_ink());
    lcd_fill_color(0, 0, 132, 64, 0);
    EXPECT_EQ(shadow::read(), Bits{});
}

TEST_F(Canvas, FillMatchesThePerPointAlgorithmOnManyBoxes) {
    std::mt19937 rng(2);
    for (const Box &box : boxes(rng, 400)) {
        uint16_t colour = uint16_t(rng() % 3);  // 2 is ink too: any non-zero colour
        ASSERT_TRUE(fill_as_oracle(rng, box, colour));
    }
}

// Boxes about a screen wide over several rows, and boxes that reach the last bit of the
// bitmap, the end of row 63, and go past it: a box exactly a screen wide is one run of
// bits, one a column narrower is not, and nothing is written past the bitmap.
TEST_F(Canvas, FillOfBoxesNearAScreenWideAndAtTheLastRow) {
    const Box cases[] = {{0, 3, 131, 5},   {1, 3, 131, 5},   {0, 3, 130, 4},   {1, 3, 132, 4},
                         {0, 58, 131, 6},  {1, 60, 131, 10}, {100, 63, 40, 1}, {131, 63, 1, 1},
                         {120, 62, 30, 9}, {0, 63, 133, 1},  {5, 60, 20, 10}};
    std::mt19937 rng(5);
    for (const Box &box : cases)
        for (uint16_t colour : {0, 1}) ASSERT_TRUE(fill_as_oracle(rng, box, colour));
}

// Boxes whose per-point loops would take billions of steps end at once, with what those
// loops would leave: every 16-bit column and row is covered, so every pixel is.
TEST_F(Canvas, FillOfBoxesFarOutsideTheScreenEndsAtOnce) {
    lcd_fill_color(65535, 65535, 65535, 65535, 1);
    EXPECT_EQ(shadow::read(), shadow::all_ink());
    // 65535 columns from 100 wrap round to end at 98: column 99 is missed, and of its
    // pixels only (99, 0) cannot be reached from another row either.
    lcd_fill_color(100, 100, 65535, 65535, 0);
    Bits only_99{};
    shadow::put(only_99, 99, true);
    EXPECT_EQ(shadow::read(), only_99);
    shadow::write(Bits{});
    lcd_fill_color(200, 64, 65535, 65472, 1);  // rows 64 .. 65535 only: nothing lands
    EXPECT_EQ(shadow::read(), Bits{});
}

// ---- lcd_draw_rect ------------------------------------------------------------------

TEST_F(Canvas, RectangleAroundTheScreenSetsItsBorderOnly) {
    lcd_draw_rect(0, 0, 131, 63, 1);
    Bits bits = shadow::read();
    EXPECT_EQ(shadow::ink_count(bits), 388);
    for (int x = 0; x < 132; x++)
        EXPECT_TRUE(shadow::at(bits, x, 0) && shadow::at(bits, x, 63)) << x;
    for (int y = 0; y < 64; y++)
        EXPECT_TRUE(shadow::at(bits, 0, y) && shadow::at(bits, 131, y)) << y;
}

TEST_F(Canvas, RectangleIsTheSameFromAnyTwoOppositeCorners) {
    lcd_draw_rect(10, 5, 40, 30, 1);
    const Bits outline = shadow::read();
    const uint16_t corners[][4] = {{40, 30, 10, 5}, {10, 30, 40, 5}, {40, 5, 10, 30}};
    for (const auto &c : corners) {
        shadow::write(Bits{});
        lcd_draw_rect(c[0], c[1], c[2], c[3], 1);
        EXPECT_EQ(shadow::read(), outline) << c[0] << "," << c[1] << " - " << c[2] << "," << c[3];
    }
}

TEST_F(Canvas, RectanglesMatchThePerPointAlgorithm) {
    const uint16_t cases[][5] = {
        {20, 10, 20, 50, 1},    // equal x: one vertical line
        {5, 30, 100, 30, 1},    // equal y: one horizontal line
        {100, 40, 140, 70, 1},  // past the right and bottom edges
        {3, 3, 60, 20, 0},      // background
    };
    std::mt19937 rng(3);
    for (const auto &c : cases) {
        Bits before = shadow::random_bits(rng);
        shadow::write(before);
        lcd_draw_rect(c[0], c[1], c[2], c[3], c[4]);
        Bits want = before;
        oracle_rect(want, c[0], c[1], c[2], c[3], c[4]);
        EXPECT_EQ(shadow::read(), want) << c[0] << "," << c[1] << " - " << c[2] << "," << c[3];
    }
}

TEST_F(Canvas, RoundedRectanglesDrawNothing) {
    std::mt19937 rng(4);
    const Bits before = shadow::random_bits(rng);
    shadow::write(before);
    lcd_draw_roundrect(0, 0, 131, 63);
    lcd_fill_roundrect(0, 0, 131, 63);
    lcd_fill_roundrect(10, 10, 20, 20);
    EXPECT_EQ(shadow::read(), before);
}

// ---- lcd_draw_icon ------------------------------------------------------------------

TEST_F(Canvas, FullScreenPictureIsCopiedBitForBit) {
    std::mt19937 rng(5);
    const Bits picture = shadow::random_bits(rng);
    lcd_draw_icon(0, 0, 132, 64, picture.data(), TAVLO_LCD_BYTES);
    EXPECT_EQ(shadow::read(), picture);
}

TEST_F(Canvas, ShortPictureClearsTheRestOfItsBox) {
    shadow::write(shadow::all_ink());
    std::mt19937 rng(6);
    const Bits picture = shadow::random_bits(rng);
    lcd_draw_icon(0, 0, 132, 64, picture.data(), TAVLO_LCD_BYTES / 2);
    Bits want{};
    for (int n = 0; n < shadow::kBits / 2; n++) shadow::put(want, n, shadow::get(picture, n));
    EXPECT_EQ(shadow::read(), want);

    // No picture at all, or a length below 0: a cleared box.
    Bits cleared = shadow::all_ink();
    oracle_fill(cleared, 10, 10, 20, 5, 0);
    for (int length : {100, -5}) {
        shadow::write(shadow::all_ink());
        lcd_draw_icon(10, 10, 20, 5, length < 0 ? picture.data() : nullptr, length);
        EXPECT_EQ(shadow::read(), cleared) << "length " << length;
    }
}

TEST_F(Canvas, PictureRowsAreNotPaddedToBytes) {
    // 10 pixels wide: row 1 starts at bit 10, in the middle of the second byte.
    const uint8_t picture[3] = {0x01, 0x04, 0x00};  // bits 0 and 10
    lcd_draw_icon(50, 20, 10, 2, picture, sizeof picture);
    Bits bits = shadow::read();
    EXPECT_TRUE(shadow::at(bits, 50, 20));
    EXPECT_TRUE(shadow::at(bits, 50, 21));
    EXPECT_EQ(shadow::ink_count(bits), 2);
}

// Later rows overwrite what earlier rows spilled past column 131, as the per-point
// order does.
TEST_F(Canvas, PicturesMatchThePerPointAlgorithm) {
    std::mt19937 rng(7);
    std::vector<Box> cases = {
        {0, 0, 140, 10},    // rows wider than the screen overlap the next row
        {120, 50, 30, 20},  // across the right and bottom edges
        {65530, 3, 20, 4},  // past 65535 in x
        {7, 65534, 9, 6},   // past 65535 in y
        {0, 0, 300, 40},    // far wider than the screen
        {100, 63, 40, 1},   // the last row, past its end
        {120, 60, 20, 9},   // the last rows, past the bitmap's end
    };
    for (const Box &box : boxes(rng, 200)) cases.push_back(box);
    for (size_t i = 0; i < cases.size(); i++) {
        const Box &box = cases[i];
        // Whole pictures, short ones, and now and then none at all.
        size_t whole = size_t(box.width) * box.height / 8 + 1;
        std::vector<uint8_t> bytes(i % 3 == 2 ? whole / 2 : whole);
        for (uint8_t &byte : bytes) byte = uint8_t(rng());
        const uint8_t *picture = i % 7 == 6 ? nullptr : bytes.data();
        Bits before = shadow::random_bits(rng);
        shadow::write(before);
        lcd_draw_icon(box.x, box.y, box.width, box.height, picture, int(bytes.size()));
        Bits want = before;
        oracle_icon(want, box.x, box.y, box.width, box.height, picture, int(bytes.size()));
        Bits got = shadow::read();
        ASSERT_EQ(got, want) << box.x << ", " << box.y << ", " << box.width << " x " << box.height
                             << ": " << shadow::differences(want, got);
    }
}

// ---- before the canvas is started --------------------------------------------------

TEST(Primitives, DoNothingBeforeTheCanvasIsStarted) {
    const uint8_t picture[TAVLO_LCD_BYTES] = {0xFF};
    lcd_draw_line(0, 0, 131, 63, 1);
    lcd_fill_color(0, 0, 132, 64, 1);
    lcd_draw_rect(0, 0, 131, 63, 1);
    lcd_draw_icon(0, 0, 132, 64, picture, sizeof picture);
    lcd_refresh();
    EXPECT_EQ(devsim::glass().ink_count(), 0);
}

// ---- the redraw region --------------------------------------------------------------

TEST(RedrawRegion, StartsAsTheWholeScreenAndEachReadResetsItToTheOrigin) {
    struct Step {
        bool read;  // false: lcd_set_redraw with the box; true: lcd_get_redraw
        uint16_t box[4];
    };
    const Step steps[] = {
        {false, {30, 20, 10, 200}},                          // x1 > x2: rejected, the region stays
        {true, {0, 0, 131, 63}},                             // as loaded
        {true, {0, 0, 0, 0}},                                // read at once: reset to (0, 0)-(0, 0)
        {false, {10, 20, 30, 40}},  {true, {0, 0, 30, 40}},  // the minima stay 0
        {false, {10, 20, 30, 40}},  {false, {1, 2, 3, 4}},   // a smaller box widens nothing
        {false, {30, 40, 20, 50}},                           // x1 > x2: rejected
        {false, {30, 50, 40, 45}},                           // y1 > y2: rejected
        {true, {0, 0, 30, 40}},     {false, {5, 6, 500, 600}},  // not limited to the screen
        {false, {7, 7, 7, 7}},      {true, {0, 0, 500, 600}},
    };
    for (const Step &step : steps) {
        if (!step.read) {
            lcd_set_redraw(step.box[0], step.box[1], step.box[2], step.box[3]);
            continue;
        }
        uint16_t box[4] = {1, 1, 1, 1};
        lcd_get_redraw(&box[0], &box[1], &box[2], &box[3]);
        EXPECT_EQ(std::vector<uint16_t>(box, box + 4),
                  std::vector<uint16_t>(step.box, step.box + 4));
    }
}

TEST(RedrawRegion, ReadWithANullPointerDoesNothing) {
    uint16_t a = 7, b = 7, c = 7;
    lcd_get_redraw(&a, &b, &c, nullptr);
    EXPECT_EQ(a, 7);
    uint16_t box[4];
    lcd_get_redraw(&box[0], &box[1], &box[2], &box[3]);
    EXPECT_EQ(box[2], 131);  // the region was neither reported nor reset
    EXPECT_EQ(box[3], 63);
}
