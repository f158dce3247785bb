// The redraw region: the bounding box of what was repainted since the host last asked.
// Nothing in the library reads it; the host does, with lcd_get_redraw.
#include "tavlo.h"

namespace {

// The whole screen until the first read.
uint16_t g_redraw_min_x = 0;
uint16_t g_redraw_min_y = 0;
uint16_t g_redraw_max_x = TAVLO_LCD_WIDTH - 1;
uint16_t g_redraw_max_y = TAVLO_LCD_HEIGHT - 1;

}  // namespace

extern "C" {

// A box given with its corners the wrong way round is not a box: the region stays.
TAVLO_API void lcd_set_redraw(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2) {
    if (x1 > x2 || y1 > y2) return;
    if (x1 < g_redraw_min_x) g_redraw_min_x = x1;
    if (x2 > g_redraw_max_x) g_redraw_max_x = x2;
    if (y1 < g_redraw_min_y) g_redraw_min_y = y1;
    if (y2 > g_redraw_max_y) g_redraw_max_y = y2;
}

// Reports the region and starts it again at (0, 0)-(0, 0); the minima can then only
// stay at 0, so every later report has its top-left corner at (0, 0).
TAVLO_API void lcd_get_redraw(uint16_t *min_x, uint16_t *min_y, uint16_t *max_x, uint16_t *max_y) {
    if (!min_x || !min_y || !max_x || !max_y) return;
    *min_x = g_redraw_min_x;
    *min_y = g_redraw_min_y;
    *max_x = g_redraw_max_x;
    *max_y = g_redraw_max_y;
    g_redraw_min_x = g_redraw_min_y = g_redraw_max_x = g_redraw_max_y = 0;
}

}  // extern "C"
