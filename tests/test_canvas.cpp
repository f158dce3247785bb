// The canvas: bit addressing, the shadow bitmap, the conversion into the panel's page
// layout, and the graphics start-up, checked on the simulated framebuffer and the glass.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sim/devices/devsim.h"
#include "support/per_point.h"
#include "support/refresh_way.h"
#include "support/testlog.h"
#include "tavlo.h"

// The shadow bitmap's allocation can be refused on demand. Not under a sanitizer, whose
// runtime owns malloc.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define CANVAS_ALLOCATION_HOOK 1
// glibc's own allocation entry point. The malloc below forwards to it directly, because a lookup
// of the next malloc at run time could itself allocate and recurse.
extern "C" void *__libc_malloc(size_t size);
// Refuses one allocation only: the next request of the bitmap's size consumes the flag.
static std::atomic<bool> g_refuse_bitmap{false};
static std::atomic<int> g_bitmaps_allocated{0};
// Replaces malloc for the whole test program and knows the canvas's bitmap by its size alone. A
// Bitmap of kBytes made by the test has the same size and may reach this function through operator
// new, so a test must build none between arming the flag, or reading the counter, and the lcd_init
// it checks.
extern "C" void *malloc(size_t size) {
    if (size == TAVLO_LCD_BYTES) {
        // The exchange reads and clears the flag in one step, so two threads cannot both be
        // refused. A refused request is not counted.
        if (g_refuse_bitmap.exchange(false)) return nullptr;
        ++g_bitmaps_allocated;
    }
    return __libc_malloc(size);
}
#endif

