// The twelve-line dialog: loads a screen template into its controls, draws them over a
// background, moves the focus and turns keys into text entry on the focused line.
#include <stddef.h>
#include <stdlib.h>

#include "device/log.h"
#include "tavlo.h"
#include "widgets/widgets.h"

// A host built on its own fills the template and reads the dialog through
// gp_dlgdisplay, so both layouts are fixed, for 32-bit ARM and for 64-bit hosts.
static_assert(sizeof(void *) == 4 || sizeof(void *) == 8, "32-bit or 64-bit pointers");
constexpr bool kPointers32 = sizeof(void *) == 4;
static_assert(sizeof(DisplayLine) == 156, "DisplayLine layout");
static_assert(offsetof(DisplayLine, align) == 20, "DisplayLine layout");
static_assert(offsetof(DisplayLine, type) == 24, "DisplayLine layout");
static_assert(offsetof(DisplayLine, label) == 25, "DisplayLine layout");
static_assert(offsetof(DisplayLine, value) == 89, "DisplayLine layout");
static_assert(offsetof(DisplayInfo, last_focus) == 2, "DisplayInfo layout");
static_assert(offsetof(DisplayInfo, background) == (kPointers32 ? 4 : 8), "DisplayInfo layout");
static_assert(offsetof(DisplayInfo, lines) == (kPointers32 ? 8 : 16), "DisplayInfo layout");
static_assert(sizeof(DisplayInfo) == (kPointers32 ? 1880 : 1888), "DisplayInfo layout");
static_assert(offsetof(Dlg, blink) == (kPointers32 ? 16 : 32), "Dlg layout");
static_assert(offsetof(Dlg, x) == (kPointers32 ? 20 : 40), "Dlg layout");
static_assert(offsetof(Dlg, id) == (kPointers32 ? 28 : 48), "Dlg layout");
static_assert(offsetof(Dlg, last_focus) == (kPointers32 ? 33 : 53), "Dlg layout");
static_assert(offsetof(Dlg, background) == (kPointers32 ? 36 : 56), "Dlg layout");
static_assert(offsetof(Dlg, ctrls) == (kPointers32 ? 40 : 64), "Dlg layout");
static_assert(offsetof(Dlg, display_info) == (kPointers32 ? 2032 : 2056), "Dlg layout");
static_assert(sizeof(Dlg) == (kPointers32 ? 2036 : 2064), "Dlg layout");

