// Showing a template, and the modal loop that feeds keys and blink ticks to the dialog
// until the user confirms or cancels.
#include "tavlo.h"

#include <pthread.h>
#include <string.h>
#include <unistd.h>

#include "device/log.h"
#include "device/pause.h"
#include "input/keypad.h"
#include "screens/waiting.h"
#include "widgets/widgets.h"

namespace {

const useconds_t kPassUs = 50000;
const int kPassesPerBlink = 10;  // a blink tick about every 500 ms
const uint8_t kBlinksUntilMasked = 2;

// Passes since the last blink tick. It belongs to the library, not to one call, so the
// cursor keeps its rhythm from one form to the next.
int32_t g_blink_passes = 0;

// The one waiting call, which a tavlo_deinit of another thread may have to end: a host's
// shutdown path does that, although only one thread may call the library. The lock is
// taken twice a waiting call; each pass reads only the atomic request.
pthread_mutex_t g_waiting_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_waiting_ended = PTHREAD_COND_INITIALIZER;
bool g_waiting = false;      // under the lock
pthread_t g_waiting_thread;  // under the lock, while g_waiting
bool g_end_requested = false;
bool g_ended_by_deinit = false;  // the waiting thread's own

bool end_requested() { return __atomic_load_n(&g_end_requested, __ATOMIC_ACQUIRE); }

// For the length of a waiting call.
struct WaitingCall {
    WaitingCall() {
        pthread_mutex_lock(&g_waiting_lock);
        g_waiting = true;
        g_waiting_thread = pthread_self();
        pthread_mutex_unlock(&g_waiting_lock);
        g_ended_by_deinit = false;
    }
    ~WaitingCall() {
        pthread_mutex_lock(&g_waiting_lock);
        g_waiting = false;
        __atomic_store_n(&g_end_requested, false, __ATOMIC_RELAXED);
        pthread_cond_broadcast(&g_waiting_ended);
        pthread_mutex_unlock(&g_waiting_lock);
    }
};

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

// Until the user confirms or cancels; 0 when no key can come any more, or when
// tavlo_deinit ends the form.
int32_t run_form(Dlg *dlg) {
    for (;;) {
        pause_fully(kPassUs);
        if (end_requested()) {
            g_ended_by_deinit = true;
            return 0;
        }
        int32_t key = key_get_keypressed();
        if (key != 0) {
            int32_t result = hand_key(dlg, key);
            if (result == TAVLO_RESULT_CONFIRMED || result == TAVLO_RESULT_CANCELLED) return result;
        } else if (key_reader_ended()) {
            return 0;
        }
        count_pass(dlg);
    }
}

// The form has ended: the last typed character must not stay readable on the panel
// until the host shows another screen, nor the password in the dialog's memory. Each
// password line is drawn once more all in "*", without the pending highlight, and its
// value is then wiped, with the multi-tap state that names its last character (the key
// and its place in the key's list); the template already holds what a confirmation
// wrote back.
void conceal_passwords(Dlg *dlg) {
    int count = dlg->count < TAVLO_DLG_LINES ? dlg->count : TAVLO_DLG_LINES;
    bool any = false;
    for (int i = 0; i < count; i++) {
        Ctrl *ctrl = &dlg->ctrls[i];
        if (ctrl->type != TAVLO_CTRL_PASSWORD) continue;
        ctrl->blink_count = kBlinksUntilMasked;
        ctrl->tap_pending = 0;
        ctrl->dirty = 1;
        any = true;
    }
    if (!any) return;
    dlg_show(dlg, 0);
    for (int i = 0; i < count; i++) {
        Ctrl *ctrl = &dlg->ctrls[i];
        if (ctrl->type != TAVLO_CTRL_PASSWORD) continue;
        explicit_bzero(ctrl->value, sizeof ctrl->value);
        ctrl->cursor_index = 0;
        ctrl->last_key = 0;
        ctrl->tap_index = 0;
    }
}

}  // namespace

void end_waiting_call() {
    pthread_mutex_lock(&g_waiting_lock);
    if (g_waiting) {
        __atomic_store_n(&g_end_requested, true, __ATOMIC_RELEASE);
        const bool other_thread = !pthread_equal(g_waiting_thread, pthread_self());
        while (other_thread && g_waiting) pthread_cond_wait(&g_waiting_ended, &g_waiting_lock);
    }
    pthread_mutex_unlock(&g_waiting_lock);
}

bool waiting_call_ended_by_deinit() { return g_ended_by_deinit; }

extern "C" {

int32_t tavlo_open_display_info(DisplayInfo *info, int32_t wait) {
    Dlg *dlg = gp_dlgdisplay;
    if (wait == 0) {
        open_dlg(dlg, info);
        return 0;
    }
    WaitingCall call;  // its first drawing included
    open_dlg(dlg, info);
    // Without a dialog, or without a line that takes keys, nothing could end the loop.
    if (dlg_focused_ctrl(dlg) == nullptr) return 0;
    int32_t result = run_form(dlg);
    conceal_passwords(dlg);
    return result;
}

}  // extern "C"
