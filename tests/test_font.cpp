// The built-in font: the blob's header and records, the lookup, the widths every screen's
// layout depends on, and the whole font as it looks on the glass.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "sim/devices/devsim.h"
#include "support/golden.h"
#include "tavlo.h"

namespace {

// The blob is a 14-byte header followed by 28-byte records, one per code and in code order, so the
// record of code 65 starts at byte 14 + 28 * 65 = 1834.
constexpr int kHeaderSize = 14;
constexpr int kRecordSize = 28;

// Finds the start of the blob by stepping back over the header from code 0, whose record comes
// first.
const uint8_t *blob() {
    return reinterpret_cast<const uint8_t *>(font_get_data(0, 12)) - kHeaderSize;
}

// Goes round the lookup, so tests can check the lookup against it and read the records above 128.
// Nothing checks the range: code must be 0 to 255.
const Glyph *record(int code) {
    return reinterpret_cast<const Glyph *>(blob() + kHeaderSize + kRecordSize * code);
}

// Pixels are packed row after row with no padding between rows, lowest bit first. In a glyph 6
// wide, column 2 of row 3 is n = 20, which is bit 4 of byte 2.
bool ink(const Glyph *glyph, int column, int row) {
    int n = column + row * glyph->width;
    return (glyph->bits[n / 8] >> (n % 8)) & 1;
}

bool row_has_ink(const Glyph *glyph, int row) {
    for (int c = 0; c < glyph->width; c++)
        if (ink(glyph, c, row)) return true;
    return false;
}

// Gives -1 for a glyph without ink, which expect_blank relies on.
int first_ink_row(const Glyph *glyph) {
    for (int r = 0; r < glyph->height; r++)
        if (row_has_ink(glyph, r)) return r;
    return -1;
}

int last_ink_row(const Glyph *glyph) {
    for (int r = glyph->height - 1; r >= 0; r--)
        if (row_has_ink(glyph, r)) return r;
    return -1;
}

std::string name(int code) { return "code " + std::to_string(code); }

// The widths of codes 32 to 127 (127 being the "\x7f" at the end of the 5s).
const struct {
    int width;
    // A hex escape takes in every hex digit after it, so "\x7f" has to stay last in its string.
    const char *characters;
} kWidths[] = {
    {2, "'il"},
    {3, " !\"(),./:;[\\]^`jr{|}"},
    {4, "*Ift"},
    {5, "#$+-0123456789<=>?EFJL_abcdeghknopqsu~\x7f"},
    {6, "&ABCDGHKMNOPQRSTUVWXYZvwxyz"},
    {8, "%m"},
    {9, "@"},
};

void expect_box(int code) {
    const Glyph *glyph = record(code);
    // The loops below read 7 columns, so another width ends this helper; the caller still goes on
    // to its next code.
    ASSERT_EQ(glyph->width, 7) << name(code);
    for (int r = 0; r < 12; r++)
        for (int c = 0; c < 7; c++) {
            // A hollow frame: rows 3 and 8 are inked across columns 1 to 5, rows 4 to 7 only in
            // columns 1 and 5.
            bool edge =
                (r == 3 || r == 8) ? (c >= 1 && c <= 5) : (r >= 4 && r <= 7 && (c == 1 || c == 5));
            EXPECT_EQ(ink(glyph, c, r), edge) << name(code) << " at " << c << ", " << r;
        }
}

void expect_blank(int code, int width) {
    const Glyph *glyph = record(code);
    EXPECT_EQ(glyph->width, width) << name(code);
    EXPECT_EQ(first_ink_row(glyph), -1) << name(code);
}

}  // namespace

