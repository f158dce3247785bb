// Copying texts into the 64-byte fields of the records.
#pragma once

#include <string.h>

#include "include/tavlo.h"

// A text longer than the field holds is cut to 63 characters; a null text is empty. The
// source is read no further than that, so a field without its NUL is safe to copy too.
inline void copy_text(char (&field)[TAVLO_TEXT_SIZE], const char *text) {
    size_t length = text != nullptr ? strnlen(text, TAVLO_TEXT_SIZE - 1) : 0;
    memcpy(field, text != nullptr ? text : "", length);
    field[length] = '\0';
}
