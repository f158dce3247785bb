#include "glass/glass_text.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "glass/progress_screen.h"
#include "tavlo.h"

namespace glasstext {
namespace {

constexpr int kFirstCode = '!';
constexpr int kLastCode = '~';
// The upper half, ISO 8859-1, as a library that draws it has it in the font's records
// 161 to 255 (a host chooses it with tavlo_set_charset); a library without it has blank
// records there, which are left out.
constexpr int kFirstUpperCode = 161;
constexpr int kLastUpperCode = 255;
constexpr int kSoftHyphen = 173;  // drawn as the hyphen, and read as one
constexpr int kShapes = kLastCode - kFirstCode + 1 + kLastUpperCode - kFirstUpperCode + 1;
constexpr int kFontSize = 12;
// A glyph is compared over its rows 1 to 10: ink only in rows 2 to 10, and row 1 blank,
// which a line or box edge just above the ink would not leave.
constexpr int kTopRow = 1;
constexpr int kRows = 10;
constexpr unsigned kRowMask = (1u << kRows) - 1;
constexpr int kMaxColumns = 8;  // the widest glyph, "@", is 9 wide with its gap
constexpr int kSpaceWidth = 3;
constexpr int kMostSpaces = 4;
constexpr int kTopmostCell = -2;  // a cell may reach above the glass by its blank rows
constexpr int kCellTops = kHeight - kTopRow - kRows - kTopmostCell + 1;
constexpr int kVideos = 2;  // 0 normal, 1 reverse
constexpr int kMaxCandidates = 4096;

// A glyph as the reader compares it: its rows 1 to 10, column by column, without its gap.
struct Shape {
    int code;
    int width;
    unsigned columns[kMaxColumns];
    int ink;
    bool plain;    // its inked columns are all alike: a stroke, a dot or a dash
    bool hidable;  // told by its other columns where a cursor bar covers its first
};

int ink_of(unsigned column) {
    int count = 0;
    for (; column; column &= column - 1) ++count;
    return count;
}

bool is_plain(const Shape &shape) {
    unsigned inked = 0;
    for (int c = 0; c < shape.width - 1; ++c) {
        if (shape.columns[c] == 0) continue;
        if (inked != 0 && shape.columns[c] != inked) return false;
        inked = shape.columns[c];
    }
    return true;
}

bool is_hidable(const Shape &shape) {
    int inked = 0;
    for (int c = 1; c < shape.width - 1; ++c) inked += shape.columns[c] != 0;
    return inked >= 2;
}

// Shapes by their first column, and those that a cursor bar may cover by their second,
// each chained through its next.
struct Font {
    int count;
    Shape shapes[kShapes];
    int first[1 << kRows];
    int next[kShapes];
    int second[1 << kRows];
    int next_second[kShapes];
};

// Under a cursor bar, of the shapes that differ only in their first column the one with
// the least ink there is taken: an "o" rather than a "b".
void chain_by_first_column_ink(Font *font, int i) {
    const Shape &shape = font->shapes[i];
    int *link = &font->second[shape.columns[1]];
    while (*link >= 0 && ink_of(font->shapes[*link].columns[0]) <= ink_of(shape.columns[0]))
        link = &font->next_second[*link];
    font->next_second[i] = *link;
    *link = i;
}

// The glyph's rows 1 to 10, column by column; false when it has no ink.
bool shape_of(const Glyph *glyph, int code, Shape *shape) {
    shape->code = code;
    shape->width = glyph->width;
    shape->ink = 0;
    for (int c = 0; c < glyph->width - 1 && c < kMaxColumns; ++c) {
        unsigned column = 0;
        for (int r = 0; r < kRows; ++r) {
            const int bit = c + (kTopRow + r) * glyph->width;
            if (bit < 8 * static_cast<int>(sizeof glyph->bits) &&
                (glyph->bits[bit / 8] >> (bit % 8) & 1))
                column |= 1u << r;
        }
        shape->columns[c] = column;
        shape->ink += ink_of(column);
    }
    return shape->ink > 0;
}

bool same_shape(const Shape &a, const Shape &b) {
    if (a.width != b.width) return false;
    for (int c = 0; c < a.width - 1 && c < kMaxColumns; ++c)
        if (a.columns[c] != b.columns[c]) return false;
    return true;
}

// The shapes of the printable ASCII glyphs and of the upper half's, each picture once.
// Of the upper half, marks of one kind of column (a dot, a dash, two dots) are left out:
// what a box leaves of a cut character looks like them.
void collect_shapes(Font *font) {
    font->count = 0;
    const Glyph *records = font_get_data(0, kFontSize);  // record n is the glyph of code n
    for (int code = kFirstCode; code <= kLastUpperCode; ++code) {
        if (code > kLastCode && (code < kFirstUpperCode || code == kSoftHyphen)) continue;
        const Glyph *glyph = code <= kLastCode ? font_get_data(code, kFontSize) : records + code;
        Shape &shape = font->shapes[font->count];
        if (!shape_of(glyph, code, &shape) || (code > kLastCode && is_plain(shape))) continue;
        bool known = false;
        for (int i = 0; i < font->count && !known; ++i) known = same_shape(font->shapes[i], shape);
        if (!known) font->count++;
    }
}

void load_font(Font *font) {
    collect_shapes(font);
    for (int &head : font->first) head = -1;
    for (int &head : font->second) head = -1;
    for (int i = font->count - 1; i >= 0; --i) {
        Shape &shape = font->shapes[i];
        shape.plain = is_plain(shape);
        shape.hidable = is_hidable(shape);
        font->next[i] = font->first[shape.columns[0]];
        font->first[shape.columns[0]] = i;
        if (shape.hidable) chain_by_first_column_ink(font, i);
    }
}

// A score orders chains: more ink explained first, then fewer characters.
int score_of(int ink, int characters) { return ink * 128 - characters; }
static_assert(kMaxChars < 128, "the characters count below the ink");

constexpr uint8_t kChainEnds = UINT8_MAX;

// The best chain of characters that starts in each column of one row of cells, for each
// video of the text: worked out from the right, so each start knows its best continuation.
// A text in normal video may hold characters in reverse (the one being chosen in a form);
// a text in reverse video is reversed throughout.
struct Row {
    int top;  // the cells' top row
    int32_t score[kVideos][kWidth + 1];
    uint8_t shape[kVideos][kWidth];
    uint8_t shape_video[kVideos][kWidth];
    bool under_bar[kVideos][kWidth];
    uint8_t next_x[kVideos][kWidth];  // where the chain goes on, or kChainEnds
};

class Reader {
public:
    explicit Reader(const Pixels &ink) {
        load_font(&font_);
        for (int x = 0; x < kWidth; ++x) {
            uint64_t column = 0;
            for (int y = 0; y < kHeight; ++y)
                if (ink[y][x]) column |= uint64_t{1} << y;
            columns_[0][x] = column;
            columns_[1][x] = ~column;
        }
    }

