// The canvas shared by the graphics files: every drawing lands in the shadow bitmap, and
// lcd_refresh shows it on the panel.
#pragma once

#include <stdint.h>

// 132 x 64 pixels, pixel (x, y) at bit x + 132 y, least significant bit first (1056
// bytes); null before lcd_init and after lcd_denit.
extern uint8_t *gp_lcd_shadow;

// Counted for shadow_write_count (graphics/partial.h) by everything that writes the
// shadow bitmap.
extern uint32_t g_shadow_writes;

enum class BitChange { Set, Clear, Flip };

// Sets, clears or flips the shadow bits first + i for every set bit i of pattern (bits 0
// to 15), as lcd_draw_point does for each of those points one at a time: bits past the
// bitmap, and everything before lcd_init, are left alone.
void shadow_change_bits(uint32_t first, uint32_t pattern, BitChange change);

// Converts panel page `page` (0 to 7, page 0 holding the bottom rows) from the shadow
// bitmap, as lcd_copy_framebuffer converts every page.
void convert_panel_page(uint8_t *panel, const uint8_t *shadow, int page);

// The canvas lock: the library's screens hold it while they draw, and lcd_init and
// lcd_denit while they allocate or free the bitmap, so that a tear-down on another thread
// never frees a bitmap that a screen is drawing into, and two tear-downs free it once.
// A hold may nest on one thread; a tear-down inside a hold of its own thread frees the
// bitmap when the outermost hold ends. While it is held the thread takes no signal and
// no cancellation, so that neither a jump out of a handler nor a cancel leaves it held.
void canvas_hold(void);
void canvas_release(void);