namespace {

using testlog::Level;

constexpr int kWidth = TAVLO_LCD_WIDTH;
constexpr int kHeight = TAVLO_LCD_HEIGHT;
constexpr int kBytes = TAVLO_LCD_BYTES;
// 1056 bytes hold 8448 bits, exactly 132 * 64. Rows are therefore packed without padding, and
// every bit of the shadow bitmap is a pixel.
constexpr int kBits = kBytes * 8;

using Bitmap = std::vector<uint8_t>;

// The conversion as the panel was first driven: clear, then one pixel at a time.
Bitmap oracle(const Bitmap &shadow) {
    Bitmap panel(kBytes);
    per_point::conversion(panel.data(), shadow.data());
    return panel;
}

// The conversion into a buffer longer than the panel, filled with a guard pattern.
Bitmap converted(const Bitmap &shadow, uint8_t guard = 0xA5) {
    // The 64 extra bytes catch writes past the panel. They also make the result longer than the
    // oracle's, so the two cannot be compared with ==.
    Bitmap panel(kBytes + 64, guard);
    lcd_copy_framebuffer(panel.data(), shadow.data());
    return panel;
}

// Repeats the conversion over three old contents. Over 0x00 alone, a byte that should become 0 but
// is never written would go unnoticed, as would a stray 0 beyond the end; 0xFF does the same for
// set bits. A failed ASSERT leaves only this helper, so a caller's loop goes on to its next
// picture.
void expect_conversion(const Bitmap &shadow, const std::string &what) {
    const Bitmap want = oracle(shadow);
    for (uint8_t guard : {0x00, 0xA5, 0xFF}) {
        const Bitmap got = converted(shadow, guard);
        // The range is that of the oracle's bytes, which leaves the guard bytes to the loop below.
        ASSERT_TRUE(std::equal(want.begin(), want.end(), got.begin())) << what;
        for (size_t i = kBytes; i < got.size(); ++i)
            ASSERT_EQ(got[i], guard) << what << ": byte " << i << " beyond the panel";
    }
}

// Takes a plain function pointer, so the lambdas passed in must capture nothing. The picture is
// built with SetBitHByte, which the bit addressing tests check on its own.
Bitmap picture(bool (*ink)(int x, int y)) {
    Bitmap shadow(kBytes, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (ink(x, y)) SetBitHByte(x, y, shadow.data(), kBytes);
    return shadow;
}

// Draws a whole picture through the canvas (every pixel, so the new bitmap's contents
// do not matter).
void draw(const Bitmap &shadow) {
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            lcd_draw_point(x, y, GetBitHByte(x, y, shadow.data(), kBytes));
}

// Returns a copy, so later writes to the framebuffer do not change a result already taken.
Bitmap framebuffer_bytes(size_t count) {
    const uint8_t *memory = devsim::fb_memory();
    return Bitmap(memory, memory + count);
}

// Counting the set bits of a whole buffer shows that no other pixel changed, which a look at the
// expected byte cannot.
size_t bits_set(const uint8_t *bytes, size_t count) {
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) n += __builtin_popcount(bytes[i]);
    return n;
}

// The message is evaluated only when the check fails, and then there is a first line to index.
void expect_no_log() { EXPECT_TRUE(testlog::lines().empty()) << testlog::lines()[0].text; }

// ---- bit addressing -------------------------------------------------------------------

struct Position {
    int x, y;
    // Bit number x + 132 * y, split into byte and bit with the lowest bit first. For (131, 0) that
    // is 131 = 16 * 8 + 3: byte 16, bit 3.
    int shadow_byte, shadow_bit;
    // The panel stores pages of 8 rows, one byte per column, and the picture lies turned by 180
    // degrees: byte (7 - y / 8) * 132 + (131 - x), bit 7 - y % 8. For (7, 7) that is 7 * 132 + 124
    // = 1048, bit 0.
    int panel_byte, panel_bit;
};

// GoogleTest finds this through the namespace of Position and names the point in a failure instead
// of dumping the struct's bytes.
void PrintTo(const Position &p, std::ostream *out) { *out << "(" << p.x << ", " << p.y << ")"; }

// Needs no state of its own. Each TEST_P below runs once for every row of the table, so a row is
// checked in the shadow bitmap, in the panel buffer and on the glass.
class PixelPosition : public ::testing::TestWithParam<Position> {};

TEST_P(PixelPosition, InTheShadowBitmap) {
    const Position &p = GetParam();
    Bitmap shadow(kBytes, 0);
    SetBitHByte(p.x, p.y, shadow.data(), kBytes);
    // Compares the whole byte, so a neighbouring bit set by mistake fails here too.
    EXPECT_EQ(shadow[p.shadow_byte], 1 << p.shadow_bit);
    EXPECT_EQ(bits_set(shadow.data(), kBytes), 1u);
    EXPECT_EQ(GetBitHByte(p.x, p.y, shadow.data(), kBytes), 1);
    // The same pixel by its bit number, which ties the coordinate functions to test_bit.
    EXPECT_EQ(test_bit(p.x + kWidth * p.y, shadow.data(), kBytes), 1);
    ClearBitHByte(p.x, p.y, shadow.data(), kBytes);
    EXPECT_EQ(bits_set(shadow.data(), kBytes), 0u);
}

// SetPixel writes the panel layout directly, without a shadow bitmap. Sharing the table with
// OnThePanel holds it to the same layout as the conversion.
TEST_P(PixelPosition, InThePanelBuffer) {
    const Position &p = GetParam();
    Bitmap panel(kBytes, 0);
    SetPixel(p.x, p.y, panel.data(), kBytes);
    EXPECT_EQ(panel[p.panel_byte], 1 << p.panel_bit);
    EXPECT_EQ(bits_set(panel.data(), kBytes), 1u);
}

// Drawn through the canvas and refreshed: the raw framebuffer bytes, then the glass.
TEST_P(PixelPosition, OnThePanel) {
    const Position &p = GetParam();
    ASSERT_EQ(lcd_init(), 0);
    // Blanks the new bitmap first; without this, leftover bits could break the count of one pixel
    // below.
    draw(Bitmap(kBytes, 0));
    lcd_draw_point(p.x, p.y, 1);
    EXPECT_EQ(lcd_get_point_color(p.x, p.y), 1);
    lcd_refresh();
    const uint8_t *panel = devsim::fb_memory();
    EXPECT_EQ(panel[p.panel_byte], 1 << p.panel_bit);
    EXPECT_EQ(bits_set(panel, kBytes), 1u);
    // The glass is read in canvas coordinates, so the point must come back where it was drawn
    // after the turn into the panel layout.
    const devsim::Glass glass = devsim::glass();
    EXPECT_TRUE(glass.at(p.x, p.y));
    EXPECT_EQ(glass.ink_count(), 1);
}

// The four corners, and points at byte, page and block edges. (131, 0) and (0, 1) share shadow
// byte 16, at bits 3 and 4, because a row of 132 bits ends in the middle of a byte. (64, 31) is
// the last row of its page: shadow bit 31 * 132 + 64 = 4156 gives byte 519, bit 4, and in the
// panel page 4, column 67, bit 0.
INSTANTIATE_TEST_SUITE_P(
    Table, PixelPosition,
    ::testing::Values(Position{0, 0, 0, 0, kBytes - 1, 7}, Position{1, 0, 0, 1, kBytes - 2, 7},
                      Position{131, 0, 16, 3, 924, 7}, Position{0, 1, 16, 4, kBytes - 1, 6},
                      Position{7, 7, 116, 3, 1048, 0}, Position{0, 63, kBytes - 17, 4, 131, 0},
                      Position{131, 63, kBytes - 1, 7, 0, 0},
                      Position{64, 31, 519, 4, 4 * 132 + 67, 0},
                      Position{128, 32, 544, 0, 3 * 132 + 3, 7}));

// x is not held to the width: 132 + 132 * 0 and 0 + 132 * 1 are both bit 132.
TEST(BitAddressing, XRunsOnIntoTheNextRow) {
    Bitmap a(kBytes, 0), b(kBytes, 0);
    SetBitHByte(132, 0, a.data(), kBytes);
    SetBitHByte(0, 1, b.data(), kBytes);
    EXPECT_EQ(a, b);
}

TEST(BitAddressing, OnlyTheByteNumberIsHeldToTheLength) {
    uint8_t data[2] = {};
    SetBitHByte(15, 0, data, 2);  // bit 15: the last of the buffer
    EXPECT_EQ(data[1], 0x80);
    SetBitHByte(16, 0, data, 2);  // byte 2 is beyond it
    // Bit 132 lies in byte 16, well past the two bytes.
    SetBitHByte(0, 1, data, 2);
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(data[1], 0x80);
    ClearBitHByte(16, 0, data, 2);
    ClearBitHByte(15, 0, data, 2);
    EXPECT_EQ(data[1], 0);
    expect_no_log();
}

// Every point outside the buffer or with a negative coordinate; a guard byte in front
// of the buffer shows writes before it, the bitmap's own bytes writes inside it.
TEST(BitAddressing, OutsidePointsTouchNothing) {
    // Some of these points give a bit number inside the buffer: (132, -1) gives 0 and (-1, 1)
    // gives 131. Checking the sum alone would accept them, so each coordinate must be checked for
    // its sign. With y = 2147483647 the product 132 * y does not fit an int.
    struct Point {
        int x, y, length;
    } outside[] = {{0, 64, kBytes},
                   {8, 0, 1},
                   {0, 0, 0},
                   {0, 0, -1},
                   {-1, 0, kBytes},
                   {-9, 0, kBytes},
                   {-1, 1, kBytes},
                   {0, -1, kBytes},
                   {132, -1, kBytes},
                   {-2147483647 - 1, 0, kBytes},
                   {0, 2147483647, kBytes},
                   {2147483647, 2147483647, kBytes}};
    for (const Point &p : outside) {
        SCOPED_TRACE(::testing::Message() << "(" << p.x << ", " << p.y << ") length " << p.length);
        // Zeros reveal a stray set and ones a stray clear. The functions get the address of the
        // second byte, which makes the first one the guard.
        Bitmap set(kBytes + 1, 0), clear(kBytes + 1, 0xFF);
        SetBitHByte(p.x, p.y, set.data() + 1, p.length);
        SetBit(p.x, p.y, set.data() + 1, p.length);
        ClearBitHByte(p.x, p.y, clear.data() + 1, p.length);
        ClearBit(p.x, p.y, clear.data() + 1, p.length);
        EXPECT_EQ(bits_set(set.data(), set.size()), 0u);
        EXPECT_EQ(bits_set(clear.data(), clear.size()), clear.size() * 8);
        // The bytes are all ones here, so a 0 cannot have been read from them.
        EXPECT_EQ(GetBitHByte(p.x, p.y, clear.data() + 1, p.length), 0);
        EXPECT_EQ(GetBit(p.x, p.y, clear.data() + 1, p.length), 0);
    }
    // Nothing but the two reads of each point were logged, each as a failure.
    const std::vector<testlog::Line> lines = testlog::lines();
    // Twelve points with two reads each make 24 lines; the sets and clears above add none.
    ASSERT_EQ(lines.size(), 2 * (sizeof outside / sizeof outside[0]));
    for (const testlog::Line &line : lines) {
        EXPECT_EQ(line.level, Level::Err);
        // rfind with position 0 tests for a prefix. GetBit's failures carry the name GetBitHByte
        // as well.
        EXPECT_EQ(line.text.rfind("GetBitHByte failed: byte_offset = ", 0), 0u) << line.text;
    }
}

// Byte numbers as logged: (0, 64) is bit 8448, byte 1056; (5, 70) is bit 9245, byte 1155; (-9, 0)
// is -9 / 8, which C++ rounds towards zero to -1. The last read fails on its length alone.
TEST(BitAddressing, ReadOutsideLogsTheByteNumberAndLength) {
    const Bitmap shadow(kBytes, 0xFF);
    EXPECT_EQ(GetBitHByte(0, 64, shadow.data(), kBytes), 0);
    EXPECT_EQ(GetBit(5, 70, shadow.data(), kBytes), 0);
    EXPECT_EQ(GetBitHByte(-9, 0, shadow.data(), kBytes), 0);
    EXPECT_EQ(GetBitHByte(0, 0, shadow.data(), 0), 0);
    const std::vector<testlog::Line> lines = testlog::lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "GetBitHByte failed: byte_offset = 1056, size = 1056");
    EXPECT_EQ(lines[1].text, "GetBitHByte failed: byte_offset = 1155, size = 1056");
    EXPECT_EQ(lines[2].text, "GetBitHByte failed: byte_offset = -1, size = 1056");
    EXPECT_EQ(lines[3].text, "GetBitHByte failed: byte_offset = 0, size = 0");
    for (const testlog::Line &line : lines) EXPECT_EQ(line.level, Level::Err);
}

