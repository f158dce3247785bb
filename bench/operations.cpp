#include "bench/operations.h"

#include <cstring>

#include "bench/scene.h"
#include "sim/devices/devsim.h"
#include "support/per_point.h"
#include "tavlo.h"

namespace operations {

namespace {

uint8_t g_panel[TAVLO_LCD_BYTES];

// What the compiler must not drop: every store before this point is done.
inline void keep_memory() { asm volatile("" ::: "memory"); }

const char kTwentyCharacters[] = "Firmware 2.0.0.15 OK";
// Twenty characters and the closing NUL make 21; a text of another length would belie the
// "20_chars" names in the table.
static_assert(sizeof kTwentyCharacters == 21, "twenty characters");

void nothing() {}

void clear_canvas() { lcd_fill_color(0, 0, TAVLO_LCD_WIDTH, TAVLO_LCD_HEIGHT, 0); }

void open_user_form() { open_dlg(gp_dlgdisplay, &scene::user_form()); }

// The form drawn onto a panel that shows another screen, so that every page is converted.
void open_user_form_over_another() {
    memset(devsim::fb_memory(), 0xA5, TAVLO_LCD_BYTES);
    open_user_form();
}

void press(uint8_t key) { gp_dlgdisplay->handle_key(gp_dlgdisplay, key); }

// The first press of "2" types "a" and leaves it pending; each press after it steps to
// the next character of the key ("b", "c", "2", "a", ...), all as wide, so the line stays
// as long.
void press_two() { press(2); }

void blink() { gp_dlgdisplay->blink(gp_dlgdisplay); }

// The user line with n characters typed ("1", which leaves nothing pending), then "2".
template <int n>
void type_then_press_two() {
    open_user_form();
    for (int i = 0; i < n; i++) press(1);
    press_two();
}

// The user line with n characters typed, nothing pending.
template <int n>
void type() {
    open_user_form();
    for (int i = 0; i < n; i++) press(1);
}

__attribute__((noinline)) void library_conversion(const uint8_t *picture) {
    lcd_copy_framebuffer(g_panel, picture);
    keep_memory();
}

__attribute__((noinline)) void bit_by_bit_conversion(const uint8_t *picture) {
    per_point::conversion(g_panel, picture);
    keep_memory();
}

__attribute__((noinline)) void clear_and_copy(const uint8_t *picture) {
    memset(g_panel, 0, sizeof g_panel);
    // Without this barrier the compiler could drop the memset, because the memcpy overwrites the
    // whole buffer.
    keep_memory();
    memcpy(g_panel, picture, sizeof g_panel);
    keep_memory();
}

void convert_random() { library_conversion(scene::random_picture()); }
void convert_random_bit_by_bit() { bit_by_bit_conversion(scene::random_picture()); }
void copy_random() { clear_and_copy(scene::random_picture()); }
void convert_form() { library_conversion(scene::user_form_picture()); }
void convert_form_bit_by_bit() { bit_by_bit_conversion(scene::user_form_picture()); }
void copy_form() { clear_and_copy(scene::user_form_picture()); }

// The canvas is cleared once in the prepare step, not between runs, so from the second run on this
// fills pixels that are already set.
void fill_screen() { lcd_fill_color(0, 0, TAVLO_LCD_WIDTH, TAVLO_LCD_HEIGHT, 1); }

void fill_screen_per_point() { per_point::fill(0, 0, TAVLO_LCD_WIDTH, TAVLO_LCD_HEIGHT, 1); }

// Shared by both text operations, so that they differ only in the routine that draws.
TextAttr left_aligned() {
    TextAttr attr = {};
    attr.cursor_index = 255;
    return attr;
}

void draw_text() {
    TextAttr attr = left_aligned();
    lcd_draw_text(&attr, 0, 20, TAVLO_LCD_WIDTH, 12, kTwentyCharacters, 12, 1);
}

void draw_text_per_point() {
    TextAttr attr = left_aligned();
    per_point::draw_text(&attr, 0, 20, TAVLO_LCD_WIDTH, 12, kTwentyCharacters, 12, 1);
}

}  // namespace

const std::vector<Operation> &all() {
    static const std::vector<Operation> table = {
        {"conversion/library/random", nothing, convert_random},
        {"conversion/bit_by_bit/random", nothing, convert_random_bit_by_bit},
        {"conversion/clear_and_copy/random", nothing, copy_random},
        {"conversion/library/user_form", nothing, convert_form},
        {"conversion/bit_by_bit/user_form", nothing, convert_form_bit_by_bit},
        {"conversion/clear_and_copy/user_form", nothing, copy_form},
        {"frame/user_form", nothing, open_user_form_over_another},
        {"key/user_line/0", type_then_press_two<0>, press_two},
        {"key/user_line/10", type_then_press_two<10>, press_two},
        {"key/user_line/20", type_then_press_two<20>, press_two},
        {"key/user_line/30", type_then_press_two<30>, press_two},
        {"blink/user_line/0", type<0>, blink},
        {"blink/user_line/10", type<10>, blink},
        {"blink/user_line/20", type<20>, blink},
        {"blink/user_line/30", type<30>, blink},
        {"fill/library/screen", clear_canvas, fill_screen},
        {"fill/per_point/screen", clear_canvas, fill_screen_per_point},
        {"text/library/20_chars", clear_canvas, draw_text},
        {"text/per_point/20_chars", clear_canvas, draw_text_per_point},
    };
    return table;
}

}  // namespace operations
