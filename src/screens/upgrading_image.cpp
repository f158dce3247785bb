// The full-screen picture behind the progress bar: "Upgrading" and "Please wait..."
// left clear on a set field, between two zigzag borders. The lettering is drawn here as
// text ('#' is a pixel of a letter) and turned into the 1056 picture bytes when the
// library is compiled.
#include "tavlo.h"

#include <stddef.h>

namespace {

constexpr int kWidth = TAVLO_LCD_WIDTH;
constexpr int kHeight = TAVLO_LCD_HEIGHT;

// "Upgrading", its top left corner at (29, 14): capitals and ascenders 10 rows high,
// descenders 3 more.
constexpr int kLargeX = 29, kLargeY = 14, kLargeWidth = 72, kLargeHeight = 13;
constexpr const char *kLarge[kLargeHeight] = {
    "##...##.........................................##..##..................",
    "##...##.........................................##..##..................",
    "##...##.........................................##......................",
    "##...##..##.###....###.##..##.##...#####....###.##..##..##.###....###.##",
    "##...##..###..##..##..###..####...##...##..##..###..##..###..##..##..###",
    "##...##..##...##..##...##..###.........##..##...##..##..##...##..##...##",
    "##...##..##...##..##...##..##......######..##...##..##..##...##..##...##",
    "##...##..##...##..##...##..##.....##...##..##...##..##..##...##..##...##",
    ".#####...###..##..##..###..##.....##..###..##..###..##..##...##..##..###",
    "..###....##.###....###.##..##......###.##...###.##..##..##...##...###.##",
    ".........##............##.............................................##",
    ".........##.......##..##.........................................##..##.",
    ".........##........####...........................................####..",
};

// "Please wait...", its top left corner at (34, 36).
constexpr int kSmallX = 34, kSmallY = 36, kSmallWidth = 64, kSmallHeight = 8;
constexpr const char *kSmall[kSmallHeight] = {
    "####..##........................................................",
    "#...#..#............................................#..#........",
    "#...#..#...............................................#........",
    "####...#..###...###...####..###.......#.....#..###..#.####......",
    "#......#.#...#.....#.#.....#...#......#..#..#.....#.#..#........",
    "#......#.#####..####..###..#####......#..#..#..####.#..#........",
    "#......#.#.....#...#.....#.#..........#..#..#.#...#.#..#........",
    "#......#..####..####.####...####.......##.##...####.#...##.#.#.#",
};

struct Lettering {
    int x, y, width, height;
    const char *const *rows;
};
constexpr Lettering kLettering[] = {
    {kLargeX, kLargeY, kLargeWidth, kLargeHeight, kLarge},
    {kSmallX, kSmallY, kSmallWidth, kSmallHeight, kSmall},
};

constexpr int text_length(const char *text) {
    int length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

constexpr bool rows_fit(const Lettering &block) {
    for (int row = 0; row < block.height; ++row)
        if (text_length(block.rows[row]) != block.width) return false;
    return true;
}
static_assert(rows_fit(kLettering[0]) && rows_fit(kLettering[1]),
              "every row of the lettering is as wide as its block");

// The border steps in and out every three rows.
constexpr bool on_border(int x, int y) {
    if ((y / 3) % 2 == 0) return (x >= 5 && x <= 7) || (x >= 127 && x <= 129);
    return (x >= 2 && x <= 4) || (x >= 124 && x <= 126);
}

constexpr bool on_letter(int x, int y) {
    for (const Lettering &block : kLettering) {
        int column = x - block.x, row = y - block.y;
        if (column >= 0 && column < block.width && row >= 0 && row < block.height)
            return block.rows[row][column] == '#';
    }
    return false;
}

struct Picture {
    uint8_t bytes[TAVLO_LCD_BYTES];
};

constexpr Picture draw_picture() {
    Picture picture{};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            if (on_border(x, y) || on_letter(x, y)) continue;
            int bit = x + kWidth * y;
            picture.bytes[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
        }
    return picture;
}

constexpr Picture kPicture = draw_picture();

}  // namespace

// An exported array cannot be initialised from a constexpr object in one step, so its
// 1056 elements are spelled out by repetition.
#define TAVLO_BYTE_1(i) kPicture.bytes[i]
#define TAVLO_BYTE_4(i) \
    TAVLO_BYTE_1(i), TAVLO_BYTE_1(i + 1), TAVLO_BYTE_1(i + 2), TAVLO_BYTE_1(i + 3)
#define TAVLO_BYTE_16(i) \
    TAVLO_BYTE_4(i), TAVLO_BYTE_4(i + 4), TAVLO_BYTE_4(i + 8), TAVLO_BYTE_4(i + 12)
#define TAVLO_BYTE_64(i) \
    TAVLO_BYTE_16(i), TAVLO_BYTE_16(i + 16), TAVLO_BYTE_16(i + 32), TAVLO_BYTE_16(i + 48)
#define TAVLO_BYTE_256(i) \
    TAVLO_BYTE_64(i), TAVLO_BYTE_64(i + 64), TAVLO_BYTE_64(i + 128), TAVLO_BYTE_64(i + 192)
#define TAVLO_BYTE_1024(i) \
    TAVLO_BYTE_256(i), TAVLO_BYTE_256(i + 256), TAVLO_BYTE_256(i + 512), TAVLO_BYTE_256(i + 768)

static_assert(TAVLO_LCD_BYTES == 1024 + 2 * 16, "the repetition below covers the picture");

extern "C" {

const uint8_t g_image_upgrading[TAVLO_LCD_BYTES] = {TAVLO_BYTE_1024(0), TAVLO_BYTE_16(1024),
                                                    TAVLO_BYTE_16(1040)};

}  // extern "C"