// The coordinates are valid, so the null buffer alone decides the result. Unlike a read outside
// the buffer, it leaves no log line.
TEST(BitAddressing, NullBuffersAreQuiet) {
    SetBitHByte(0, 0, nullptr, kBytes);
    ClearBitHByte(0, 0, nullptr, kBytes);
    SetPixel(0, 0, nullptr, kBytes);
    EXPECT_EQ(GetBitHByte(0, 0, nullptr, kBytes), 0);
    EXPECT_EQ(GetBit(0, 0, nullptr, kBytes), 0);
    EXPECT_EQ(test_bit(0, nullptr, kBytes), 0);
    expect_no_log();
}

// 0x81 in the second byte sets bits 8 and 15 and no others. Reads outside the buffer return 0
// without the log line that GetBitHByte writes.
TEST(BitAddressing, TestBitTakesTheBitNumber) {
    const uint8_t data[2] = {0x00, 0x81};
    EXPECT_EQ(test_bit(8, data, 2), 1);
    EXPECT_EQ(test_bit(15, data, 2), 1);
    EXPECT_EQ(test_bit(9, data, 2), 0);
    EXPECT_EQ(test_bit(8, data, 1), 0);  // byte 1 is beyond a 1-byte buffer
    // -1 / 8 is 0, so a check of the byte number alone would accept bit -1, and -1 & 7 selects bit
    // 7, which is set in 0x81. The sign must be checked before the division.
    EXPECT_EQ(test_bit(-1, data + 1, 1), 0);
    EXPECT_EQ(test_bit(-8, data + 1, 1), 0);
    expect_no_log();
}

