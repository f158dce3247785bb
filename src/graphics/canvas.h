// The canvas shared by the graphics files: every drawing lands in the shadow bitmap, and
// lcd_refresh shows it on the panel.
#pragma once

#include <stdint.h>

// 132 x 64 pixels, pixel (x, y) at bit x + 132 y, least significant bit first (1056
// bytes); null before lcd_init and after lcd_denit.
extern uint8_t *gp_lcd_shadow;

enum class BitChange { Set, Clear, Flip };

// Sets, clears or flips the shadow bits first + i for every set bit i of pattern (bits 0
// to 15), as lcd_draw_point does for each of those points one at a time: bits past the
// bitmap, and everything before lcd_init, are left alone.
void shadow_change_bits(uint32_t first, uint32_t pattern, BitChange change);