TEST(Font, HeaderFieldsAreBigEndian) {
    const uint8_t want[kHeaderSize] = {0xE0, 0xE1, 0x1C, 0x0E, 0xA2, 0x20, 0x00,
                                       0x00, 0x00, 0xFF, 0x00, 0x1C, 0x00, 0x0E};
    EXPECT_EQ(std::vector<uint8_t>(blob(), blob() + kHeaderSize),
              std::vector<uint8_t>(want, want + kHeaderSize));
    FontHeader header;
    std::memcpy(&header, blob(), sizeof header);
    // 14 + 256 * 28 = 7182, or 0x1C0E, stored as the bytes 1C 0E. The swap gives the right value
    // on a little-endian host.
    EXPECT_EQ(__builtin_bswap16(header.blob_size), kHeaderSize + 256 * kRecordSize);
    EXPECT_EQ(__builtin_bswap16(header.first_code), 0);
    EXPECT_EQ(__builtin_bswap16(header.last_code), 255);
    EXPECT_EQ(__builtin_bswap16(header.record_size), kRecordSize);
    EXPECT_EQ(__builtin_bswap16(header.first_offset), kHeaderSize);
}

TEST(Font, LookupReachesCodes0To128AndDrawsEveryOtherCodeAsASpace) {
    for (int code = 0; code <= 128; code++)
        EXPECT_EQ(font_get_data(code, 12), record(code)) << name(code);
    // Codes 129 to 255 have records of their own, yet the lookup must return the very record of
    // the space.
    for (int code : {-1, 129, 133, 160, 200, 255, 256, 1000, INT_MIN, INT_MAX})
        EXPECT_EQ(font_get_data(code, 12), record(' ')) << name(code);
    EXPECT_EQ(font_get_data(65, 12)->width, 6);
    EXPECT_EQ(font_get_data(128, 12)->width, 7);
    // The record of 255 itself is 5 wide, so a width of 3 shows that the space was returned.
    EXPECT_EQ(font_get_data(255, 12)->width, 3);
    for (int size : {0, 8, 99, -5})  // one font, whatever the size
        EXPECT_EQ(font_get_data(65, size), record(65));
}

TEST(Font, WidthsOfCodes32To127) {
    int listed[128] = {};
    for (const auto &entry : kWidths)
        for (const char *p = entry.characters; *p; p++) {
            int code = static_cast<unsigned char>(*p);
            // Counting, rather than marking, catches a character listed twice as well as one left
            // out.
            listed[code]++;
            EXPECT_EQ(record(code)->width, entry.width) << name(code);
        }
    for (int code = 32; code <= 127; code++)
        EXPECT_EQ(listed[code], 1) << name(code) << " is in the table once";
}

TEST(Font, EveryRecordIs12RowsHighWithNoBitsPastItsPicture) {
    for (int code = 0; code < 256; code++) {
        const Glyph *glyph = record(code);
        EXPECT_EQ(glyph->height, 12) << name(code);
        // Stops the test if the picture would not fit in the bits. A glyph 7 wide uses bits 0 to
        // 83, so the loop below starts at bit 84.
        ASSERT_LE(glyph->width * 12, int(8 * sizeof glyph->bits)) << name(code);
        for (int n = glyph->width * 12; n < int(8 * sizeof glyph->bits); n++)
            EXPECT_EQ((glyph->bits[n / 8] >> (n % 8)) & 1, 0) << name(code) << " bit " << n;
    }
}

TEST(Font, ControlCodesShowTheBoxOrNothing) {
    for (int code = 0; code < 32; code++) {
        bool blank = code == 9 || code == 10 || code == 13 || code >= 28;
        if (blank)
            expect_blank(code, 7);
        else
            expect_box(code);
    }
    expect_blank(32, 3);
    expect_blank(127, 5);
    expect_box(128);
}

