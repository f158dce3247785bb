// Reading the texts on the glass. The library draws every text with its one built-in
// font, so a text is found by the pictures of the font's own glyphs (font_get_data), in
// normal video (ink on the field) and in reverse video (field on ink), also where its box
// cuts it off. tavlo-sim reads screens with it, and so does tavlo-shot on the board: it
// needs only the library and the C library (no C++ run-time).
//
// What it takes for a text: the characters "!" to "~", and the ISO 8859-1 ones that the
// font draws after tavlo_set_charset (given in UTF-8), with spaces between them (one to
// four, three pixels each), laid out as the library lays them out, by adding the glyphs'
// widths. A glyph is recognised by its rows 1 to 10 (row 1 blank, ink in rows 2 to 10)
// over every column but its last, blank one, which a text leaves blank between glyphs; so
// a line or box that touches the text below or after it does not hide it, and one that
// runs through it is no text.
// - A character that its box cuts leaves the text there; when the part that is left is the
//   picture of a narrower glyph ("E" cut after its first column is an "l"), it reads as
//   that one.
// - A character inverted inside a text of normal video (the one being chosen in a form,
//   a space too) belongs to the text.
// - A cursor bar (a column inked over rows 1 to 10) on a character hides its first column:
//   the character still reads when two more of its columns tell it, as the one with the
//   least ink under the bar ("o", not "b"); otherwise the text ends there.
// - Where readings overlap, the one that explains the most ink is taken. A single mark, a
//   single character under a bar, and texts of strokes, dots and dashes alone ("l", "...",
//   "--") are not taken: the edges of lines, boxes and pictures look like them.
// - The stock progress screen gives the words of its picture (progress_screen.h).
#pragma once

namespace glasstext {

constexpr int kWidth = 132;
constexpr int kHeight = 64;
constexpr int kMaxChars = kWidth / 2;     // the narrowest glyphs are two pixels wide
constexpr int kMaxBytes = 2 * kMaxChars;  // in UTF-8, of which a Latin-1 character takes 2

struct Text {
    int x;                      // the left column of the first character's cell
    int y;                      // the top row of the cells (the y the text was drawn at)
    int width;                  // of all the cells, in pixels
    bool reverse;               // every character is light on ink
    char chars[kMaxBytes + 1];  // UTF-8
};

// ink[y][x]: the glass, true where a pixel is ink.
using Pixels = bool[kHeight][kWidth];

// Fills texts (at most max of them), top to bottom and left to right; gives how many it
// found, which may be more than max.
int read_texts(const Pixels &ink, Text *texts, int max);

// One text as a line of its own, without a line feed: `38,0 reverse "User Settings"`,
// `2,13 "User:"`. Gives what snprintf gives.
int format_text(const Text &text, char *line, int size);

}  // namespace glasstext