// SetPixel holds x to the width, where SetBitHByte lets it run on. In the panel layout (132, 0)
// would be 7 * 132 - 1 = 923, a byte inside the buffer that belongs to another page, and (0, 64)
// would be byte -1, which the guard in front catches.
TEST(BitAddressing, SetPixelOutsideTheScreenIsIgnored) {
    struct Point {
        int x, y;
    } outside[] = {{132, 0}, {-1, 0}, {0, 64}, {0, -1}, {200, 10}, {131, 64}};
    for (const Point &p : outside) {
        Bitmap panel(kBytes + 1, 0);
        SetPixel(p.x, p.y, panel.data() + 1, kBytes);
        EXPECT_EQ(bits_set(panel.data(), panel.size()), 0u) << p.x << ", " << p.y;
    }
    Bitmap panel(kBytes, 0);
    SetPixel(0, 0, panel.data(), kBytes - 1);  // its byte is the last one, beyond the length
    SetPixel(0, 0, panel.data(), -1);
    EXPECT_EQ(bits_set(panel.data(), kBytes), 0u);
    SetPixel(0, 0, panel.data(), kBytes);
    SetPixel(0, 0, panel.data(), kBytes);  // only ever sets
    EXPECT_EQ(panel[kBytes - 1], 0x80);
    expect_no_log();
}

// ---- conversion -----------------------------------------------------------------------

TEST(Conversion, EdgePicturesMatchTheLiteralAlgorithm) {
    // The pictures stress the places where the two layouts disagree. Odd rows start at bit 4 of a
    // byte and even rows at bit 0; 132 columns are 16 groups of 8 and a rest of 4, so columns 127,
    // 128 and the last four lie around that seam; rows 0 and 7 of each page are its edges.
    struct Case {
        const char *name;
        bool (*ink)(int x, int y);
    } cases[] = {
        {"all clear", [](int, int) { return false; }},
        {"all set", [](int, int) { return true; }},
        {"checkerboard", [](int x, int y) { return (x + y) % 2 == 0; }},
        {"odd rows", [](int, int y) { return y % 2 == 1; }},
        {"even rows", [](int, int y) { return y % 2 == 0; }},
        {"frame", [](int x, int y) { return x == 0 || y == 0 || x == 131 || y == 63; }},
        {"columns 127 to 128", [](int x, int) { return x == 127 || x == 128; }},
        {"last four columns", [](int x, int) { return x >= 128; }},
        {"diagonal", [](int x, int y) { return x == 2 * y; }},
        {"page edges", [](int, int y) { return y % 8 == 0 || y % 8 == 7; }},
        {"block corners", [](int x, int y) { return x % 8 == y % 8 || x % 8 == 7 - y % 8; }},
    };
    for (const Case &c : cases) expect_conversion(picture(c.ink), c.name);

    // These two need no oracle, since a full or empty picture looks the same in either layout.
    // Each starts from the opposite fill, so a byte left unwritten lowers the count.
    const Bitmap all_set = converted(Bitmap(kBytes, 0xFF), 0x00);
    EXPECT_EQ(std::count(all_set.begin(), all_set.begin() + kBytes, 0xFF), kBytes);
    const Bitmap all_clear = converted(Bitmap(kBytes, 0x00), 0xFF);
    EXPECT_EQ(std::count(all_clear.begin(), all_clear.begin() + kBytes, 0x00), kBytes);
}