// 129 to 159 are never reached by the lookup, but part of the blob; 160 to 255 are the
// ISO 8859-1 characters, reached once a host chooses them.
TEST(Font, RecordsOfTheUpperHalf) {
    for (int code = 129; code <= 159; code++) {
        if (code == 133)
            expect_blank(code, 7);
        else
            expect_box(code);
    }
    expect_blank(160, 3);
    for (int code = 161; code <= 255; code++) {
        const Glyph *glyph = record(code);
        EXPECT_GE(glyph->width, 3) << name(code);
        EXPECT_LE(glyph->width, 9) << name(code);
        EXPECT_GE(first_ink_row(glyph), 2) << name(code);
        EXPECT_LE(last_ink_row(glyph), 10) << name(code);
        for (int r = 0; r < 12; r++)
            EXPECT_FALSE(ink(glyph, glyph->width - 1, r)) << name(code) << " row " << r;
    }
    // The soft hyphen is the hyphen; every other picture is one of its own.
    EXPECT_EQ(memcmp(record(173), record('-'), kRecordSize), 0);
    for (int code = 161; code <= 255; code++) {
        for (int other = 33; other < code; other++) {
            if (code == 173 || (other > 126 && other < 161)) continue;
            EXPECT_NE(memcmp(record(code), record(other), kRecordSize), 0)
                << name(code) << " looks like " << other;
        }
    }
}

// An accented letter is its letter under (or, the cedilla, over) a mark: a small letter
// as it is, the "i" without its dot; a capital pressed into rows 4 to 8.
TEST(Font, AccentedLettersKeepTheirLetters) {
    const struct {
        int code;
        char letter;
    } small[] = {{224, 'a'}, {233, 'e'}, {241, 'n'}, {246, 'o'}, {252, 'u'}, {255, 'y'}};
    for (const auto &c : small) {
        const Glyph *glyph = record(c.code);
        ASSERT_EQ(glyph->width, record(c.letter)->width) << name(c.code);
        for (int r = 4; r < 12; r++)
            for (int x = 0; x < glyph->width; x++)
                EXPECT_EQ(ink(glyph, x, r), ink(record(c.letter), x, r)) << name(c.code);
        EXPECT_EQ(first_ink_row(glyph), 2) << name(c.code);
    }
    for (int code : {192, 201, 206, 209, 214, 220, 221}) {
        EXPECT_EQ(first_ink_row(record(code)), 2) << name(code);
        EXPECT_EQ(last_ink_row(record(code)), 8) << name(code);
        EXPECT_TRUE(row_has_ink(record(code), 4)) << name(code);
    }
    EXPECT_EQ(last_ink_row(record(199)), 10);  // the cedilla under the C
    EXPECT_EQ(first_ink_row(record(236)), 2);  // the dotless i under its grave
    EXPECT_FALSE(row_has_ink(record(236), 3) && ink(record(236), 1, 2));
}

// Without a call the upper half draws as spaces, as it always has; Latin-1 chosen, 160 to
// 255 reach their records, and choosing ASCII again gives the spaces back.
TEST(Font, LatinOneIsDrawnOnlyOnceChosen) {
    EXPECT_EQ(font_get_data(0xE9, 12), record(' '));
    EXPECT_EQ(tavlo_set_charset(2), -1);
    EXPECT_EQ(tavlo_set_charset(-1), -1);
    EXPECT_EQ(font_get_data(0xE9, 12), record(' '));
    ASSERT_EQ(tavlo_set_charset(TAVLO_CHARSET_LATIN1), 0);
    for (int code = 160; code <= 255; code++)
        EXPECT_EQ(font_get_data(code, 12), record(code)) << name(code);
    for (int code : {-1, 129, 159, 256, INT_MAX})
        EXPECT_EQ(font_get_data(code, 12), record(' ')) << name(code);
    for (int code = 0; code <= 128; code++) EXPECT_EQ(font_get_data(code, 12), record(code));
    EXPECT_EQ(tavlo_set_charset(7), -1);  // refused: Latin-1 stays
    EXPECT_EQ(font_get_data(0xE9, 12), record(0xE9));
    ASSERT_EQ(tavlo_set_charset(TAVLO_CHARSET_ASCII), 0);
    EXPECT_EQ(font_get_data(0xE9, 12), record(' '));
}

