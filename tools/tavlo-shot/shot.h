// tavlo-shot: what the LCD shows, read from /dev/fb0 through a read-only mapping and
// written as text, as a PBM picture, as the texts on the glass, or (host builds with
// libpng) as a PNG picture. It never writes to the device. A function of its own, so
// that the tests run it on the simulated framebuffer of a screen the library drew.
#pragma once

#include <stdio.h>

// The whole program: arguments as main has them, the output on out, messages on stderr.
// Gives its exit status: 0, 1 when the framebuffer cannot be read, 2 for a bad command line.
int tavlo_shot(int argc, char **argv, FILE *out);
