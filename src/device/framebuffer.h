// What the graphics layer needs to know about the framebuffer mapping: a refresh must
// not write through an address that the host has unmapped with devctrl_close_lcd.
#pragma once

#include <stdint.h>

// The mapping of /dev/fb0 as it stands now; null while the device is closed.
uint8_t *fb_current_mapping(void);
// Its length in bytes, as the driver reported it; 0 while the device is closed.
uint32_t fb_current_length(void);