// Accented text on the glass, and the whole upper half: look at tests/golden/latin1.txt
// when a glyph changes.
TEST(Font, LatinOneOnTheGlass) {
    ASSERT_EQ(lcd_init(), 0);
    ASSERT_EQ(tavlo_set_charset(TAVLO_CHARSET_LATIN1), 0);
    lcd_fill_color(0, 0, 132, 64, 0);
    TextAttr attr = {};
    attr.cursor_index = 255;
    const char greeting[] =
        "Gr\xFC\xDF"
        "e, \xC7"
        "a va? Ni\xF1o \xC5r \xA3"
        "5";
    lcd_draw_text(&attr, 0, 0, 131, 12, greeting, 12, 1);
    std::string line;
    int line_width = 0;
    int y = 11;
    auto flush = [&] {  // ink in rows 2 to 10: lines 10 rows apart do not touch
        lcd_draw_text(&attr, 0, uint16_t(y), 131, 12, line.c_str(), 12, 1);
        line.clear();
        line_width = 0;
        y += 10;
    };
    for (int code = 161; code <= 255; code++) {
        int width = font_get_data(code, 12)->width;
        if (line_width + width > 129) flush();
        line += char(code);
        line_width += width;
    }
    flush();
    lcd_refresh();
    EXPECT_GOLDEN("latin1", devsim::glass());
}

// The design rules that keep text even: ink only in rows 2 to 10 and never in the last
// column (the gap to the next character); capitals and digits from row 2 down to the
// baseline, row 8; small letters from row 4 (ascenders from row 2), descenders below it.
TEST(Font, PrintableGlyphsKeepToTheirRows) {
    for (int code = 33; code <= 126; code++) {
        const Glyph *glyph = record(code);
        EXPECT_GE(first_ink_row(glyph), 2) << name(code);
        EXPECT_LE(last_ink_row(glyph), 10) << name(code);
        for (int r = 0; r < 12; r++)
            EXPECT_FALSE(ink(glyph, glyph->width - 1, r)) << name(code) << " row " << r;
    }
    // A std::string leaves out the literal's closing zero, which would otherwise be tested as code
    // 0, a box whose ink starts in row 3.
    for (int code : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")) {
        EXPECT_EQ(first_ink_row(record(code)), 2) << char(code);
        EXPECT_EQ(last_ink_row(record(code)), 8) << char(code);
    }
    // The tops of g, i, j, p, q, t and y are held only to the general limit of row 2 or lower.
    for (int code : std::string("acemnorsuvwxz"))
        EXPECT_EQ(first_ink_row(record(code)), 4) << char(code);
    for (int code : std::string("bdfhkl")) EXPECT_EQ(first_ink_row(record(code)), 2) << char(code);
    for (int code = 'a'; code <= 'z'; code++) {
        bool descends = std::string("gjpqy").find(char(code)) != std::string::npos;
        EXPECT_EQ(last_ink_row(record(code)), descends ? 10 : 8) << char(code);
    }
}

// The whole font on the glass, in code order, with the box at the end: look at
// tests/golden/font.txt when a glyph changes.
TEST(Font, WholeFontOnTheGlass) {
    ASSERT_EQ(lcd_init(), 0);
    lcd_fill_color(0, 0, 132, 64, 0);
    TextAttr attr = {};
    attr.cursor_index = 255;
    std::string line;
    int line_width = 0;
    int y = 0;
    // Draws the collected line and moves down 12 rows. The widths add up to 468, which makes four
    // lines, ending at row 48 of the 64.
    auto flush = [&] {
        lcd_draw_text(&attr, 0, uint16_t(y), 131, 12, line.c_str(), 12, 1);
        line.clear();
        line_width = 0;
        y += 12;
    };
    for (int code = 33; code <= 128; code++) {
        int width = font_get_data(code, 12)->width;
        if (line_width + width > 129)  // text starts in column 2
            flush();
        // Added after any flush, so a character that did not fit opens the next line. Code 128 is
        // negative where char is signed.
        line += char(code);
        line_width += width;
    }
    // The last line never fills up, so without this call it would be missing, the box with it.
    flush();
    lcd_refresh();
    EXPECT_GOLDEN("font", devsim::glass());
}
