// Showing a template, and the modal loop that feeds keys and blink ticks to the dialog
// until the user confirms or cancels.
#include "tavlo.h"

#include <unistd.h>

#include "device/log.h"
#include "widgets/widgets.h"

namespace {

const useconds_t kPassUs = 50000;
const int kPassesPerBlink = 10;  // a blink tick about every 500 ms

// Passes since the last blink tick. It belongs to the library, not to one call, so the
// cursor keeps its rhythm from one form to the next.
int32_t g_blink_passes = 0;

// Keys typed into a password line stay out of the log.
bool password_has_focus(Dlg *dlg) {
    const Ctrl *ctrl = dlg_focused_ctrl(dlg);
    return ctrl != nullptr && ctrl->type == TAVLO_CTRL_PASSWORD;
}

// One key for the dialog: 1 or 2 when it ends the form.
int32_t hand_key(Dlg *dlg, int32_t key) {
    if (!password_has_focus(dlg)) qm_log_info("KEY = %d", key);
    if (dlg->handle_key == nullptr) return 0;
    return dlg->handle_key(dlg, static_cast<uint8_t>(key & 0xFF));
}

void count_pass(Dlg *dlg) {
    if (++g_blink_passes < kPassesPerBlink) return;
    if (dlg->blink != nullptr) dlg->blink(dlg);
    g_blink_passes = 0;
}

}  // namespace

extern "C" {

int32_t tavlo_open_display_info(DisplayInfo *info, int32_t wait) {
    Dlg *dlg = gp_dlgdisplay;
    open_dlg(dlg, info);
    // Without a dialog nothing could ever end the loop.
    if (wait == 0 || dlg == nullptr) return 0;
    for (;;) {
        usleep(kPassUs);
        int32_t key = key_get_keypressed();
        if (key != 0) {
            int32_t result = hand_key(dlg, key);
            if (result == TAVLO_RESULT_CONFIRMED || result == TAVLO_RESULT_CANCELLED) return result;
        }
        count_pass(dlg);
    }
}

}  // extern "C"
