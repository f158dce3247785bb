// Which texts of a screen template the glass shows cut, measured as the library lays them
// out when it loads the template: each line's label in the box left of its value area,
// an edit or password line's value (a password as its "*"s) in that area, aligned, from
// two columns in when left-aligned, cut past the box's right edge (the column after it
// is still drawn) and past the glass's, and below the box's rows (two more than its
// height) and the glass's. The glyphs come from the library's own font.
#pragma once

#include <string>
#include <vector>

#include "tavlo.h"

namespace devsim {
namespace text_fit {

using FontLookup = const Glyph *(*)(int code, int size);

struct Cut {
    int line = 0;           // of the template
    bool value = false;     // the value, else the label
    std::string text;       // as the glass would show it whole (a password as "*"s)
    int pixels = 0;         // columns of ink past the right edge
    int rows = 0;           // rows of ink below the bottom edge
    int characters = 0;     // characters not shown whole
    bool at_limit = false;  // the field is full: 63 characters, a longer text was cut to them
};

std::vector<Cut> cut_texts(const DisplayInfo &info, FontLookup font);

// The screen's name in a report: its first text, such as a title.
std::string screen_name(const DisplayInfo &info);

}  // namespace text_fit
}  // namespace devsim