namespace {

constexpr uint8_t kLastLine = TAVLO_DLG_LINES - 1;
constexpr uint16_t kBandHeight = 8;

// The focus range as navigation sees it: an index above 11 is taken as 11, so that the
// focus never leaves the twelve controls.
struct FocusRange {
    uint8_t first;
    uint8_t last;
};

FocusRange focus_range(const Dlg *dlg) {
    FocusRange range;
    range.first = dlg->first_focus > kLastLine ? kLastLine : dlg->first_focus;
    range.last = dlg->last_focus > kLastLine ? kLastLine : dlg->last_focus;
    return range;
}

// Outside its range the focus stays put, and so it does when the template gives a first
// index above the last one, even where both come down to line 11.
bool can_navigate(const Dlg *dlg, FocusRange range) {
    if (dlg->first_focus > dlg->last_focus) return false;
    return dlg->focus >= range.first && dlg->focus <= range.last;
}

// Ends the old line's pending character, so that no multi-tap cycling resumes there.
void leave_focus(Ctrl *ctrl) {
    ctrl->focused = 0;
    ctrl->tap_pending = 0;
    ctrl->cursor_visible = 0;
    ctrl->blink_count = 2;
    ctrl->dirty = 1;
}

void paint_background(Dlg *dlg) {
    if (dlg->background != 0 && dlg->background != 1) {
        const uint8_t *picture = reinterpret_cast<const uint8_t *>(dlg->background);
        // Unsigned: the largest dialog a host can set makes a product past INT_MAX.
        uint32_t length = uint32_t(dlg->width) * dlg->height / 8;
        lcd_draw_icon(0, 0, dlg->width, dlg->height, picture, static_cast<int>(length));
        return;
    }
    uint16_t color = dlg->background == 1 ? 1 : 0;
    for (int band = 0; band < dlg->height / kBandHeight; band++)
        lcd_fill_color(0, kBandHeight * band, dlg->width, kBandHeight, color);
}

void dlg_load(Dlg *dlg, DisplayInfo *info) {
    if (!dlg || !info) return;
    dlg->display_info = info;
    dlg->background = info->background;
    for (int i = 0; i < TAVLO_DLG_LINES; i++) {
        const DisplayLine &line = info->lines[i];
        Ctrl *ctrl = &dlg->ctrls[i];
        // Every line starts as a label, so an edit line opens with its cursor at the
        // first character and the cursor hidden until the first blink tick.
        ctrl_init(ctrl, TAVLO_CTRL_LABEL, static_cast<uint16_t>(line.x),
                  static_cast<uint16_t>(line.y), static_cast<uint16_t>(line.width),
                  static_cast<uint16_t>(line.height), static_cast<uint16_t>(line.value_width), 0,
                  line.label, line.value);
        ctrl_set_align(ctrl, line.align);
        ctrl_set_reverse(ctrl, line.reverse);
        ctrl->frame = line.frame;
        ctrl->type = line.type;
    }
    if (info->focus <= kLastLine) dlg->ctrls[info->focus].focused = 1;
    dlg->focus = info->focus;
    dlg->first_focus = info->first_focus;
    dlg->last_focus = info->last_focus;
    dlg->count = TAVLO_DLG_LINES;
}

// The character that a key code hands to multi-tap entry, or 0 for other codes.
char key_character(uint8_t key) {
    if (key >= TAVLO_KEY_1 && key <= 9) return static_cast<char>('0' + key);
    if (key == TAVLO_KEY_0) return '0';
    if (key == TAVLO_KEY_STAR) return '*';
    if (key == TAVLO_KEY_HASH) return '#';
    return 0;
}

// The host receives what was typed in the template it handed in.
void write_back(Dlg *dlg) {
    DisplayInfo *info = dlg->display_info;
    if (!info) return;
    for (int i = 0; i < TAVLO_DLG_LINES; i++)
        copy_text_field(info->lines[i].value, dlg->ctrls[i].value);
}

// The line that takes the focus keeps typing in the input mode of the one left.
void move_focus(Dlg *dlg, void (*move)(Dlg *)) {
    uint8_t mode = dlg_focused_ctrl(dlg)->input_mode;
    move(dlg);
    dlg_focused_ctrl(dlg)->input_mode = mode;
}

void switch_input(Dlg *dlg, Ctrl *ctrl) {
    ctrl_switch_input(ctrl);
    Ctrl *caption = &dlg->ctrls[TAVLO_MODE_CAPTION_LINE];
    copy_text_field(caption->label, ctrl_get_input_text(ctrl->input_mode));
    caption->dirty = 1;
}

int32_t dlg_handle_key(Dlg *dlg, uint8_t key) {
    Ctrl *ctrl = dlg_focused_ctrl(dlg);
    if (!ctrl) return TAVLO_RESULT_NONE;
    switch (key) {
    case TAVLO_KEY_OK:
    case TAVLO_KEY_CONFIRM:
        write_back(dlg);
        return TAVLO_RESULT_CONFIRMED;
    case TAVLO_KEY_CANCEL:
        return TAVLO_RESULT_CANCELLED;
    case TAVLO_KEY_UP:
        move_focus(dlg, dlg_prev_item);
        break;
    case TAVLO_KEY_DOWN:
        move_focus(dlg, dlg_next_item);
        break;
    case TAVLO_KEY_LEFT:
        ctrl_move_left(ctrl);
        break;
    case TAVLO_KEY_RIGHT:
        ctrl_move_right(ctrl);
        break;
    case TAVLO_KEY_BACKSPACE:
    case TAVLO_KEY_DELETE:
        ctrl_del_char(ctrl);
        break;
    case TAVLO_KEY_INPUT_MODE:
        switch_input(dlg, ctrl);
        break;
    default:
        if (char c = key_character(key)) ctrl_add_char(ctrl, c);
        break;
    }
    dlg_show(dlg, 0);
    return TAVLO_RESULT_STAYS;
}

void dlg_blink(Dlg *dlg) {
    Ctrl *ctrl = dlg_focused_ctrl(dlg);
    if (!ctrl) return;
    ctrl_show_cursor(ctrl, ctrl->cursor_visible ? 0 : 1);
    dlg_show(dlg, 0);
}

void dlg_reserved(Dlg *, uint8_t) {}

}  // namespace