TEST(Conversion, EverySinglePixelMatchesTheLiteralAlgorithm) {
    for (int n = 0; n < kBits; ++n) {
        Bitmap shadow(kBytes, 0);
        // Sets the bit by its number, without SetBitHByte, so this test does not depend on the
        // drawing functions.
        shadow[n / 8] = static_cast<uint8_t>(1 << (n % 8));
        const Bitmap want = oracle(shadow), got = converted(shadow);
        ASSERT_TRUE(std::equal(want.begin(), want.end(), got.begin())) << "bit " << n;
        // And the inverse picture: a single clear pixel.
        for (uint8_t &byte : shadow) byte = static_cast<uint8_t>(~byte);
        const Bitmap want_clear = oracle(shadow), got_clear = converted(shadow);
        ASSERT_TRUE(std::equal(want_clear.begin(), want_clear.end(), got_clear.begin()))
            << "bit " << n << " clear";
    }
}

TEST(Conversion, RandomPicturesMatchTheLiteralAlgorithm) {
    // A fixed seed gives the same pictures on every run, so the round number in a failure
    // identifies the picture.
    std::mt19937 random(20240611);
    for (int round = 0; round < 300; ++round) {
        Bitmap shadow(kBytes);
        // Uniform bytes, and sparse and dense pictures.
        const int density = round % 3;
        for (uint8_t &byte : shadow) {
            uint8_t r = static_cast<uint8_t>(random());
            // ANDing three random bytes leaves a bit set with a chance of 1 in 8, and ORing three
            // in the next line with 7 in 8. Density 0 keeps the even chance.
            if (density == 1) r &= static_cast<uint8_t>(random()) & static_cast<uint8_t>(random());
            if (density == 2) r |= static_cast<uint8_t>(random()) | static_cast<uint8_t>(random());
            byte = r;
        }
        expect_conversion(shadow, "random picture " + std::to_string(round));
    }
}

// One pointer is null at a time. The first call must not even clear the panel; the second only has
// to return.
TEST(Conversion, NullPointersChangeNothing) {
    Bitmap panel(kBytes, 0x5A);
    const Bitmap shadow(kBytes, 0xFF);
    lcd_copy_framebuffer(panel.data(), nullptr);
    lcd_copy_framebuffer(nullptr, shadow.data());
    EXPECT_EQ(panel, Bitmap(kBytes, 0x5A));
}

// ---- canvas ---------------------------------------------------------------------------

TEST(Canvas, RefreshShowsTheDrawingOnThePanelAndNothingBeyondIt) {
    // A pattern in the framebuffer beyond the panel buffer, written before the mapping.
    uint8_t *memory = devsim::fb_memory();
    const uint32_t size = devsim::fb_size();
    // Without bytes past the panel buffer the check for stray writes would prove nothing.
    ASSERT_GT(size, static_cast<uint32_t>(kBytes));
    // The pattern changes from byte to byte, so neither a constant fill nor a shifted copy can
    // pass for it.
    for (uint32_t i = kBytes; i < size; ++i) memory[i] = static_cast<uint8_t>(i * 7);
    const Bitmap beyond(memory + kBytes, memory + size);

    ASSERT_EQ(lcd_init(), 0);
    std::mt19937 random(7);
    Bitmap shadow(kBytes);
    for (uint8_t &byte : shadow) byte = static_cast<uint8_t>(random());
    draw(shadow);
    lcd_refresh();

    // Compares with the literal conversion of the same random bits, which covers drawing and
    // conversion together.
    EXPECT_EQ(framebuffer_bytes(kBytes), oracle(shadow));
    EXPECT_EQ(Bitmap(memory + kBytes, memory + size), beyond);
    const devsim::Glass glass = devsim::glass();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            ASSERT_EQ(glass.at(x, y), GetBitHByte(x, y, shadow.data(), kBytes) == 1)
                << x << ", " << y;
    const std::vector<devsim::Refresh> refreshes = devsim::refreshes();
    // Exactly one request, although thousands of points were drawn: drawing alone never asks for a
    // refresh.
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_EQ(refreshes[0].by_command, kRefreshByShell);
    EXPECT_EQ(refreshes[0].bytes, "1\n");
}

