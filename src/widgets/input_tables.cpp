// The captions of the four input modes and the characters under each key.
#include "tavlo.h"

// Under "*" in the letter modes: punctuation and the symbols of a keyboard.
#define SYMBOLS "*.!@$^-_+{}[]():;\"/,'<>~#"
static_assert(sizeof(SYMBOLS) - 1 == 25, "the symbol list has 25 characters");

extern "C" {

TAVLO_API extern const char g_input_text[4][5] = {"ABC", "abc", "123", "1Ab"};

// [mode][key]: keys "0" to "9" are 0 to 9, "*" is 10, "#" is 11.
TAVLO_API extern const char g_input_char_list[4][12][30] = {
    // "ABC": capital letters
    {" 0", "1", "ABC", "DEF", "GHI", "JKL", "MNO", "PQRS", "TUV", "WXYZ", SYMBOLS, "#"},
    // "abc": small letters
    {" 0", "1", "abc", "def", "ghi", "jkl", "mno", "pqrs", "tuv", "wxyz", SYMBOLS, "#"},
    // "123": digits; "*" gives what addresses and times need
    {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "*.:@-/", "#"},
    // "1Ab": the digit first, then small, then capital letters
    {"0 ", "1", "2abcABC", "3defDEF", "4ghiGHI", "5jklJKL", "6mnoMNO", "7pqrsPQRS", "8tuvTUV",
     "9wxyzWXYZ", SYMBOLS, "#"},
};

}  // extern "C"
