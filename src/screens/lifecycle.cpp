// Start-up and tear-down of the library, and the empty screen template.
#include "tavlo.h"

#include <string.h>

#include "graphics/canvas.h"
#include "screens/waiting.h"

extern "C" {

Dlg *gp_dlgdisplay = nullptr;

void tavlo_init(void) {
    // A second call makes a new dialog and keeps the old one: a host may still hold it.
    gp_dlgdisplay = dlg_init();
    lcd_init();  // a failure is logged there; the screens then draw nothing
}

void tavlo_deinit(void) {
    // Only the shadow bitmap goes; the dialog, the mapping and the keypad reader stay.
    // A form that waits on another thread ends first, and conceals its password while
    // it can still draw; what a form that could not end itself left is concealed here.
    end_waiting_call();
    canvas_hold();
    conceal_passwords(gp_dlgdisplay, Concealed::Holding);
    lcd_denit();
    canvas_release();
}

void tavlo_displayline_init(DisplayInfo *info) {
    if (info == nullptr) return;
    memset(info, 0, sizeof *info);
    for (DisplayLine &line : info->lines) line.font_size = 12;
    info->focus = 255;
}

}  // extern "C"