TEST(Canvas, RefreshStartsFromAClearPanel) {
    ASSERT_EQ(lcd_init(), 0);
    memset(devsim::fb_memory(), 0xFF, kBytes);  // stale pixels in the panel buffer
    draw(Bitmap(kBytes, 0));
    lcd_draw_point(10, 20, 1);
    lcd_refresh();
    EXPECT_EQ(bits_set(devsim::fb_memory(), kBytes), 1u);
    EXPECT_EQ(devsim::glass().ink_count(), 1);
}

// Colour 2 reads back as 1, because the bitmap keeps one bit per pixel. A point drawn with 0 is
// erased, not left as it was.
TEST(Canvas, DrawingIsOpaqueAndAnyColourButZeroIsInk) {
    ASSERT_EQ(lcd_init(), 0);
    draw(Bitmap(kBytes, 0));
    lcd_draw_point(3, 4, 2);
    EXPECT_EQ(lcd_get_point_color(3, 4), 1);
    lcd_draw_point(3, 4, 0);
    EXPECT_EQ(lcd_get_point_color(3, 4), 0);
    lcd_draw_point(132, 0, 1);  // the same bit as (0, 1)
    EXPECT_EQ(lcd_get_point_color(0, 1), 1);
    lcd_draw_point(0, 64, 1);  // beyond the bitmap: ignored quietly
    expect_no_log();
    EXPECT_EQ(lcd_get_point_color(0, 64), 0);
    ASSERT_EQ(testlog::lines().size(), 1u);
    // Only the read of (0, 64) is logged: 132 * 64 / 8 is byte 1056, the first beyond the bitmap.
    EXPECT_EQ(testlog::count(Level::Err, "GetBitHByte failed: byte_offset = 1056, size = 1056"), 1);
    lcd_refresh();
    // (3, 4) was erased again, so the point drawn as (132, 0) is the only ink left.
    EXPECT_EQ(devsim::glass().ink_count(), 1);
    EXPECT_TRUE(devsim::glass().at(0, 1));
}

// None of the four calls may need a started canvas or start it by itself: the framebuffer is never
// opened, yet the refresh is still requested.
TEST(Canvas, BeforeInitOnlyTheRefreshRequestHappens) {
    lcd_draw_point(1, 1, 1);
    EXPECT_EQ(lcd_get_point_color(1, 1), 0);
    lcd_refresh();
    lcd_denit();
    EXPECT_EQ(devsim::refresh_count(), 1);
    EXPECT_TRUE(devsim::fb_open_flags().empty());
    expect_no_log();
}

TEST(Canvas, InitMapsProbesAndPublishesTheVariant) {
    // Must come before lcd_init, which runs the probe itself.
    devsim::set_hwver_output("59.0.0.1\n");
    ASSERT_EQ(lcd_init(), 0);
    EXPECT_EQ(g_is_Gtype_tavlo, 1);
    EXPECT_EQ(devsim::fb_open_flags(), std::vector<int>{0x1002 | O_CLOEXEC});
    EXPECT_EQ(devsim::fb_mappings_live(), 1);
    // The command is compared exactly, the space at its end included, and it must run just once.
    EXPECT_EQ(devsim::commands(), std::vector<std::string>{"cat /proc/misc/hwver "});
    expect_no_log();
}

TEST(Canvas, InitFailsWhenTheFramebufferCannotBeMapped) {
    devsim::set_hwver_output("59.0.0.1\n");
    // Mapping is the first step of the start. When it fails, neither the probe nor the bitmap's
    // allocation may follow, which the checks below show one by one.
    devsim::set_fault(devsim::Fault::FbMmap);
    EXPECT_EQ(lcd_init(), -1);
    const std::vector<testlog::Line> lines = testlog::lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "error: unable to mmap framebuffer\n");
    EXPECT_EQ(lines[1].level, Level::Err);
    EXPECT_EQ(lines[1].text, "Unable to mmap framebuffer\n");
    EXPECT_TRUE(devsim::commands().empty());  // no probe
    EXPECT_EQ(g_is_Gtype_tavlo, 0);
    // No bitmap either: drawing and reading do nothing, quietly.
    lcd_draw_point(0, 0, 1);
    EXPECT_EQ(lcd_get_point_color(0, 0), 0);
    EXPECT_EQ(testlog::lines().size(), 2u);

    devsim::set_fault(devsim::Fault::FbMmap, false);
    // The failed start leaves nothing behind that blocks a second try.
    ASSERT_EQ(lcd_init(), 0);
    EXPECT_EQ(g_is_Gtype_tavlo, 1);
}

