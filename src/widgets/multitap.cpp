// Multi-tap text entry on an edit or password line: each key carries a list of
// characters, and pressing it again while its character is pending steps through them.
#include <string.h>

#include "tavlo.h"
#include "widgets/widgets.h"

namespace {

constexpr size_t kMaxLength = TAVLO_TEXT_SIZE - 1;

// Position of a key character in a mode's lists, or -1 for any other character.
int key_index(char key) {
    if (key >= '0' && key <= '9') return key - '0';
    if (key == '*') return 10;
    if (key == '#') return 11;
    return -1;
}

// The cursor as an index into the value; a host may have left it past the end.
size_t cursor_of(const Ctrl *ctrl, size_t length) {
    return ctrl->cursor_index < length ? ctrl->cursor_index : length;
}

// Ends the cycling window and the highlight at once.
void end_pending(Ctrl *ctrl) {
    ctrl->blink_count = 2;
    ctrl->tap_pending = 0;
    ctrl->dirty = 1;
}

// Inserts one character at the cursor; -1 when the value is full. The value is moved
// in place, with no copy of it elsewhere: it may be a password.
int ctrl_insert_char(Ctrl *ctrl, char c) {
    size_t length = text_field_length(ctrl->value);
    if (length >= kMaxLength) return -1;
    size_t cursor = cursor_of(ctrl, length);
    memmove(ctrl->value + cursor + 1, ctrl->value + cursor, length - cursor);
    ctrl->value[cursor] = c;
    memset(ctrl->value + length + 1, 0, sizeof ctrl->value - (length + 1));
    ctrl->cursor_index = static_cast<uint8_t>(cursor + 1);
    ctrl->dirty = 1;
    return 0;
}

}  // namespace

extern "C" {

TAVLO_API const char *ctrl_get_input_text(uint8_t mode) {
    return g_input_text[mode > 3 ? 1 : mode];
}

TAVLO_API void ctrl_switch_input(Ctrl *ctrl) {
    if (!ctrl) return;
    // A pending character stays pending: the same key then cycles on in the new list.
    ctrl->input_mode = (ctrl->input_mode + 1) % 4;
}

TAVLO_API int ctrl_del_char(Ctrl *ctrl) {
    if (!ctrl) return -1;
    size_t length = text_field_length(ctrl->value);
    size_t cursor = cursor_of(ctrl, length);
    if (cursor == 0) return -1;
    // In place, like an insertion; the character left behind at the end is cleared.
    memmove(ctrl->value + cursor - 1, ctrl->value + cursor, length - cursor);
    memset(ctrl->value + length - 1, 0, sizeof ctrl->value - (length - 1));
    ctrl->cursor_index = static_cast<uint8_t>(cursor - 1);
    end_pending(ctrl);
    return 0;
}

TAVLO_API int ctrl_add_char(Ctrl *ctrl, char key) {
    if (!ctrl || (ctrl->type != TAVLO_CTRL_EDIT && ctrl->type != TAVLO_CTRL_PASSWORD)) return -1;
    int index = key_index(key);
    if (index < 0) return -1;
    uint8_t mode = ctrl->input_mode > 3 ? 1 : ctrl->input_mode;
    const char *list = g_input_char_list[mode][index];
    size_t list_length = strnlen(list, sizeof g_input_char_list[0][0]);

    uint8_t tap = 0;
    bool cycling =
        ctrl->last_key == static_cast<uint8_t>(key) && ctrl->blink_count < 2 && list_length > 1;
    if (cycling) {
        // The pending character gives way to the next one of the list. Removing it
        // first makes room, so the insertion below cannot fail on a full value.
        tap = static_cast<uint8_t>((ctrl->tap_index + 1) % list_length);
        ctrl_del_char(ctrl);
    }
    // A value that stays full takes nothing, and the key leaves no trace: otherwise
    // its next press would count as cycling and replace a character typed earlier.
    if (ctrl_insert_char(ctrl, list[tap]) != 0) return -1;

    ctrl->tap_index = tap;
    ctrl->tap_pending = list_length > 1;
    ctrl->last_key = static_cast<uint8_t>(key);
    ctrl->blink_count = 0;
    return 0;
}

TAVLO_API void ctrl_move_left(Ctrl *ctrl) {
    if (!ctrl) return;
    if (ctrl->cursor_index > 0) ctrl->cursor_index--;
    end_pending(ctrl);
}

TAVLO_API void ctrl_move_right(Ctrl *ctrl) {
    if (!ctrl) return;
    if (ctrl->cursor_index < text_field_length(ctrl->value)) ctrl->cursor_index++;
    end_pending(ctrl);
}

}  // extern "C"
