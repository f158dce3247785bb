// Redraws only what changed on a line: a key or a blink tick changes a glyph or two and
// the cursor bar of the focused line, while its label, its frame and the rest of its
// value stay as they are. What this leaves on the canvas is, pixel for pixel, what
// drawing the whole line over it gives; where that cannot be told for sure (something
// else was drawn since, the box reaches past the screen, a glyph past the box), the
// whole line is drawn instead.
#include <string.h>

#include "graphics/partial.h"
#include "tavlo.h"
#include "widgets/widgets.h"

namespace {

constexpr int kGlyphRows = 12;

// The line drawn last, as it was drawn (its value wiped: only what it showed is kept),
// and the shadow bitmap's write count right after.
struct DrawnLine {
    const Ctrl *ctrl;
    Ctrl state;
    char shown[TAVLO_TEXT_SIZE];
    uint32_t writes;
};

DrawnLine g_drawn = {};

// Everything but the value and its cursor that the line's drawing depends on.
bool same_box_and_label(const Ctrl &a, const Ctrl &b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
           a.value_width == b.value_width && a.type == b.type && a.hidden == b.hidden &&
           a.focused == b.focused && a.frame == b.frame && a.font_size == b.font_size &&
           a.bkcolor == b.bkcolor && a.fgcolor == b.fgcolor && a.value_y == b.value_y &&
           a.align == b.align && a.reverse == b.reverse && a.text_option == b.text_option &&
           memcmp(a.label, b.label, sizeof a.label) == 0;
}

// A box on the screen whose value, whole glyphs and inverted rows included, stays in its
// rows: then drawing the line writes nothing outside its box but the column after it,
// which the value's glyphs reach only when they fill the value area (see fits).
bool stays_in_box(const Ctrl &line) {
    return line.x + line.width <= TAVLO_LCD_WIDTH && line.y + line.height <= TAVLO_LCD_HEIGHT &&
           line.value_width <= line.width && line.value_y == 0 && line.height >= kGlyphRows &&
           (line.font_size & 0xFF) <= line.height + 1;
}

// A line's value as drawn: its text, attribute block and layout, in columns counted from
// the value area's left edge.
struct Value {
    bool drawn;
    char shown[TAVLO_TEXT_SIZE];
    TextAttr attr;
    TextLayout layout;
};

void lay_out(const Ctrl &line, const char (&shown)[TAVLO_TEXT_SIZE], Value &value) {
    value.drawn =
        !line.hidden && (line.type == TAVLO_CTRL_EDIT || line.type == TAVLO_CTRL_PASSWORD);
    memcpy(value.shown, shown, sizeof value.shown);
    value.attr = value_attr(&line);
    value.layout =
        text_layout(value.attr, line.value_width, value.shown, line.font_size & 0xFF, true);
}

bool has_bar(const Value &value) {
    return value.drawn && value.layout.cursor_index != 255 && value.attr.cursor_visible;
}

int bar_column(const Value &value) { return value.layout.offset + value.layout.cursor_pen + 1; }

bool has_inverted(const Value &value) {
    return value.drawn && value.attr.invert_last && value.layout.cursor_glyph_width > 0;
}

Columns inverted_columns(const Value &value) {
    int right = value.layout.offset + value.layout.cursor_pen;
    return {right - value.layout.cursor_glyph_width + 1, right};
}

// Glyphs and bar end before the last column of the value area: the column past it (past
// the box) then holds nothing of the line.
bool fits(const Value &value, uint16_t value_width) {
    if (!value.drawn) return true;
    if (value.layout.offset + value.layout.width > value_width - 1) return false;
    return !has_bar(value) || bar_column(value) <= value_width - 1;
}

void widen(Columns &columns, int first, int last) {
    if (first < columns.first) columns.first = first;
    if (last > columns.last) columns.last = last;
}

int glyph_width(unsigned char code, uint8_t size) { return font_get_data(code, size)->width; }

int length_of(const unsigned char *codes) {
    return static_cast<int>(strlen(reinterpret_cast<const char *>(codes)));
}

// The columns of the glyphs that differ between the two drawings: from the first glyph
// that is another character or stands elsewhere, to the last one of either, found from
// the end in the same way.
void widen_by_glyphs(Columns &changed, const Value &before, const Value &after, uint8_t size) {
    const unsigned char *old_codes = before.drawn ? before.layout.codes : nullptr;
    const unsigned char *new_codes = after.drawn ? after.layout.codes : nullptr;
    int old_count = old_codes ? length_of(old_codes) : 0;
    int new_count = new_codes ? length_of(new_codes) : 0;
    int old_pen = before.layout.offset, new_pen = after.layout.offset;
    int i = 0;
    while (i < old_count && i < new_count && old_codes[i] == new_codes[i] && old_pen == new_pen) {
        old_pen += glyph_width(old_codes[i], size);
        new_pen = old_pen;
        i++;
    }
    if (i == old_count && i == new_count && old_pen == new_pen) return;
    int first = (old_pen < new_pen ? old_pen : new_pen) + 1;

    int old_end = before.layout.offset + (old_count ? before.layout.width : 0);
    int new_end = after.layout.offset + (new_count ? after.layout.width : 0);
    int j = old_count - 1, k = new_count - 1;
    while (j >= i && k >= i && old_codes[j] == new_codes[k] && old_end == new_end) {
        old_end -= glyph_width(old_codes[j], size);
        new_end = old_end;
        j--;
        k--;
    }
    widen(changed, first, old_end > new_end ? old_end : new_end);
}

// The value area's columns in which the two drawings differ; first > last when none.
Columns changed_columns(const Value &before, const Value &after, uint8_t size) {
    Columns changed = {INT_MAX, INT_MIN};
    widen_by_glyphs(changed, before, after, size);
    if (has_bar(before) != has_bar(after) || bar_column(before) != bar_column(after)) {
        if (has_bar(before)) widen(changed, bar_column(before), bar_column(before));
        if (has_bar(after)) widen(changed, bar_column(after), bar_column(after));
    }
    Columns old_block = inverted_columns(before), new_block = inverted_columns(after);
    if (has_inverted(before) != has_inverted(after) || old_block.first != new_block.first ||
        old_block.last != new_block.last) {
        if (has_inverted(before)) widen(changed, old_block.first, old_block.last);
        if (has_inverted(after)) widen(changed, new_block.first, new_block.last);
    }
    return changed;
}

// Draws the columns first to last of the line as drawing the whole line leaves them: its
// paper, the frame's pieces there, and the value; the label never reaches them.
void draw_columns(const Ctrl *line, const Value &value, Columns columns) {
    LineColours colours = line_colours(line);
    uint16_t first = static_cast<uint16_t>(columns.first);
    uint16_t last = static_cast<uint16_t>(columns.last);
    lcd_fill_color(first, line->y, last - first + 1, line->height, colours.paper);
    if (line->frame || line->focused) {
        FrameCorner corner = frame_corner(line);
        lcd_draw_line(first, line->y, last, line->y, colours.ink);
        lcd_draw_line(first, corner.y, last, corner.y, colours.ink);
        if (corner.x >= first && corner.x <= last)
            lcd_draw_line(corner.x, line->y, corner.x, corner.y, colours.ink);
    }
    if (value.drawn)
        draw_text_columns(value.attr, value.layout, line->x + label_width(line), line->y,
                          line->value_width, line->height, line->font_size & 0xFF, colours.ink,
                          columns);
}

bool redraw_changes(Ctrl *ctrl, Value &before, Value &after) {
    const Ctrl &drawn = g_drawn.state;
    if (g_drawn.ctrl != ctrl || g_drawn.writes != shadow_write_count()) return false;
    if (!same_box_and_label(drawn, *ctrl) || !stays_in_box(*ctrl)) return false;
    char shown[TAVLO_TEXT_SIZE];
    lay_out(drawn, g_drawn.shown, before);
    if (!shown_value(ctrl, shown)) memset(shown, 0, sizeof shown);
    lay_out(*ctrl, shown, after);
    explicit_bzero(shown, sizeof shown);
    if (!fits(before, ctrl->value_width) || !fits(after, ctrl->value_width)) return false;

    uint8_t size = ctrl->font_size & 0xFF;
    Columns changed = changed_columns(before, after, size);
    if (changed.first > changed.last) return true;
    int left = ctrl->x + label_width(ctrl);
    draw_columns(ctrl, after, {left + changed.first, left + changed.last});
    return true;
}

}  // namespace

bool redraw_line_changes(Ctrl *ctrl) {
    Value before, after;
    bool done = redraw_changes(ctrl, before, after);
    explicit_bzero(before.shown, sizeof before.shown);
    explicit_bzero(after.shown, sizeof after.shown);
    return done;
}

// Keys and blink ticks go to the focused line only; the others are drawn whole.
void remember_line(const Ctrl *ctrl) {
    g_drawn.ctrl = nullptr;
    if (!ctrl->focused) return;
    g_drawn.ctrl = ctrl;
    g_drawn.state = *ctrl;
    explicit_bzero(g_drawn.state.value, sizeof g_drawn.state.value);
    if (!shown_value(ctrl, g_drawn.shown)) memset(g_drawn.shown, 0, sizeof g_drawn.shown);
    g_drawn.writes = shadow_write_count();
}
