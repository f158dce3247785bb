// One line of the dialog: a label on the left, an optional value on the right.
#include <stddef.h>
#include <string.h>

#include "tavlo.h"
#include "widgets/widgets.h"

// A host built on its own fills and reads this record, so its layout is fixed.
static_assert(sizeof(Ctrl) == 166, "Ctrl layout");
static_assert(offsetof(Ctrl, type) == 10, "Ctrl layout");
static_assert(offsetof(Ctrl, font_size) == 20, "Ctrl layout");
static_assert(offsetof(Ctrl, value_y) == 26, "Ctrl layout");
static_assert(offsetof(Ctrl, tap_pending) == 37, "Ctrl layout");
static_assert(offsetof(Ctrl, label) == 38, "Ctrl layout");
static_assert(offsetof(Ctrl, value) == 102, "Ctrl layout");
static_assert(alignof(Ctrl) == 2, "Ctrl layout");

namespace {

constexpr char kMaskChar = '*';

// The password line shows "*" for every character, except the one in front of the
// cursor while it is fresh (fewer than two blink ticks since it was typed).
void build_mask(const Ctrl *ctrl, const char (&value)[TAVLO_TEXT_SIZE],
                char (&mask)[TAVLO_TEXT_SIZE]) {
    memset(mask, 0, sizeof mask);
    size_t length = text_field_length(value);
    memset(mask, kMaskChar, length);
    size_t cursor = ctrl->cursor_index;
    if (cursor >= 1 && cursor <= length && ctrl->blink_count < 2)
        mask[cursor - 1] = value[cursor - 1];
}

void draw_value(const Ctrl *ctrl, TextAttr *attr, uint16_t ink) {
    char shown[TAVLO_TEXT_SIZE];
    if (!shown_value(ctrl, shown)) return;
    *attr = value_attr(ctrl);
    lcd_show_text(attr, ctrl->x + label_width(ctrl), ctrl->y + ctrl->value_y, ctrl->value_width,
                  ctrl->height, shown, ctrl->font_size & 0xFF, ink);
    // A password must not outlive its drawing on the stack.
    explicit_bzero(shown, sizeof shown);
}

// The whole line: paper, frame, label and value.
void draw_line(const Ctrl *ctrl) {
    TextAttr attr = value_attr(ctrl);
    attr.cursor_index = 255;  // the label has no cursor and never scrolls
    attr.cursor_visible = 0;
    attr.invert_last = 0;
    LineColours colours = line_colours(ctrl);
    lcd_fill_color(ctrl->x, ctrl->y, ctrl->width, ctrl->height, colours.paper);
    if (ctrl->frame || ctrl->focused) draw_frame(ctrl, colours.ink);
    if (ctrl->hidden) return;

    char label[TAVLO_TEXT_SIZE];
    copy_text_field(label, ctrl->label);
    lcd_show_text(&attr, ctrl->x, ctrl->y, label_width(ctrl), ctrl->height, label,
                  ctrl->font_size & 0xFF, colours.ink);
    draw_value(ctrl, &attr, colours.ink);
}

}  // namespace

void copy_text_field(char (&field)[TAVLO_TEXT_SIZE], const char *text) {
    size_t length = text ? strnlen(text, TAVLO_TEXT_SIZE - 1) : 0;
    // The source may be the field itself or overlap it.
    if (length > 0) memmove(field, text, length);
    memset(field + length, 0, TAVLO_TEXT_SIZE - length);
}

size_t text_field_length(const char (&field)[TAVLO_TEXT_SIZE]) {
    return strnlen(field, TAVLO_TEXT_SIZE - 1);
}

bool shown_value(const Ctrl *ctrl, char (&shown)[TAVLO_TEXT_SIZE]) {
    if (ctrl->type != TAVLO_CTRL_EDIT && ctrl->type != TAVLO_CTRL_PASSWORD) return false;
    // Work on a copy that surely ends within its field, whatever the host wrote.
    copy_text_field(shown, ctrl->value);
    if (ctrl->type == TAVLO_CTRL_PASSWORD) {
        char value[TAVLO_TEXT_SIZE];
        memcpy(value, shown, sizeof value);
        build_mask(ctrl, value, shown);
        explicit_bzero(value, sizeof value);
    }
    return true;
}

TextAttr value_attr(const Ctrl *ctrl) {
    TextAttr attr = {};
    attr.option = ctrl->text_option;
    attr.reverse = ctrl->reverse;
    attr.align = ctrl->align;
    attr.cursor_index = ctrl->cursor_index;
    attr.cursor_visible = ctrl->cursor_visible;
    attr.invert_last = ctrl->tap_pending;
    return attr;
}