#ifdef CANVAS_ALLOCATION_HOOK
TEST(Canvas, InitFailsQuietlyWithoutMemoryAndKeepsTheMapping) {
    devsim::set_hwver_output("59.0.0.1\n");
    // Armed directly before the start, so that no other allocation of this size can take the
    // refusal.
    g_refuse_bitmap = true;
    EXPECT_EQ(lcd_init(), -1);
    EXPECT_FALSE(g_refuse_bitmap);  // the bitmap's allocation was the one refused
    expect_no_log();
    // The bitmap comes last in lcd_init: by then the mapping is made and the variant published,
    // and both stay although the start fails.
    EXPECT_EQ(devsim::fb_mappings_live(), 1);
    EXPECT_EQ(g_is_Gtype_tavlo, 1);
    lcd_draw_point(0, 0, 1);
    EXPECT_EQ(lcd_get_point_color(0, 0), 0);

    // A later start finds the mapping and allocates.
    const int allocated = g_bitmaps_allocated;
    EXPECT_EQ(lcd_init(), 0);
    EXPECT_EQ(g_bitmaps_allocated, allocated + 1);
    // Still the single open of the failed start, so the second one reused its mapping.
    EXPECT_EQ(devsim::fb_open_flags().size(), 1u);
}
#endif

TEST(Canvas, InitWhileReadyKeepsItsBitmap) {
    ASSERT_EQ(lcd_init(), 0);
    draw(Bitmap(kBytes, 0));
    lcd_draw_point(5, 6, 1);
    devsim::set_hwver_output("1.0.0.0.0.0.0.1\n");
#ifdef CANVAS_ALLOCATION_HOOK
    // Read after the draw above, whose own Bitmap may count as well.
    const int allocated = g_bitmaps_allocated;
#endif
    ASSERT_EQ(lcd_init(), 0);
    EXPECT_EQ(g_is_Gtype_tavlo, 1);  // the probe ran again
    // Both version strings give variant 1, so the number of commands is what shows the second
    // probe.
    EXPECT_EQ(devsim::commands().size(), 2u);
    EXPECT_EQ(devsim::fb_open_flags().size(), 1u);  // the mapping was kept
#ifdef CANVAS_ALLOCATION_HOOK
    EXPECT_EQ(g_bitmaps_allocated, allocated);
#endif
    lcd_refresh();
    EXPECT_EQ(devsim::glass().ink_count(), 1);
    // The point was drawn before the second start, so the bitmap kept its contents and not just
    // its address.
    EXPECT_TRUE(devsim::glass().at(5, 6));
}

TEST(Canvas, StoppedKeepsThePanelAndTheVariant) {
    devsim::set_hwver_output("59.0.0.1\n");
    ASSERT_EQ(lcd_init(), 0);
    draw(Bitmap(kBytes, 0xFF));
    lcd_refresh();
    lcd_denit();
    lcd_denit();  // a second stop does nothing
    EXPECT_EQ(g_is_Gtype_tavlo, 1);

    lcd_draw_point(0, 0, 0);
    // The bitmap was all ink before the stop, and this point was not cleared in it: 0 here means
    // that there is no bitmap to read.
    EXPECT_EQ(lcd_get_point_color(0, 0), 0);
    // Neither blank nor full, so a refresh that cleared the panel or converted old ink into it
    // would show.
    memset(devsim::fb_memory(), 0x3C, kBytes);
    lcd_refresh();  // converts nothing, but asks for the refresh
    EXPECT_EQ(devsim::refresh_count(), 2);
    EXPECT_EQ(framebuffer_bytes(kBytes), Bitmap(kBytes, 0x3C));
    expect_no_log();

    // Started again: the mapping is still there, the probe runs, a new bitmap is drawn.
    devsim::set_hwver_output("1.0.0.0.0.0.0.0\n");
    ASSERT_EQ(lcd_init(), 0);
    // The variant was 1 until now, so this 0 can only come from the new probe.
    EXPECT_EQ(g_is_Gtype_tavlo, 0);
    EXPECT_EQ(devsim::fb_open_flags().size(), 1u);
    draw(Bitmap(kBytes, 0));
    lcd_draw_point(131, 63, 1);
    lcd_refresh();
    // (131, 63) is the far corner of the picture and lands in the panel's first byte, bit 0.
    EXPECT_EQ(devsim::fb_memory()[0], 0x01);
    EXPECT_EQ(bits_set(devsim::fb_memory(), kBytes), 1u);
}

