// Text in a box: alignment, clipping, the cursor bar, the inverted glyph and the
// scrolling of lcd_show_text, checked on the shadow bitmap.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "support/per_point.h"
#include "support/shadow.h"
#include "support/testlog.h"
#include "tavlo.h"

using shadow::Bits;
using shadow::Canvas;

namespace {

TextAttr attr_with(uint8_t align, uint8_t cursor_index = 255, uint8_t cursor_visible = 0,
                   uint8_t invert_last = 0) {
    TextAttr attr = {};
    attr.align = align;
    attr.cursor_index = cursor_index;
    attr.cursor_visible = cursor_visible;
    attr.invert_last = invert_last;
    return attr;
}

struct Box {
    uint16_t x, y, width, height;
};

// What lcd_draw_text leaves on a cleared canvas.
Bits drawn(TextAttr attr, Box box, const char *text, uint8_t size = 12, uint16_t colour = 1) {
    shadow::write(Bits{});
    lcd_draw_text(&attr, box.x, box.y, box.width, box.height, text, size, colour);
    return shadow::read();
}

// The same for lcd_show_text, which may also change the block.
Bits shown(TextAttr *attr, Box box, const char *text) {
    shadow::write(Bits{});
    lcd_show_text(attr, box.x, box.y, box.width, box.height, text, 12, 1);
    return shadow::read();
}

// Leftmost and rightmost columns with ink, -1 when there is none.
int first_column(const Bits &bits) {
    for (int x = 0; x < shadow::kWidth; x++)
        for (int y = 0; y < shadow::kHeight; y++)
            if (shadow::at(bits, x, y)) return x;
    return -1;
}

int last_column(const Bits &bits) {
    for (int x = shadow::kWidth - 1; x >= 0; x--)
        for (int y = 0; y < shadow::kHeight; y++)
            if (shadow::at(bits, x, y)) return x;
    return -1;
}

int last_row(const Bits &bits) {
    for (int n = shadow::kBits - 1; n >= 0; n--)
        if (shadow::get(bits, n)) return n / shadow::kWidth;
    return -1;
}

Bits shifted_right(const Bits &bits, int by) {
    Bits out{};
    for (int y = 0; y < shadow::kHeight; y++)
        for (int x = 0; x + by < shadow::kWidth; x++)
            if (shadow::at(bits, x, y)) shadow::put(out, x + by + shadow::kWidth * y, true);
    return out;
}

// Column x from row top to row bottom, inclusive, set in bits.
Bits with_bar(Bits bits, int x, int top, int bottom) {
    for (int y = top; y <= bottom; y++) shadow::put(bits, x + shadow::kWidth * y, true);
    return bits;
}

Bits inverted(Bits bits, int left, int right, int top, int bottom) {
    for (int x = left; x <= right; x++)
        for (int y = top; y <= bottom; y++)
            shadow::put(bits, x + shadow::kWidth * y, !shadow::at(bits, x, y));
    return bits;
}

// A copy of text on the heap with no byte after its NUL, so that a sanitizer sees any
// read past the end.
std::unique_ptr<char[]> exact_copy(const char *text) {
    size_t size = std::strlen(text) + 1;
    std::unique_ptr<char[]> copy(new char[size]);
    std::memcpy(copy.get(), text, size);
    return copy;
}

const Box kBox = {10, 20, 60, 12};

}  // namespace

// ---- alignment and clipping -----------------------------------------------------------

TEST_F(Canvas, EmptyTextCentredPutsTheCursorInTheMiddle) {
    // Text width 0, so g = 45 and the bar stands at x + 46.
    Bits bits = drawn(attr_with(TAVLO_ALIGN_CENTRE, 0, 1), {10, 20, 90, 12}, "");
    EXPECT_EQ(bits, with_bar(Bits{}, 56, 20, 31));
}

