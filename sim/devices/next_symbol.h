// The definition of a name that comes after this object's in the dynamic linker's lookup:
// the C library's (or the tavlo library's) own, where an interposer goes on to.
//
// An interposer never keeps what it found in a function-local static that needs a guard
// (one set from a call, or with a constructor): a sanitizer's runtime calls some
// interposers while it starts, before it could handle the guard. NEXT_SYMBOL keeps it in
// a plain pointer, set atomically on first use.
#pragma once

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

namespace devsim {
// Each file that includes it has its own copy: the interposers' files are built without
// a sanitizer's instrumentation and must not share a function with files that have it.
namespace {

// Null when nothing after this object defines it.
template <typename Fn>
Fn next_symbol(const char *name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

template <typename Fn>
Fn next_symbol_kept(Fn *kept, const char *name, bool required) {
    Fn found = __atomic_load_n(kept, __ATOMIC_ACQUIRE);
    if (found) return found;
    found = next_symbol<Fn>(name);
    if (!found && required) {
        fprintf(stderr, "devsim: the C library has no %s\n", name);
        abort();
    }
    __atomic_store_n(kept, found, __ATOMIC_RELEASE);
    return found;
}

}  // namespace
}  // namespace devsim

// Defines `type function()`, giving the next definition of name; a process without one
// ends with a message.
#define NEXT_SYMBOL(function, name, type)                    \
    type function() {                                        \
        static type kept;                                    \
        return devsim::next_symbol_kept(&kept, #name, true); \
    }
// The same for a name that may have no next definition: the function gives null then.
#define NEXT_SYMBOL_IF_ANY(function, name, type)              \
    type function() {                                         \
        static type kept;                                     \
        return devsim::next_symbol_kept(&kept, #name, false); \
    }
// The usual case: `next_NAME()`, of the type NAME_fn.
#define NEXT(name) NEXT_SYMBOL(next_##name, name, name##_fn)
// The C library's definition behind an interposer of one of several names that share a
// type: `real_NAME()`, of the type given (open and open64, both an open_fn).
#define REAL(name, type) NEXT_SYMBOL(real_##name, name, type)
