// What the screens need of the widgets besides the public header.
#pragma once

#include <stddef.h>

#include "tavlo.h"

// Copies a text into a 64-byte field: at most 63 characters, the rest of the field NUL.
// A null text leaves the field empty. Nothing past the 63rd character is read, so a
// source without its NUL is cut, not overrun.
void copy_text_field(char (&field)[TAVLO_TEXT_SIZE], const char *text);

// Length of the text in a 64-byte field, at most 63 even when the NUL is missing.
size_t text_field_length(const char (&field)[TAVLO_TEXT_SIZE]);

// The control that has the dialog's focus, or null when none has it (focus above 11)
// or there is no dialog.
Ctrl *dlg_focused_ctrl(Dlg *dlg);

// What a line's value shows: the value, or a password line's mask; false for a line
// without a value. Wipe it after use: a password line's character in front of the cursor
// is there in clear.
bool shown_value(const Ctrl *ctrl, char (&shown)[TAVLO_TEXT_SIZE]);

// The attribute block with which ctrl_show draws a line's value.
TextAttr value_attr(const Ctrl *ctrl);

// A line's ink and paper, reverse video applied.
struct LineColours {
    uint16_t ink;
    uint16_t paper;
};
LineColours line_colours(const Ctrl *ctrl);

// The width of the label area: the box's width less the value's.
uint16_t label_width(const Ctrl *ctrl);

// The bottom right corner of a line's frame: the box's, cut at the screen's edges.
struct FrameCorner {
    uint16_t x;
    uint16_t y;
};
FrameCorner frame_corner(const Ctrl *ctrl);
void draw_frame(const Ctrl *ctrl, uint16_t ink);

// Draws only what changed on a line since ctrl_show drew it last, when what is on the
// canvas is known to be that drawing; false when the whole line must be drawn.
bool redraw_line_changes(Ctrl *ctrl);
// Notes a line as ctrl_show has just drawn it.
void remember_line(const Ctrl *ctrl);