// After the host unmapped the framebuffer, a refresh must not write through the old
// address. An inaccessible mapping placed there makes any such write crash the test.
void guard_unmapped(uint8_t *address) {
    // The framebuffer must be unmapped already: MAP_FIXED_NOREPLACE fails on an occupied address
    // instead of replacing what is there. The guard is never removed, so a later mapping cannot
    // land on the old address either.
    void *guard = mmap(address, static_cast<size_t>(sysconf(_SC_PAGESIZE)), PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    // A failure here returns from the helper only, and the calling test goes on.
    ASSERT_EQ(guard, address) << "could not guard the old mapping";
}

// The canvas's mapping: the one that lcd_init made.
uint8_t *start_canvas() {
    // ASSERT cannot be used in a function that returns a value. Failures are therefore recorded
    // with EXPECT, and callers that use the address check it for null.
    EXPECT_EQ(lcd_init(), 0);
    const std::vector<uint8_t *> mappings = devsim::fb_mappings();
    EXPECT_EQ(mappings.size(), 1u);
    return mappings.empty() ? nullptr : mappings[0];
}

TEST(Canvas, RefreshAfterTheHostClosedTheFramebufferWritesNothing) {
    uint8_t *panel = start_canvas();
    ASSERT_NE(panel, nullptr);
    draw(Bitmap(kBytes, 0xFF));
    // Removes the mapping while the canvas is still started and its bitmap full of ink, so the
    // refresh has something to convert but nowhere to put it.
    devctrl_close_lcd();
    guard_unmapped(panel);
    lcd_refresh();
    EXPECT_EQ(devsim::refresh_count(), 1);  // the request is still made
    expect_no_log();
}

TEST(Canvas, RefreshAfterTheHostReopenedElsewhereWritesNothing) {
    uint8_t *panel = start_canvas();
    ASSERT_NE(panel, nullptr);
    draw(Bitmap(kBytes, 0xFF));
    devctrl_close_lcd();
    guard_unmapped(panel);
    uint8_t *host_panel = nullptr;
    ASSERT_EQ(devctrl_open_lcd(&host_panel), 0);
    // The guard occupies the old address, so the new mapping has to be elsewhere; the test depends
    // on the two being different.
    ASSERT_NE(host_panel, panel);
    lcd_refresh();
    EXPECT_EQ(devsim::refresh_count(), 1);
    EXPECT_EQ(bits_set(devsim::fb_memory(), kBytes), 0u);  // not through the new one either

    // Started again, the canvas takes the host's mapping: it opens nothing itself.
    ASSERT_EQ(lcd_init(), 0);
    // Nothing is drawn after the restart: the ink comes from the bitmap that the canvas kept while
    // the framebuffer was closed.
    lcd_refresh();
    EXPECT_EQ(Bitmap(host_panel, host_panel + kBytes), Bitmap(kBytes, 0xFF));
    // One open by the first lcd_init and one by the host; the second lcd_init adds none.
    EXPECT_EQ(devsim::fb_open_flags().size(), 2u);
}

// The host may map the framebuffer before it starts the library: the canvas then draws
// through that mapping.
TEST(Canvas, InitTakesTheMappingThatTheHostMadeFirst) {
    uint8_t *host_panel = nullptr;
    ASSERT_EQ(devctrl_open_lcd(&host_panel), 0);
    ASSERT_EQ(lcd_init(), 0);
    // The one open is the host's own, made before the canvas started.
    EXPECT_EQ(devsim::fb_open_flags().size(), 1u);
    draw(Bitmap(kBytes, 0));
    lcd_draw_point(131, 63, 1);
    lcd_refresh();
    EXPECT_EQ(host_panel[0], 0x01);
    EXPECT_EQ(bits_set(host_panel, kBytes), 1u);
    EXPECT_TRUE(devsim::glass().at(131, 63));
}

TEST(Canvas, StartingAgainAfterTheHostClosedConvertsAgain) {
    start_canvas();
    devctrl_close_lcd();
    // No guard is placed in this test, so the new mapping may or may not have the old address;
    // either must work.
    uint8_t *panel = start_canvas();  // maps anew and takes the new address
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(devsim::fb_open_flags().size(), 2u);
    draw(Bitmap(kBytes, 0xFF));
    lcd_refresh();
    EXPECT_EQ(framebuffer_bytes(kBytes), Bitmap(kBytes, 0xFF));
}

TEST(Canvas, FramebufferSmallerThanThePanelIsNeverWritten) {
    // Set before the start, because lcd_init makes the mapping. 512 bytes are less than half of
    // the 1056 that a conversion writes.
    devsim::set_fb_size(512);
    // A small framebuffer does not fail the start; only the conversion is left out at each
    // refresh.
    ASSERT_EQ(lcd_init(), 0);
    EXPECT_EQ(devsim::fb_mappings_live(), 1);
    draw(Bitmap(kBytes, 0xFF));
    lcd_refresh();  // a conversion would run past the mapping's end
    EXPECT_EQ(devsim::refresh_count(), 1);
    // Counts just the 512 bytes that exist. They must stay blank, so not even the part that would
    // fit is converted.
    EXPECT_EQ(bits_set(devsim::fb_memory(), 512), 0u);
}

}  // namespace