Ctrl *dlg_focused_ctrl(Dlg *dlg) {
    if (!dlg || dlg->focus > kLastLine) return nullptr;
    return &dlg->ctrls[dlg->focus];
}

extern "C" {

TAVLO_API Dlg *dlg_init(void) {
    Dlg *dlg = static_cast<Dlg *>(calloc(1, sizeof(Dlg)));
    if (!dlg) return nullptr;
    dlg->load = dlg_load;
    dlg->show = dlg_show;
    dlg->handle_key = dlg_handle_key;
    dlg->reserved = dlg_reserved;
    dlg->blink = dlg_blink;
    dlg->width = TAVLO_LCD_WIDTH;
    dlg->height = TAVLO_LCD_HEIGHT;
    dlg->dirty = 1;
    return dlg;
}

TAVLO_API void open_dlg(Dlg *dlg, DisplayInfo *info) {
    if (!dlg) return;
    qm_log_debug("Opened Dialog 0x%X.", static_cast<unsigned>(dlg->id));
    if (dlg->load) dlg->load(dlg, info);
    if (dlg->show) dlg->show(dlg, 1);
}

TAVLO_API void dlg_show(Dlg *dlg, uint8_t force) {
    if (!dlg) return;
    bool forced = force || dlg->dirty;
    if (forced) {
        lcd_set_redraw(dlg->x, dlg->y, dlg->x + dlg->width - 1, dlg->y + dlg->height - 1);
        paint_background(dlg);
        dlg->dirty = 0;
    }
    // A host may have written count itself; there are never more than twelve controls.
    int count = dlg->count < TAVLO_DLG_LINES ? dlg->count : TAVLO_DLG_LINES;
    for (int i = 0; i < count; i++) ctrl_show(&dlg->ctrls[i], forced);
    lcd_refresh();
}

TAVLO_API void dlg_next_item(Dlg *dlg) {
    if (!dlg) return;
    FocusRange range = focus_range(dlg);
    if (!can_navigate(dlg, range)) return;
    leave_focus(&dlg->ctrls[dlg->focus]);
    dlg->focus = dlg->focus == range.last ? range.first : dlg->focus + 1;
    Ctrl *ctrl = &dlg->ctrls[dlg->focus];
    ctrl->focused = 1;
    ctrl->dirty = 1;  // the cursor shows from the next blink tick on
}

TAVLO_API void dlg_prev_item(Dlg *dlg) {
    if (!dlg) return;
    FocusRange range = focus_range(dlg);
    if (!can_navigate(dlg, range)) return;
    leave_focus(&dlg->ctrls[dlg->focus]);
    dlg->focus = dlg->focus == range.first ? range.last : dlg->focus - 1;
    Ctrl *ctrl = &dlg->ctrls[dlg->focus];
    ctrl->focused = 1;
    ctrl->cursor_visible = 1;  // unlike a move down, the cursor shows at once
    ctrl->dirty = 1;
}

}  // extern "C"