TEST_F(Canvas, AlignmentOfTextNarrowerThanTheBox) {
    // "AB" is 12 pixels wide in a box of 60: g is 1 (left), 24 (centred) or 48 (right),
    // and the first glyph column is x + g + 1.
    const Bits left = drawn(attr_with(TAVLO_ALIGN_LEFT), kBox, "AB");
    EXPECT_EQ(first_column(left), kBox.x + 2);
    EXPECT_EQ(last_column(left), kBox.x + 12);  // column 4 of "B"
    const struct {
        uint8_t align;
        int g;
    } cases[] = {{TAVLO_ALIGN_CENTRE, 24}, {TAVLO_ALIGN_RIGHT, 48}, {3, 1}, {255, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(drawn(attr_with(c.align), kBox, "AB"), shifted_right(left, c.g - 1))
            << "align " << int(c.align);
    EXPECT_EQ(last_column(drawn(attr_with(TAVLO_ALIGN_RIGHT), kBox, "AB")), kBox.x + 59);
}

TEST_F(Canvas, TextAtLeastAsWideAsTheBoxIsDrawnFromTheLeft) {
    const struct {
        uint16_t width;
        uint8_t align;
        int first;  // the first glyph column, relative to x
    } cases[] = {
        {12, TAVLO_ALIGN_CENTRE, 2}, {12, TAVLO_ALIGN_RIGHT, 2},  // as wide as the box
        {13, TAVLO_ALIGN_RIGHT, 2},                               // one wider: g = 1 either way
        {14, TAVLO_ALIGN_RIGHT, 3},                               // g = 2
        {5, TAVLO_ALIGN_CENTRE, 2},  {5, TAVLO_ALIGN_RIGHT, 2},   // wider than the box
    };
    for (const auto &c : cases) {
        Bits bits = drawn(attr_with(c.align), {30, 10, c.width, 12}, "AB");
        EXPECT_EQ(first_column(bits), 30 + c.first) << c.width << " align " << int(c.align);
    }
}

TEST_F(Canvas, ColumnsUpToAndIncludingXPlusWidthAreDrawn) {
    // "H" has ink in its columns 0 and 4; the fourth "H" starts at x + 20.
    for (uint8_t align : {TAVLO_ALIGN_LEFT, TAVLO_ALIGN_CENTRE, TAVLO_ALIGN_RIGHT}) {
        Bits bits = drawn(attr_with(align), {0, 0, 20, 12}, "HHHHH");
        EXPECT_EQ(last_column(bits), 20) << "align " << int(align);
        for (int y = 2; y <= 8; y++) EXPECT_TRUE(shadow::at(bits, 20, y)) << y;
    }
}

TEST_F(Canvas, BoxHeightLimitsTheRowsToHeightPlusTwo) {
    // "j" reaches from row 2 to row 10: a box of height h draws rows 0 to h + 1.
    const struct {
        uint16_t height;
        int last;  // the last row with ink, -1 for none
    } cases[] = {{0, -1}, {1, 2}, {5, 6}, {8, 9}, {9, 10}, {10, 10}, {40, 10}};
    for (const auto &c : cases) {
        Bits bits = drawn(attr_with(0), {5, 0, 60, c.height}, "j|j");
        EXPECT_EQ(last_row(bits), c.last) << "height " << c.height;
    }
}

TEST_F(Canvas, OnlyBit0OfTheColourCounts) {
    const Bits ink_of_h = drawn(attr_with(0, 0, 1), kBox, "H", 12, 1);
    for (uint16_t colour : {0, 2, 0xFFFE}) {
        shadow::write(shadow::all_ink());
        TextAttr attr = attr_with(0, 0, 1);
        lcd_draw_text(&attr, kBox.x, kBox.y, kBox.width, kBox.height, "H", 12, colour);
        Bits want = shadow::all_ink();
        for (int n = 0; n < shadow::kBits; n++)
            if (shadow::get(ink_of_h, n)) shadow::put(want, n, false);
        EXPECT_EQ(shadow::read(), want) << "colour " << colour;
    }
    EXPECT_EQ(drawn(attr_with(0, 0, 1), kBox, "H", 12, 3), ink_of_h);
}

// ---- cursor and inversion ---------------------------------------------------------------

TEST_F(Canvas, CursorBarStandsOnTheFirstColumnOfTheCharacterAtTheCursor) {
    const Bits plain = drawn(attr_with(0), kBox, "abc");
    const struct {
        uint8_t align, index, visible;
        int bar;  // column relative to x; 0: no bar
    } cases[] = {
        {0, 0, 1, 2},    // in front of "a"
        {0, 1, 1, 7},    // in front of "b"
        {0, 3, 1, 17},   // after the last character
        {0, 9, 1, 2},    // past the end: as at index 0
        {0, 255, 1, 0},  // no cursor
        {0, 1, 0, 0},    // not visible
    };
    for (const auto &c : cases) {
        Bits want =
            c.bar ? with_bar(plain, kBox.x + c.bar, kBox.y, kBox.y + kBox.height - 1) : plain;
        EXPECT_EQ(drawn(attr_with(c.align, c.index, c.visible), kBox, "abc"), want)
            << "index " << int(c.index);
    }
    // Centred in 90: g = (90 - 15) / 2 = 37.
    Bits centred = drawn(attr_with(TAVLO_ALIGN_CENTRE, 0, 1), {10, 20, 90, 12}, "abc");
    EXPECT_TRUE(shadow::at(centred, 10 + 38, 20) && shadow::at(centred, 10 + 38, 31));
}

TEST_F(Canvas, InvertedGlyphIsTheOneInFrontOfTheCursor) {
    // On whatever the canvas holds: the text's ink is added, then the columns of "c"
    // (x + 12 to x + 16) are inverted in rows y + 1 to y + 10.
    const Bits ink = drawn(attr_with(0), kBox, "abc");
    std::mt19937 rng(9);
    const Bits background = shadow::random_bits(rng);
    shadow::write(background);
    TextAttr attr = attr_with(0, 3, 0, 1);
    lcd_draw_text(&attr, kBox.x, kBox.y, kBox.width, kBox.height, "abc", 12, 1);
    Bits want = background;
    for (int n = 0; n < shadow::kBits; n++)
        if (shadow::get(ink, n)) shadow::put(want, n, true);
    want = inverted(want, kBox.x + 12, kBox.x + 16, kBox.y + 1, kBox.y + 10);
    EXPECT_EQ(shadow::read(), want);
}

TEST_F(Canvas, InversionCoversRowsOneToSizeMinusTwo) {
    const Bits plain = drawn(attr_with(0), kBox, "abc");
    const struct {
        uint8_t index, size;
        int bottom;  // last inverted row relative to y; 0: nothing inverted
    } cases[] = {
        {3, 12, 10}, {1, 12, 10}, {3, 8, 6},
        {3, 3, 1},   {3, 2, 0},   {0, 12, 0},  // nothing in front of the cursor
        {7, 12, 0},                            // past the end
    };
    for (const auto &c : cases) {
        int right = kBox.x + 1 + 5 * c.index;  // the last column of the glyph in front
        Bits want =
            c.bottom ? inverted(plain, right - 4, right, kBox.y + 1, kBox.y + c.bottom) : plain;
        EXPECT_EQ(drawn(attr_with(0, c.index, 0, 1), kBox, "abc", c.size), want)
            << "index " << int(c.index) << " size " << int(c.size);
    }
}

TEST_F(Canvas, InvertingTwiceRestoresThePixels) {
    const Bits plain = drawn(attr_with(0), kBox, "abc");
    TextAttr attr = attr_with(0, 3, 0, 1);
    lcd_draw_text(&attr, kBox.x, kBox.y, kBox.width, kBox.height, "abc", 12, 1);
    ASSERT_NE(shadow::read(), plain);
    // Code 127 is a blank glyph as wide as "c": the second pass adds no ink and inverts
    // the same columns back.
    lcd_draw_text(&attr, kBox.x, kBox.y, kBox.width, kBox.height, "ab\x7f", 12, 1);
    EXPECT_EQ(shadow::read(), plain);
}

// ---- scrolling --------------------------------------------------------------------------

TEST_F(Canvas, ShowTextScrollsSoThatTheCursorStaysInTheBox) {
    // Twenty characters of width 5 in 90 pixels, the cursor at the end: the NUL counts 7,
    // the sum reaches 92 at index 3, so four characters scroll out.
    const std::string twenty(20, 'a');
    TextAttr attr = attr_with(0, 20, 1);
    Bits bits = shown(&attr, {10, 20, 90, 12}, twenty.c_str());
    EXPECT_EQ(attr.cursor_index, 16);
    const std::string sixteen(16, 'a');
    EXPECT_EQ(bits, drawn(attr_with(0, 16, 1), {10, 20, 90, 12}, sixteen.c_str()));
    EXPECT_EQ(first_column(bits), 10 + 2);
    EXPECT_EQ(last_column(bits), 10 + 82);  // the bar
    EXPECT_TRUE(shadow::at(bits, 10 + 82, 20) && shadow::at(bits, 10 + 82, 31));
}

TEST_F(Canvas, ShowTextDropsCharactersWhenTheSumReachesTheWidth) {
    const struct {
        const char *text;
        uint8_t index;
        uint16_t width;
        int dropped;
    } cases[] = {
        {"aaaa", 1, 10, 1},  // 5 + 5 reaches 10 at index 0
        {"aaaa", 1, 11, 0},  // stays below: nothing dropped
        {"aaaa", 4, 17, 3},  // 7 + 5 + 5 reaches 17 at index 2
        {"aaaa", 4, 18, 2},
        {"aaaa", 4, 28, 0},  // 27 at index 0
        // The character at the cursor alone fills the box: those in front of it go, it
        // stays, and the bar stands in front of it.
        {"aaaa", 0, 5, 0},
        {"aaaa", 2, 5, 2},
        {"aama", 2, 8, 2},  // "m" is 8 wide
        {"aama", 2, 9, 2},  // 8 + 5 reaches 9 at index 1, where the cursor is not
        {"aaaa", 4, 7, 4},  // at the end, the 7-pixel allowance fills the box
        {"aaaa", 4, 1, 4},
    };
    for (const auto &c : cases) {
        TextAttr attr = attr_with(0, c.index, 1);
        Bits bits = shown(&attr, {0, 0, c.width, 12}, c.text);
        uint8_t index = uint8_t(c.index - c.dropped);
        EXPECT_EQ(attr.cursor_index, index) << c.text << " " << int(c.index) << " " << c.width;
        EXPECT_TRUE(shadow::at(bits, 2 + 5 * index, 0))
            << "no bar: " << c.text << " " << int(c.index) << " " << c.width;
        EXPECT_EQ(bits, drawn(attr_with(0, index, 1), {0, 0, c.width, 12}, c.text + c.dropped))
            << c.text << " " << int(c.index) << " " << c.width;
    }
}

TEST_F(Canvas, ShowTextWithoutCursorDrawsTheWholeText) {
    const std::string long_text(40, 'm');
    TextAttr attr = attr_with(0, 255, 1);
    Bits bits = shown(&attr, {0, 0, 30, 12}, long_text.c_str());
    EXPECT_EQ(attr.cursor_index, 255);
    EXPECT_EQ(bits, drawn(attr_with(0, 255, 1), {0, 0, 30, 12}, long_text.c_str()));
}

TEST_F(Canvas, ShowTextReadsNothingPastTheEndOfTheText) {
    // A cursor past the end is taken as the end.
    auto abc = exact_copy("abc");
    TextAttr attr = attr_with(0, 10, 1);
    Bits bits = shown(&attr, kBox, abc.get());
    EXPECT_EQ(attr.cursor_index, 3);
    EXPECT_EQ(bits, drawn(attr_with(0, 3, 1), kBox, "abc"));

    // A box narrower than the 7-pixel allowance at the end drops every character but
    // keeps the cursor, at the end of what is left: the bar alone is drawn.
    attr = attr_with(0, 3, 1);
    EXPECT_EQ(shown(&attr, {0, 0, 5, 12}, abc.get()), drawn(attr_with(0, 0, 1), {0, 0, 5, 12}, ""));
    EXPECT_EQ(attr.cursor_index, 0);
}

TEST_F(Canvas, TextRoutinesIgnoreANullBlockOrText) {
    TextAttr attr = attr_with(0, 0, 1);
    lcd_draw_text(nullptr, 0, 0, 60, 12, "abc", 12, 1);
    lcd_show_text(nullptr, 0, 0, 60, 12, "abc", 12, 1);
    lcd_draw_text(&attr, 0, 0, 60, 12, nullptr, 12, 1);
    lcd_show_text(&attr, 0, 0, 60, 12, nullptr, 12, 1);
    EXPECT_EQ(shadow::read(), Bits{});
    EXPECT_EQ(attr.cursor_index, 0);
}

// ---- the same points as the per-point algorithm ---------------------------------------

namespace {

struct TextCase {
    TextAttr attr;
    Box box;
    std::string text;
    uint8_t size;
    uint16_t colour;
};

// Boxes on the screen, across its bottom edge, and near 65535 in x or y, where the
// 16-bit coordinates of a glyph's points start again at 0; texts of any codes.
TextCase random_case(std::mt19937 &rng) {
    auto pick = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
    static const int kXs[][2] = {{0, 131}, {0, 131}, {100, 400}, {65400, 65535}};
    static const int kYs[][2] = {{0, 52}, {50, 70}, {65525, 65535}, {0, 52}};
    const int *xs = kXs[rng() % 4], *ys = kYs[rng() % 4];
    TextCase c;
    c.attr = attr_with(uint8_t(pick(0, 3)), 255, uint8_t(pick(0, 1)), uint8_t(pick(0, 1)));
    c.box = {uint16_t(pick(xs[0], xs[1])), uint16_t(pick(ys[0], ys[1])), uint16_t(pick(0, 200)),
             uint16_t(pick(0, 14))};
    int length = pick(0, 24);
    for (int i = 0; i < length; i++) c.text += char(pick(1, 255));
    if (rng() % 2) c.attr.cursor_index = uint8_t(pick(0, length + 1));
    c.size = uint8_t(rng() % 4 ? 12 : pick(0, 20));
    c.colour = uint16_t(pick(0, 2));
    return c;
}

}  // namespace

using TextRoutine = void (*)(TextAttr *, uint16_t, uint16_t, uint16_t, uint16_t, const char *,
                             uint8_t, uint16_t);

// The points, the messages of the points read outside the bitmap by the inversion, and
// the attribute block afterwards.
void expect_same_as_per_point(TextRoutine routine, TextRoutine per_point_routine) {
    std::mt19937 rng(9);
    for (int i = 0; i < 400; i++) {
        TextCase c = random_case(rng);
        Bits before = shadow::random_bits(rng);
        auto run = [&](TextRoutine draw, TextAttr *attr, size_t *messages) {
            shadow::write(before);
            testlog::clear();
            *attr = c.attr;
            draw(attr, c.box.x, c.box.y, c.box.width, c.box.height, c.text.c_str(), c.size,
                 c.colour);
            *messages = testlog::lines().size();
            return shadow::read();
        };
        TextAttr got_attr, want_attr;
        size_t got_messages, want_messages;
        Bits got = run(routine, &got_attr, &got_messages);
        Bits want = run(per_point_routine, &want_attr, &want_messages);
        ASSERT_EQ(got, want) << "case " << i << ": box " << c.box.x << ", " << c.box.y << ", "
                             << c.box.width << " x " << c.box.height << ": "
                             << shadow::differences(want, got);
        ASSERT_EQ(got_messages, want_messages) << "case " << i;
        ASSERT_EQ(memcmp(&got_attr, &want_attr, sizeof got_attr), 0) << "case " << i;
    }
}

TEST_F(Canvas, TextMatchesThePerPointAlgorithm) {
    expect_same_as_per_point(lcd_draw_text, per_point::draw_text);
}

TEST_F(Canvas, ScrolledTextMatchesThePerPointAlgorithm) {
    expect_same_as_per_point(lcd_show_text, per_point::show_text);
}
