/*
 * Produces the fixed inputs of the benchmarks by running the real user form once on the simulated
 * device. start() schedules a cancel key, lets the form open and end, then reads the dialog back
 * into a template and the canvas into a picture, and fills a second picture with noise. The
 * accessors hand out these static objects, which hold only zeros until start() has run.
 */
#include "bench/scene.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "sim/devices/devsim.h"
#include "sim/devices/hooks.h"

namespace scene {

namespace {

DisplayInfo g_user_form;
uint8_t g_user_form_picture[TAVLO_LCD_BYTES];
uint8_t g_random_picture[TAVLO_LCD_BYTES];

// Cuts a longer text to TAVLO_TEXT_SIZE - 1 characters and ends it with a NUL.
void copy_text(char (&field)[TAVLO_TEXT_SIZE], const char *text) {
    snprintf(field, sizeof field, "%s", text);
}

// What a template must hold for open_dlg to load exactly what the dialog holds now.
void read_template(const Dlg &dlg, DisplayInfo &info) {
    // Comes first, so that fields not copied below keep their initial values.
    tavlo_displayline_init(&info);
    info.focus = dlg.focus;
    info.first_focus = dlg.first_focus;
    info.last_focus = dlg.last_focus;
    info.background = dlg.background;
    for (int i = 0; i < TAVLO_DLG_LINES; i++) {
        const Ctrl &ctrl = dlg.ctrls[i];
        DisplayLine &line = info.lines[i];
        line.x = ctrl.x;
        line.y = ctrl.y;
        line.width = ctrl.width;
        line.height = ctrl.height;
        line.value_width = ctrl.value_width;
        line.align = ctrl.align;
        line.frame = ctrl.frame;
        line.reverse = ctrl.reverse;
        line.type = ctrl.type;
        copy_text(line.label, ctrl.label);
        copy_text(line.value, ctrl.value);
    }
}

// Through the library's pixel access: the shadow bitmap itself is the library's own.
void read_shadow(uint8_t (&picture)[TAVLO_LCD_BYTES]) {
    memset(picture, 0, sizeof picture);
    // n counts pixels row by row, and each byte fills from its lowest bit: pixel 10 goes to byte 1
    // as 1 << 2, which is 4.
    for (int n = 0; n < TAVLO_LCD_BYTES * 8; n++)
        if (lcd_get_point_color(n % TAVLO_LCD_WIDTH, n / TAVLO_LCD_WIDTH))
            picture[n / 8] = static_cast<uint8_t>(picture[n / 8] | 1 << (n % 8));
}

bool has_ink(const uint8_t (&picture)[TAVLO_LCD_BYTES]) {
    for (uint8_t byte : picture)
        if (byte) return true;
    return false;
}

void fail(const char *what) {
    fprintf(stderr, "bench: %s\n", what);
    exit(1);
}

}  // namespace

void start() {
    devsim::set_fast_refresh(true);
    tavlo_init();
    if (!gp_dlgdisplay) fail("the library did not start");
    key_get_keypressed();  // the reader starts, so that the form's first poll takes the key
    // Scheduled before the form opens, since the call below returns only once the form has ended.
    devsim::press_at(devsim::now_us() + 25000, TAVLO_KEY_CANCEL);
    UserSetting setting = {};
    copy_text(setting.title, "User Settings");
    copy_text(setting.user_label, "User:");
    copy_text(setting.password_label, "Passwd:");
    tavlo_open_user_setting(&setting);
    if (setting.result != TAVLO_RESULT_CANCELLED) fail("the user form did not end");
    // Reads the dialog while it still holds the form; opening another one first would change what
    // is captured.
    read_template(*gp_dlgdisplay, g_user_form);
    read_shadow(g_user_form_picture);
    if (!has_ink(g_user_form_picture)) fail("the user form left no ink on the canvas");

    // The constant seed makes the noise repeatable, and each byte keeps the low eight bits of one
    // draw.
    std::mt19937 noise(2026);
    for (uint8_t &byte : g_random_picture) byte = static_cast<uint8_t>(noise());
}

DisplayInfo &user_form() { return g_user_form; }

const uint8_t *user_form_picture() { return g_user_form_picture; }

const uint8_t *random_picture() { return g_random_picture; }

}  // namespace scene