LineColours line_colours(const Ctrl *ctrl) {
    LineColours colours = {static_cast<uint16_t>(ctrl->fgcolor & 1),
                           static_cast<uint16_t>(ctrl->bkcolor & 1)};
    if (ctrl->reverse) {
        colours.ink ^= 1;
        colours.paper ^= 1;
    }
    return colours;
}

uint16_t label_width(const Ctrl *ctrl) { return ctrl->width - ctrl->value_width; }

FrameCorner frame_corner(const Ctrl *ctrl) {
    int right = ctrl->x + ctrl->width;
    int bottom = ctrl->y + ctrl->height;
    return {static_cast<uint16_t>(right > TAVLO_LCD_WIDTH ? TAVLO_LCD_WIDTH - 1 : right - 1),
            static_cast<uint16_t>(bottom > TAVLO_LCD_HEIGHT ? TAVLO_LCD_HEIGHT - 1 : bottom - 1)};
}

// The frame runs along the box's outermost pixels, cut at the screen's right and
// bottom edges.
void draw_frame(const Ctrl *ctrl, uint16_t ink) {
    FrameCorner corner = frame_corner(ctrl);
    lcd_draw_rect(ctrl->x, ctrl->y, corner.x, corner.y, ink);
}

extern "C" {

TAVLO_API void ctrl_init(Ctrl *ctrl, uint8_t type, uint16_t x, uint16_t y, uint16_t width,
                         uint16_t height, uint16_t value_width, uint8_t extra, const char *label,
                         const char *value) {
    if (!ctrl) return;
    memset(ctrl, 0, sizeof *ctrl);
    ctrl->x = x;
    ctrl->y = y;
    ctrl->width = width;
    ctrl->height = height;
    ctrl->value_width = value_width;
    ctrl->extra = extra;
    ctrl->type = type;
    ctrl->bkcolor = 0;
    ctrl->fgcolor = 1;
    ctrl->font_size = 12;
    ctrl->dirty = 1;
    ctrl->input_mode = 1;
    copy_text_field(ctrl->label, label);
    copy_text_field(ctrl->value, value);
    if (type == TAVLO_CTRL_EDIT || type == TAVLO_CTRL_PASSWORD) {
        ctrl->cursor_visible = 1;
        ctrl->cursor_index = static_cast<uint8_t>(text_field_length(ctrl->value));
    }
}

TAVLO_API void ctrl_show(Ctrl *ctrl, uint8_t force) {
    if (!ctrl || ctrl->width == 0 || ctrl->height == 0) return;
    if (!force && !ctrl->dirty) return;
    lcd_set_redraw(ctrl->x, ctrl->y, ctrl->x + ctrl->width - 1, ctrl->y + ctrl->height - 1);
    ctrl->dirty = 0;
    if (!redraw_line_changes(ctrl)) draw_line(ctrl);
    remember_line(ctrl);
}

TAVLO_API void ctrl_set_pos(Ctrl *ctrl, uint16_t x, uint16_t y, uint16_t width, uint16_t height) {
    if (!ctrl) return;
    ctrl->x = x;
    ctrl->y = y;
    ctrl->width = width;
    ctrl->height = height;
    ctrl->dirty = 1;
}

TAVLO_API void ctrl_set_align(Ctrl *ctrl, uint8_t align) {
    if (!ctrl) return;
    ctrl->align = align;
    ctrl->dirty = 1;
}

TAVLO_API void ctrl_set_reverse(Ctrl *ctrl, uint8_t reverse) {
    if (!ctrl) return;
    ctrl->reverse = reverse;
    ctrl->dirty = 1;
}

TAVLO_API void ctrl_set_bkcolor(Ctrl *ctrl, uint16_t color) {
    if (!ctrl) return;
    ctrl->bkcolor = color;
    ctrl->dirty = 1;
}

TAVLO_API void ctrl_set_hide(Ctrl *ctrl, uint8_t hidden) {
    if (!ctrl) return;
    ctrl->hidden = hidden;
    ctrl->dirty = 1;
}

TAVLO_API void ctrl_set_roundrect(Ctrl *ctrl, uint8_t a, uint8_t b) {
    if (!ctrl) return;
    ctrl->round_a = a;
    ctrl->round_b = b;
    ctrl->dirty = 1;
}

// One blink tick: the cursor toggles, and the pending character ages; it stops being
// highlighted on the tick after the one that ended its cycling window.
TAVLO_API void ctrl_show_cursor(Ctrl *ctrl, uint8_t visible) {
    if (!ctrl) return;
    ctrl->cursor_visible = visible;
    if (ctrl->blink_count < 2)
        ctrl->blink_count++;
    else
        ctrl->tap_pending = 0;
    ctrl->dirty = 1;
}

}  // extern "C"
