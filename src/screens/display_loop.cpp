// Showing a template, and the modal loop that feeds keys and blink ticks to the dialog
// until the user confirms or cancels.
#include "tavlo.h"

#include <pthread.h>
#include <string.h>
#include <unistd.h>

#include "device/log.h"
#include "device/pause.h"
#include "graphics/canvas.h"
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
// shutdown path does that, although only one thread may call the library. Deinit asks
// every waiting call begun before it to end by moving the end epoch on; each pass reads
// only that and counts itself, so that deinit sees a form that still runs. The lock is
// taken twice a waiting call.
pthread_mutex_t g_waiting_lock = PTHREAD_MUTEX_INITIALIZER;
struct Registration {
    bool waiting = false;
    pthread_t thread = {};
};
Registration g_waiting_call;  // under the lock
uint32_t g_end_epoch = 0;     // atomic
uint32_t g_passes = 0;        // atomic: passes of the waiting call
thread_local bool t_ended_by_deinit = false;
thread_local bool t_refused = false;

// A waiting call that made no pass while deinit paused this many passes' time has left
// the loop without ending it (by a jump out of a signal handler, say); a form that is
// merely slow (a host's logger that blocks) is safe too, since the canvas lock keeps
// deinit from freeing what it draws.
const int kStalledPasses = 20;

// A child of fork has no thread of its parent's but the one that forked: a form that waits
// in the parent does not wait in the child.
void waiting_after_fork_in_child() {
    pthread_mutex_init(&g_waiting_lock, nullptr);
    g_waiting_call = Registration();
}

// For the length of a waiting call. A call on a thread while another thread's form waits
// is refused; one on the same thread (from a host's handler, or after a jump out of the
// previous one) takes over until it returns.
struct WaitingCall {
    Dlg *dlg = nullptr;
    Registration before;
    uint32_t epoch = 0;
    bool admitted = false;

    WaitingCall() {
        static pthread_once_t once = PTHREAD_ONCE_INIT;
        pthread_once(&once, [] { pthread_atfork(nullptr, nullptr, waiting_after_fork_in_child); });
        pthread_mutex_lock(&g_waiting_lock);
        before = g_waiting_call;
        admitted = !before.waiting || pthread_equal(before.thread, pthread_self());
        if (admitted) {
            g_waiting_call.waiting = true;
            g_waiting_call.thread = pthread_self();
            epoch = __atomic_load_n(&g_end_epoch, __ATOMIC_ACQUIRE);
        }
        pthread_mutex_unlock(&g_waiting_lock);
        t_ended_by_deinit = false;
        t_refused = !admitted;
    }
    void leave() {
        pthread_mutex_lock(&g_waiting_lock);
        g_waiting_call = before;
        pthread_mutex_unlock(&g_waiting_lock);
    }
    bool end_requested() const { return __atomic_load_n(&g_end_epoch, __ATOMIC_ACQUIRE) != epoch; }
};

// Keys typed into a password line stay out of the log.
bool password_has_focus(Dlg *dlg) {
    const Ctrl *ctrl = dlg_focused_ctrl(dlg);
    return ctrl != nullptr && ctrl->type == TAVLO_CTRL_PASSWORD;
}

// One key for the dialog: 1 or 2 when it ends the form. The keypad's codes are below 256;
// a code above is another device's (a mouse's buttons are 272 to 274), whose low 8 bits
// would be a keypad key (273 would confirm).
int32_t hand_key(Dlg *dlg, int32_t key) {
    if (key < 0 || key > 0xFF) {
        qm_log_info("KEY = %d is no keypad key, ignored.", key);
        return 0;
    }
    if (!password_has_focus(dlg)) qm_log_info("KEY = %d", key);
    if (dlg->handle_key == nullptr) return 0;
    canvas_hold();
    const int32_t result = dlg->handle_key(dlg, static_cast<uint8_t>(key));
    canvas_release();
    return result;
}

void count_pass(Dlg *dlg) {
    if (++g_blink_passes < kPassesPerBlink) return;
    if (dlg->blink != nullptr) {
        canvas_hold();
        dlg->blink(dlg);
        canvas_release();
    }
    g_blink_passes = 0;
}

