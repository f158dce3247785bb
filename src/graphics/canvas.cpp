// The canvas' life cycle: the shadow bitmap from lcd_init to lcd_denit, the points drawn
// into it, and the refresh that converts it into the panel buffer and asks the panel
// driver to show it.
#include "graphics/canvas.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include "device/framebuffer.h"
#include "device/log.h"
#include "graphics/partial.h"
#include "graphics/words.h"
#include "tavlo.h"

uint8_t *gp_lcd_shadow = nullptr;
uint32_t g_shadow_writes = 0;
// Where devctrl_open_lcd put the framebuffer; kept after a close, so it is checked
// against the device layer's current mapping before every conversion.
static uint8_t *gp_lcd_panel = nullptr;

namespace {

constexpr int kBytes = TAVLO_LCD_BYTES;
constexpr int kPages = TAVLO_LCD_HEIGHT / 8;
// A page of the panel, and the 8 rows of the shadow bitmap that it shows (8 rows of 132
// bits), are 132 bytes each.
constexpr int kPageBytes = TAVLO_LCD_WIDTH;

// What the last conversion of each page read from the shadow bitmap and wrote into the
// panel; both start as all clear, which is what a clear page converts into.
uint8_t g_converted_rows[kPages][kPageBytes];
uint8_t g_written_page[kPages][kPageBytes];

// Whether a refresh may write the panel: the framebuffer must still be mapped where
// lcd_init found it, and hold a whole panel buffer.
bool panel_mapped(void) {
    return gp_lcd_panel && gp_lcd_panel == fb_current_mapping() &&
           fb_current_length() >= static_cast<uint32_t>(kBytes);
}

uint32_t changed(uint32_t bits, uint32_t mask, BitChange change) {
    if (change == BitChange::Set) return bits | mask;
    if (change == BitChange::Clear) return bits & ~mask;
    return bits ^ mask;
}

// Converts only the pages that would change: a page is left alone while its 8 rows of the
// shadow bitmap are those it was last converted from and it still holds what that
// conversion wrote, so the panel ends as a conversion of every page leaves it, even where
// something else wrote into the mapping.
void convert_changed_pages(uint8_t *panel, const uint8_t *shadow) {
    for (int page = 0; page < kPages; page++) {
        const uint8_t *rows = shadow + (kPages - 1 - page) * kPageBytes;
        uint8_t *bytes = panel + page * kPageBytes;
        if (memcmp(rows, g_converted_rows[page], kPageBytes) == 0 &&
            memcmp(bytes, g_written_page[page], kPageBytes) == 0)
            continue;
        convert_panel_page(panel, shadow, page);
        memcpy(g_converted_rows[page], rows, kPageBytes);
        memcpy(g_written_page[page], bytes, kPageBytes);
    }
}

pthread_mutex_t g_canvas_lock = PTHREAD_MUTEX_INITIALIZER;
thread_local int t_holds = 0;
thread_local sigset_t t_signals_before;
thread_local int t_cancel_before;
uint8_t *g_freed_at_release = nullptr;  // under the lock

// A child of fork has only the thread that forked: a hold of another thread's is gone.
void canvas_after_fork_in_child() {
    if (t_holds == 0) pthread_mutex_init(&g_canvas_lock, nullptr);
}

int start_canvas(void) {
    if (devctrl_open_lcd(&gp_lcd_panel) < 0) {
        qm_log_err("Unable to mmap framebuffer\n");
        return -1;
    }
    // A framebuffer that is mapped already, by the host for instance, is not handed out
    // again: the canvas draws through the mapping that stands now.
    gp_lcd_panel = fb_current_mapping();
    g_is_Gtype_tavlo = static_cast<uint8_t>(lcdGetGtype());
    // Called again while running, the canvas keeps its bitmap and what is drawn on it.
    if (!gp_lcd_shadow) gp_lcd_shadow = static_cast<uint8_t *>(malloc(kBytes));
    g_shadow_writes++;
    return gp_lcd_shadow ? 0 : -1;
}

}  // namespace

void canvas_hold(void) {
    if (t_holds++ > 0) return;
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, [] { pthread_atfork(nullptr, nullptr, canvas_after_fork_in_child); });
    sigset_t every;
    sigfillset(&every);
    pthread_sigmask(SIG_BLOCK, &every, &t_signals_before);
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &t_cancel_before);
    pthread_mutex_lock(&g_canvas_lock);
}

void canvas_release(void) {
    if (--t_holds > 0) return;
    free(g_freed_at_release);
    g_freed_at_release = nullptr;
    pthread_mutex_unlock(&g_canvas_lock);
    pthread_setcancelstate(t_cancel_before, nullptr);
    pthread_sigmask(SIG_SETMASK, &t_signals_before, nullptr);
}

uint32_t shadow_write_count(void) { return g_shadow_writes; }

// Text draws a glyph row at a time: a word of the bitmap is read and written back where
// it lies wholly inside, and the last bytes one at a time.
void shadow_change_bits(uint32_t first, uint32_t pattern, BitChange change) {
    uint8_t *shadow = gp_lcd_shadow;
    if (!shadow) return;
    g_shadow_writes++;
    uint32_t byte = first / 8;
    uint32_t mask = (pattern & 0xFFFF) << (first % 8);
    if (byte + 4 <= static_cast<uint32_t>(kBytes)) {
        store32(shadow + byte, changed(load32(shadow + byte), mask, change));
        return;
    }
    for (; mask != 0 && byte < static_cast<uint32_t>(kBytes); byte++, mask >>= 8)
        shadow[byte] = static_cast<uint8_t>(changed(shadow[byte], mask & 0xFF, change));
}

extern "C" {

int lcd_init(void) {
    canvas_hold();
    const int result = start_canvas();
    canvas_release();
    return result;
}

void lcd_denit(void) {
    canvas_hold();
    if (t_holds > 1) {
        free(g_freed_at_release);
        g_freed_at_release = gp_lcd_shadow;
    } else {
        free(gp_lcd_shadow);
    }
    gp_lcd_shadow = nullptr;
    canvas_release();
}

void lcd_draw_point(uint16_t x, uint16_t y, uint16_t color) {
    g_shadow_writes++;
    if (color)
        SetBit(x, y, gp_lcd_shadow, kBytes);
    else
        ClearBit(x, y, gp_lcd_shadow, kBytes);
}

int lcd_get_point_color(uint16_t x, uint16_t y) { return GetBit(x, y, gp_lcd_shadow, kBytes); }

void lcd_devctrl_refresh(void) { devctrl_refresh_lcd_K44(); }

void lcd_refresh(void) {
    if (panel_mapped() && gp_lcd_shadow) convert_changed_pages(gp_lcd_panel, gp_lcd_shadow);
    lcd_devctrl_refresh();
}

}  // extern "C"
