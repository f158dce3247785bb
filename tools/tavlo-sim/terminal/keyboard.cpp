#include "tools/tavlo-sim/terminal/keyboard.h"

#include <algorithm>
#include <cstring>

#include "tools/tavlo-sim/keys/key_script.h"
#include "tavlo.h"

namespace tavlosim {
namespace {

struct Sequence {
    const char *bytes;  // after the escape
    int code;
};

// Both the normal ("[A") and the application ("OA") forms of the cursor keys.
constexpr Sequence kSequences[] = {
    {"[A", TAVLO_KEY_UP},    {"[B", TAVLO_KEY_DOWN}, {"[C", TAVLO_KEY_RIGHT},
    {"[D", TAVLO_KEY_LEFT},  {"OA", TAVLO_KEY_UP},   {"OB", TAVLO_KEY_DOWN},
    {"OC", TAVLO_KEY_RIGHT}, {"OD", TAVLO_KEY_LEFT}, {"[3~", TAVLO_KEY_DELETE},
};

// Length of the escape sequence that starts at bytes[at] (an escape), with its code.
size_t escape_sequence(const std::string &bytes, size_t at, int *code) {
    for (const Sequence &sequence : kSequences)
        if (bytes.compare(at + 1, strlen(sequence.bytes), sequence.bytes) == 0) {
            *code = sequence.code;
            return 1 + strlen(sequence.bytes);
        }
    // Another key's sequence (F1, Home, ...) is no key: skipped whole.
    *code = 0;
    const char kind = at + 1 < bytes.size() ? bytes[at + 1] : 0;
    if (kind == 'O') return std::min(bytes.size(), at + 3) - at;
    if (kind == '[') {
        size_t end = at + 2;  // parameter and intermediate bytes, then one final byte
        while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x3F) ++end;
        return std::min(bytes.size(), end + 1) - at;
    }
    *code = TAVLO_KEY_CANCEL;  // Esc on its own
    return 1;
}

int code_of_byte(char c) {
    if (c == 'q' || c == 3) return kQuit;
    if (c == '\r' || c == '\n') return TAVLO_KEY_OK;
    if (c == 127 || c == 8) return TAVLO_KEY_BACKSPACE;
    if (c == '\t') return TAVLO_KEY_INPUT_MODE;
    return code_of_key_char(c);
}

}  // namespace

std::vector<int> decode_keys(const std::string &bytes) {
    std::vector<int> codes;
    for (size_t at = 0; at < bytes.size();) {
        int code;
        if (bytes[at] == '\033') {
            at += escape_sequence(bytes, at, &code);
        } else {
            code = code_of_byte(bytes[at]);
            ++at;
        }
        if (code != 0) codes.push_back(code);
    }
    return codes;
}

}  // namespace tavlosim