    void work_out(int top, Row *row) const {
        row->top = top;
        for (int v = 0; v < kVideos; ++v) row->score[v][kWidth] = 0;
        for (int x = kWidth - 1; x >= 0; --x)
            for (int v = 0; v < kVideos; ++v) best_start(x, v, row);
    }

    const Shape &shape(int i) const { return font_.shapes[i]; }

private:
    // Rows 1 to 10 of the cell in column x, as ink of the given video; rows above the
    // glass read as blank.
    unsigned rows(int x, int video, int top) const {
        const int first = top + kTopRow;
        const uint64_t column = columns_[video][x];
        return static_cast<unsigned>((first >= 0 ? column >> first : column << -first) & kRowMask);
    }

    // The cursor bar stands on the first column of the character at the cursor.
    bool is_bar(int x, int video, int top) const { return rows(x, video, top) == kRowMask; }

    bool matches(const Shape &shape, int x, int video, int top, int from_column) const {
        if (x + shape.width - 1 > kWidth) return false;
        for (int c = from_column; c < shape.width - 1; ++c)
            if (rows(x + c, video, top) != shape.columns[c]) return false;
        return true;
    }

    bool blank(int from, int to, int video, int top) const {
        for (int x = from; x < to; ++x)
            if (rows(x, video, top) != 0) return false;
        return true;
    }

