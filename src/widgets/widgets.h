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
