// The terminal of an interactive run: raw keys, the alternate screen, and the promise
// to give the terminal back as it was on every way out (a quit, a crashed host, a
// signal to tavlo-sim itself).
#pragma once

#include <stddef.h>

namespace tavlosim {

// Puts the terminal on standard input and output into raw mode on the alternate
// screen; false when it is not a terminal.
bool enter_terminal();
// Gives the terminal back; safe to call more than once and from a signal handler.
void restore_terminal();
// Rows and columns of the terminal (24 x 80 when it does not say).
void terminal_size(int *rows, int *columns);
// All of the text to standard output, however little the terminal takes at a time; safe
// in a signal handler.
void write_all(const char *text, size_t size);

}  // namespace tavlosim