    // Spaces from column `from` on: blank, but for a cursor bar on the first, and in a text
    // of normal video for one inverted space (a space being chosen is shown like any other
    // character).
    bool spaces_between(int from, int to, int video, int top) const {
        bool chosen = video == 1;
        for (int x = from; x < to; x += kSpaceWidth) {
            const int start = x == from && is_bar(x, video, top) ? x + 1 : x;
            if (blank(start, x + kSpaceWidth, video, top)) continue;
            if (chosen || !blank(x, x + kSpaceWidth, 1, top)) return false;
            chosen = true;
        }
        return true;
    }

    // The best chain of a text of the given video from column x on, with the character
    // `shape` (in shape_video) first.
    void consider(int x, int video, int shape_video, int i, bool bar, Row *row) const {
        const Shape &shape = font_.shapes[i];
        const int end = x + shape.width;
        // Under a bar the first column is not seen: its ink explains nothing.
        const int ink = shape.ink - (bar ? ink_of(shape.columns[0]) : 0);
        int best = score_of(ink, 1), next_x = -1;
        // Text leaves the gap of a glyph blank; a line or a box edge runs through it. The
        // character being chosen in a text of normal video is inverted with its gap.
        const bool gap_blank = end > kWidth || rows(end - 1, shape_video, row->top) == 0;
        if (shape_video != video && !gap_blank) return;
        for (int spaces = 0; spaces <= kMostSpaces && gap_blank; ++spaces) {
            const int at = end + spaces * kSpaceWidth;
            if (at >= kWidth || !spaces_between(end, at, video, row->top)) break;
            const int score = score_of(ink, 1) + row->score[video][at];
            if (row->score[video][at] > 0 && score > best) best = score, next_x = at;
        }
        if (best <= row->score[video][x]) return;
        row->score[video][x] = best;
        row->shape[video][x] = static_cast<uint8_t>(i);
        row->shape_video[video][x] = static_cast<uint8_t>(shape_video);
        row->under_bar[video][x] = bar;
        row->next_x[video][x] = next_x < 0 ? kChainEnds : static_cast<uint8_t>(next_x);
    }

    void best_start(int x, int video, Row *row) const {
        row->score[video][x] = 0;
        for (int shape_video = video; shape_video < kVideos; ++shape_video) {
            const int top = row->top;
            for (int i = font_.first[rows(x, shape_video, top)]; i >= 0; i = font_.next[i])
                if (matches(font_.shapes[i], x, shape_video, top, 1))
                    consider(x, video, shape_video, i, false, row);
            if (!is_bar(x, shape_video, top) || x + 1 >= kWidth) continue;
            for (int i = font_.second[rows(x + 1, shape_video, top)]; i >= 0;
                 i = font_.next_second[i])
                if (matches(font_.shapes[i], x, shape_video, top, 2))
                    consider(x, video, shape_video, i, true, row);
        }
    }