// Until the user confirms or cancels; 0 when no key can come any more, or when
// tavlo_deinit ends the form.
int32_t run_form(Dlg *dlg, const WaitingCall &call) {
    for (;;) {
        pause_fully(kPassUs);
        __atomic_add_fetch(&g_passes, 1, __ATOMIC_RELAXED);
        if (call.end_requested()) {
            t_ended_by_deinit = true;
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

bool holds_a_secret(const Ctrl &ctrl) {
    return ctrl.value[0] != '\0' || ctrl.last_key != 0 || ctrl.tap_pending != 0;
}

}  // namespace

// The form has ended: the last typed character must not stay readable on the panel
// until the host shows another screen, nor the password in the dialog's memory. Each
// password line is drawn once more all in "*", without the pending highlight, and its
// value is then wiped, with the multi-tap state that names its last character (the key
// and its place in the key's list); the template already holds what a confirmation
// wrote back.
void conceal_passwords(Dlg *dlg, Concealed which) {
    if (dlg == nullptr) return;
    int count = dlg->count < TAVLO_DLG_LINES ? dlg->count : TAVLO_DLG_LINES;
    bool any = false;
    canvas_hold();
    for (int i = 0; i < count; i++) {
        Ctrl *ctrl = &dlg->ctrls[i];
        if (ctrl->type != TAVLO_CTRL_PASSWORD) continue;
        if (which == Concealed::Holding && !holds_a_secret(*ctrl)) continue;
        ctrl->blink_count = kBlinksUntilMasked;
        ctrl->tap_pending = 0;
        ctrl->dirty = 1;
        any = true;
    }
    if (any) dlg_show(dlg, 0);
    for (int i = 0; i < count && any; i++) {
        Ctrl *ctrl = &dlg->ctrls[i];
        if (ctrl->type != TAVLO_CTRL_PASSWORD) continue;
        explicit_bzero(ctrl->value, sizeof ctrl->value);
        ctrl->cursor_index = 0;
        ctrl->last_key = 0;
        ctrl->tap_index = 0;
    }
    canvas_release();
}

namespace {

bool waiting_elsewhere() {
    pthread_mutex_lock(&g_waiting_lock);
    const bool elsewhere =
        g_waiting_call.waiting && !pthread_equal(g_waiting_call.thread, pthread_self());
    pthread_mutex_unlock(&g_waiting_lock);
    return elsewhere;
}

// The form of another thread has been asked to end: wait until it has, or until it has
// stood still for kStalledPasses pauses, when its registration is dropped.
void wait_for_waiting_call() {
    uint32_t passes = __atomic_load_n(&g_passes, __ATOMIC_RELAXED);
    for (int stalled = 0; waiting_elsewhere();) {
        pause_fully(kPassUs);
        const uint32_t now = __atomic_load_n(&g_passes, __ATOMIC_RELAXED);
        stalled = now == passes ? stalled + 1 : 0;
        passes = now;
        if (stalled < kStalledPasses) continue;
        pthread_mutex_lock(&g_waiting_lock);
        g_waiting_call = Registration();
        pthread_mutex_unlock(&g_waiting_lock);
        return;
    }
}

// A form whose thread the host cancels (always outside a drawing: the canvas lock holds
// cancellation off) conceals its passwords on the way out, as one that ends does.
void cancelled_form(void *running) {
    WaitingCall *call = static_cast<WaitingCall *>(running);
    conceal_passwords(call->dlg, Concealed::Every);
    call->leave();
}

int32_t open_and_wait(Dlg *dlg, DisplayInfo *info, const WaitingCall &call) {
    canvas_hold();
    open_dlg(dlg, info);
    canvas_release();
    // Without a dialog, or without a line that takes keys, nothing could end the loop.
    if (dlg_focused_ctrl(dlg) == nullptr) return 0;
    int32_t result = run_form(dlg, call);
    conceal_passwords(dlg, Concealed::Every);
    return result;
}

}  // namespace

void end_waiting_call() {
    pthread_mutex_lock(&g_waiting_lock);
    const bool waiting = g_waiting_call.waiting;
    if (waiting) __atomic_add_fetch(&g_end_epoch, 1, __ATOMIC_RELEASE);
    const bool elsewhere = waiting && !pthread_equal(g_waiting_call.thread, pthread_self());
    pthread_mutex_unlock(&g_waiting_lock);
    if (elsewhere) wait_for_waiting_call();
}

bool waiting_call_ended_by_deinit() { return t_ended_by_deinit; }

bool waiting_call_refused() { return t_refused; }

extern "C" {

int32_t tavlo_open_display_info(DisplayInfo *info, int32_t wait) {
    Dlg *dlg = gp_dlgdisplay;
    if (wait == 0) {
        canvas_hold();
        open_dlg(dlg, info);
        canvas_release();
        return 0;
    }
    WaitingCall call;
    call.dlg = dlg;
    if (!call.admitted) {
        qm_log_err("%s: a form waits on another thread; this one is refused.",
                   "tavlo_open_display_info");
        return 0;
    }
    int32_t result = 0;
    pthread_cleanup_push(cancelled_form, &call);
    result = open_and_wait(dlg, info, call);
    pthread_cleanup_pop(0);
    call.leave();
    return result;
}

}  // extern "C"
