// The canvas shared by the graphics files: every drawing lands in the shadow bitmap, and
// lcd_refresh shows it on the panel.
#pragma once

#include <stdint.h>

// 132 x 64 pixels, pixel (x, y) at bit x + 132 y, least significant bit first (1056
// bytes); null before lcd_init and after lcd_denit.
extern uint8_t *gp_lcd_shadow;