    Font font_;
    uint64_t columns_[kVideos][kWidth];  // bit y of column x is pixel (x, y), then inverted
};

struct Candidate {
    int32_t score;
    int8_t top;
    uint8_t x;
    uint8_t video;
};

int by_score(const void *a, const void *b) {
    const Candidate &first = *static_cast<const Candidate *>(a);
    const Candidate &second = *static_cast<const Candidate *>(b);
    if (first.score != second.score) return first.score < second.score ? 1 : -1;
    if (first.top != second.top) return first.top - second.top;
    if (first.x != second.x) return first.x - second.x;
    return first.video - second.video;
}

int by_position(const void *a, const void *b) {
    const Text &first = *static_cast<const Text *>(a);
    const Text &second = *static_cast<const Text *>(b);
    if (first.y != second.y) return first.y - second.y;
    return first.x - second.x;
}

// Every start of a chain that is not the continuation of a chain further left.
int collect_starts(const Row &row, Candidate *candidates, int count) {
    bool continued[kVideos][kWidth] = {};
    for (int x = 0; x < kWidth; ++x)
        for (int v = 0; v < kVideos; ++v)
            if (row.score[v][x] > 0 && row.next_x[v][x] != kChainEnds)
                continued[v][row.next_x[v][x]] = true;
    for (int x = 0; x < kWidth; ++x)
        for (int v = 0; v < kVideos; ++v)
            if (row.score[v][x] > 0 && !continued[v][x] && count < kMaxCandidates)
                candidates[count++] = {row.score[v][x], static_cast<int8_t>(row.top),
                                       static_cast<uint8_t>(x), static_cast<uint8_t>(v)};
    return count;
}

// The Latin-1 letters are 192 to 255 but for the signs of multiplication and division.
bool is_letter_or_digit(int c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= 192 && c != 215 && c != 247);
}

// Appends a character in UTF-8, while it fits before the terminating NUL.
void append(Text *text, int *length, int code) {
    const int bytes = code < 0x80 ? 1 : 2;
    if (*length + bytes > kMaxBytes) return;
    if (bytes == 1) {
        text->chars[(*length)++] = static_cast<char>(code);
        return;
    }
    text->chars[(*length)++] = static_cast<char>(0xC0 | (code >> 6));
    text->chars[(*length)++] = static_cast<char>(0x80 | (code & 0x3F));
}

// Follows a chain, spelling its characters. False when they are all plain, or one mark or
// one character under a bar: strokes, dots, dashes, lone marks and a solid column beside
// a little ink are what lines, boxes and pictures show too.
bool spell(const Reader &reader, const Row &row, int x, int video, Text *text) {
    *text = {};
    text->x = x;
    text->y = row.top;
    text->reverse = true;
    bool telling = false, first_under_bar = row.under_bar[video][x];
    int length = 0, characters = 0, first_code = 0;
    for (int end = x; x >= 0;) {
        for (; end < x; end += kSpaceWidth, ++characters) append(text, &length, ' ');
        const Shape &shape = reader.shape(row.shape[video][x]);
        if (characters++ == 0) first_code = shape.code;
        append(text, &length, shape.code);
        telling = telling || !shape.plain;
        text->reverse = text->reverse && row.shape_video[video][x] == 1;
        end = x + shape.width;
        text->width = end - text->x;
        x = row.next_x[video][x] == kChainEnds ? -1 : row.next_x[video][x];
    }
    text->chars[length] = '\0';
    return telling && (characters > 1 || (is_letter_or_digit(first_code) && !first_under_bar));
}

// The ink rows of a text's cells, as bits of the glass's columns.
uint64_t ink_mask(int top) { return uint64_t{kRowMask >> 1} << (top + kTopRow + 1); }

bool overlaps(const uint64_t *taken, const Text &text) {
    for (int x = text.x; x < text.x + text.width - 1 && x < kWidth; ++x)
        if (taken[x] & ink_mask(text.y)) return true;
    return false;
}

void take(uint64_t *taken, const Text &text) {
    for (int x = text.x; x < text.x + text.width - 1 && x < kWidth; ++x)
        taken[x] |= ink_mask(text.y);
}

}  // namespace

int read_texts(const Pixels &ink, Text *texts, int max) {
    // Its words are lettering of the picture's own, which the font does not read.
    if (read_progress(ink) != kNoProgress) return progress_texts(texts, max);
    const Reader reader(ink);
    Row rows[kCellTops];
    Candidate candidates[kMaxCandidates];
    int count = 0;
    for (int i = 0; i < kCellTops; ++i) {
        reader.work_out(kTopmostCell + i, &rows[i]);
        count = collect_starts(rows[i], candidates, count);
    }
    qsort(candidates, static_cast<size_t>(count), sizeof candidates[0], by_score);

    // The best chains first; one that shares ink rows with a better one is a misreading.
    uint64_t taken[kWidth] = {};
    int found = 0;
    for (int i = 0; i < count; ++i) {
        const Candidate &candidate = candidates[i];
        Text text;
        if (!spell(reader, rows[candidate.top - kTopmostCell], candidate.x, candidate.video,
                   &text) ||
            overlaps(taken, text))
            continue;
        take(taken, text);
        if (found < max) texts[found] = text;
        ++found;
    }
    qsort(texts, static_cast<size_t>(found < max ? found : max), sizeof texts[0], by_position);
    return found;
}

int format_text(const Text &text, char *line, int size) {
    return snprintf(line, static_cast<size_t>(size), "%d,%d %s\"%s\"", text.x, text.y,
                    text.reverse ? "reverse " : "", text.chars);
}

}  // namespace glasstext
