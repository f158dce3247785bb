/*
 * Works out which texts of a template lose ink at the edges of their boxes or of the glass. For
 * each line with a box, cut_texts splits the box into label and value areas and has measure lay
 * the text out glyph by glyph, counting ink past the last column and row drawn. Nothing is kept
 * between calls; the caller supplies the font.
 */
#include "sim/preload/text_fit.h"

#include <string.h>

#include <algorithm>

namespace devsim {
namespace text_fit {
namespace {

constexpr int kFontSize = 12;
constexpr int kLimit = TAVLO_TEXT_SIZE - 1;

// A field as the library copies it: at most 63 characters, whatever the host wrote.
std::string field_text(const char (&field)[TAVLO_TEXT_SIZE]) {
    return std::string(field, strnlen(field, kLimit));
}

// A text of exactly 63 characters counts as full too, since it can't be told from a longer one
// that was cut.
bool field_full(const char (&field)[TAVLO_TEXT_SIZE]) {
    return strnlen(field, TAVLO_TEXT_SIZE) >= static_cast<size_t>(kLimit);
}

struct Box {
    int x, y, width, height;
    uint8_t align;
};

// Glyph bits run on from row to row without padding, lowest bit first: with a width of 6, column 2
// of row 1 is bit 8, the first bit of byte 1. Bits past the array count as blank.
bool ink_at(const Glyph *glyph, int column, int row) {
    const int bit = column + row * glyph->width;
    return bit / 8 < static_cast<int>(sizeof glyph->bits) &&
           ((glyph->bits[bit / 8] >> (bit % 8)) & 1);
}

// What of the text's ink falls outside what the box and the glass show.
Cut measure(const std::string &text, const Box &box, FontLookup font) {
    int text_width = 0;
    for (unsigned char c : text) text_width += font(c, kFontSize)->width;
    // A text as wide as its box or wider keeps this offset whatever its alignment, so it loses its
    // right end. Centred, 40 columns in a box of 60 start at offset 10.
    int offset = 1;
    if (box.align == TAVLO_ALIGN_CENTRE && text_width < box.width)
        offset = (box.width - text_width) / 2;
    else if (box.align == TAVLO_ALIGN_RIGHT && text_width < box.width)
        offset = box.width - text_width;
    // The last column that shows, itself included: hence no -1 for the box, but one for the glass.
    const int right = std::min(box.x + box.width, TAVLO_LCD_WIDTH - 1);
    // Counted from the box's top. It is zero or less when the box starts below the glass, and then
    // every row with ink is lost.
    const int rows_drawn = std::min(box.height + 2, TAVLO_LCD_HEIGHT - box.y);
    Cut cut;
    cut.text = text;
    int pen = 0, rightmost = right;
    bool lost_row[32] = {};
    for (unsigned char c : text) {
        const Glyph *glyph = font(c, kFontSize);
        const int left = box.x + offset + pen + 1;
        bool whole = true;
        for (int row = 0; row < glyph->height && row < 32; ++row)
            for (int column = 0; column < glyph->width; ++column) {
                // Only ink counts, so a glyph's blank margin may pass an edge without making a
                // cut.
                if (!ink_at(glyph, column, row)) continue;
                const bool past_right = left + column > right, below = row >= rows_drawn;
                if (past_right) rightmost = std::max(rightmost, left + column);
                if (below) lost_row[row] = true;
                whole = whole && !past_right && !below;
            }
        cut.characters += !whole;
        pen += glyph->width;
    }
    // Stays 0 when no ink passed the edge, because rightmost starts at right.
    cut.pixels = rightmost - right;
    cut.rows = static_cast<int>(std::count(lost_row, lost_row + 32, true));
    return cut;
}

}  // namespace

std::vector<Cut> cut_texts(const DisplayInfo &info, FontLookup font) {
    std::vector<Cut> cuts;
    for (int i = 0; i < TAVLO_DLG_LINES; ++i) {
        const DisplayLine &line = info.lines[i];
        // The control keeps the low 16 bits of each number.
        const uint16_t x = static_cast<uint16_t>(line.x), y = static_cast<uint16_t>(line.y);
        const uint16_t width = static_cast<uint16_t>(line.width);
        const uint16_t height = static_cast<uint16_t>(line.height);
        const uint16_t value_width = static_cast<uint16_t>(line.value_width);
        if (width == 0 || height == 0) continue;
        // A width of 100 with a value width of 40 leaves the label 60 columns; the value's area
        // then starts at x + 60.
        const uint16_t label_width = static_cast<uint16_t>(width - value_width);
        auto add = [&](Cut cut, bool value, bool full) {
            cut.line = i;
            cut.value = value;
            cut.at_limit = full;
            // A full field is reported even when all its ink shows.
            if (cut.pixels > 0 || cut.rows > 0 || cut.at_limit) cuts.push_back(cut);
        };
        add(measure(field_text(line.label), {x, y, label_width, height, line.align}, font), false,
            field_full(line.label));
        if (line.type != TAVLO_CTRL_EDIT && line.type != TAVLO_CTRL_PASSWORD) continue;
        std::string value = field_text(line.value);
        // Masked before measuring, so the width is that of the stars and the password itself stays
        // out of the report.
        if (line.type == TAVLO_CTRL_PASSWORD) value.assign(value.size(), '*');
        const Box area = {static_cast<uint16_t>(x + label_width), y, value_width, height,
                          line.align};
        add(measure(value, area, font), true, field_full(line.value));
    }
    return cuts;
}

std::string screen_name(const DisplayInfo &info) {
    // Goes by the order of the lines in the template, not by their place on the glass; a label
    // without a box is passed over.
    for (const DisplayLine &line : info.lines) {
        const std::string label = field_text(line.label);
        if (!label.empty() && line.width != 0 && line.height != 0) return label;
    }
    return "";
}

}  // namespace text_fit
}  // namespace devsim
