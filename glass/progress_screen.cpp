#include "glass/progress_screen.h"

#include <string.h>

#include "tavlo.h"
#include "tavlo_screen_facts.h"

namespace glasstext {
namespace {

// Where the library puts the trough and the bar on the picture.
constexpr tavlo_screens::Box kTrough = tavlo_screens::kProgressTrough;
constexpr int kTroughX = kTrough.x, kTroughY = kTrough.y;
constexpr int kTroughWidth = kTrough.width, kTroughHeight = kTrough.height;
constexpr int kBarX = tavlo_screens::kProgressBar.x, kBarY = tavlo_screens::kProgressBar.y;
constexpr int kBarHeight = tavlo_screens::kProgressBar.height;
constexpr int kBarMaxColumns = tavlo_screens::kProgressBar.width;

struct Word {
    int x, y, width;
    const char *chars;
};
// The lettering of the picture (src/screens/upgrading_image.cpp).
constexpr Word kWords[] = {{29, 14, 72, "Upgrading"}, {34, 36, 64, "Please wait..."}};
constexpr int kWordCount = sizeof kWords / sizeof kWords[0];

bool in_trough(int x, int y) {
    return x >= kTroughX && x < kTroughX + kTroughWidth && y >= kTroughY &&
           y < kTroughY + kTroughHeight;
}

bool picture_ink(int x, int y) {
    const int bit = x + kWidth * y;
    return (g_image_upgrading[bit / 8] >> (bit % 8)) & 1;
}

// The bar's length as its first row shows it.
int bar_length(const Pixels &ink) {
    // Counting stops at the first blank pixel; ink after a gap is left for read_progress to
    // reject.
    int columns = 0;
    while (columns < kBarMaxColumns && ink[kBarY][kBarX + columns]) ++columns;
    return columns;
}

bool on_bar(int x, int y, int columns) {
    return x >= kBarX && x < kBarX + columns && y >= kBarY && y < kBarY + kBarHeight;
}

}  // namespace

int bar_columns(int percentage) {
    if (percentage > 100) return kBarMaxColumns;
    if (percentage < 0) return 0;
    return percentage * kBarMaxColumns / 100;
}

// Adding 97 before dividing rounds up, the inverse of bar_columns rounding down: 51 % draws 4998 /
// 100 = 49 columns, and 49 columns give 4997 / 98 = 50.
int percentage_of_bar(int columns) { return (100 * columns + kBarMaxColumns - 1) / kBarMaxColumns; }

int read_progress(const Pixels &ink) {
    const int columns = bar_length(ink);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool expected = in_trough(x, y) ? on_bar(x, y, columns) : picture_ink(x, y);
            if (ink[y][x] != expected) return kNoProgress;
        }
    return percentage_of_bar(columns);
}

int progress_texts(Text *texts, int max) {
    for (int i = 0; i < kWordCount && i < max; ++i) {
        const Word &word = kWords[i];
        Text &text = texts[i];
        text = {};
        text.x = word.x;
        text.y = word.y;
        text.width = word.width;
        text.reverse = true;
        // The copy stops one byte short, so the zero set by the reset above still ends the text.
        strncpy(text.chars, word.chars, sizeof text.chars - 1);
    }
    return kWordCount;
}

}  // namespace glasstext
