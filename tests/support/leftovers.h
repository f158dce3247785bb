// Looks for what a call left behind in memory: in a record, or in the part of the stack
// below the caller's frame, where the calls it made had theirs. That part is cleared
// before the call, so that whatever is found there afterwards was written by the call.
#pragma once

#include <cstddef>
#include <cstring>

namespace leftovers {

// Deeper than any call of the library goes, sanitizers' larger frames included.
constexpr size_t kStackSpan = 128 * 1024;

// Reads bytes that a sanitizer may hold as poisoned (the redzones of dead frames).
__attribute__((no_sanitize_address)) inline bool holds(const void *memory, size_t size,
                                                       const char *text) {
    const size_t length = strlen(text);
    const volatile char *bytes = static_cast<const volatile char *>(memory);
    for (size_t at = 0; at + length <= size; ++at) {
        size_t same = 0;
        while (same < length && bytes[at + same] == text[same]) ++same;
        if (same == length) return true;
    }
    return false;
}

__attribute__((noinline)) inline void clear_stack_below() {
    char area[kStackSpan];
    explicit_bzero(area, sizeof area);  // a plain memset of a dying frame may be dropped
}

__attribute__((noinline, no_sanitize_address)) inline bool stack_below_holds(const char *text) {
    const char *top = static_cast<const char *>(__builtin_frame_address(0));
    return holds(top - kStackSpan, kStackSpan, text);
}

}  // namespace leftovers
