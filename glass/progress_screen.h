// The stock progress screen (tavlo_open_upgrading): the library's full-screen picture
// g_image_upgrading with a trough cleared on it, 100 x 10 pixels at (16, 49), and in the
// trough a bar of ink from (17, 50), 8 rows high and percentage * 98 / 100 columns long,
// rounded down. Its words are the picture's own lettering, not the font's glyphs, so the
// text reader (glass_text.h) takes them from here.
//
// The screen is recognised only whole: the glass is the picture everywhere outside the
// trough, and inside it is blank but for one bar of the shape above. Anything drawn over
// it (or a picture of its own that looks alike) makes it an ordinary screen.
//
// The bar has 99 lengths for 101 percentages: 0 and 1 % both draw the empty trough, 50 and
// 51 % both draw 49 columns. The bar reads as the smallest percentage that draws it, so
// every other percentage from 0 to 100 reads as itself; above 100 reads 100, below 0 reads 0.
#pragma once

#include "glass/glass_text.h"

namespace glasstext {

constexpr int kNoProgress = -1;

// The percentage the bar shows, or kNoProgress when the glass is not the progress screen.
int read_progress(const Pixels &ink);

// The columns of the bar that the library draws for a percentage.
int bar_columns(int percentage);

// The smallest percentage from 0 to 100 whose bar has that many columns (0 to 98).
int percentage_of_bar(int columns);

// The picture's words, "Upgrading" and "Please wait...", as texts in reverse video, each
// at its lettering's top left corner. Gives how many there are (2), filling at most max.
int progress_texts(Text *texts, int max);

}  // namespace glasstext
