/*
 * Lays a record between two runs of a known byte and aborts the process when either run has
 * changed. The constructor writes the pattern before poisoning it, check lifts the poison for its
 * own reading and then restores it, and the destructor lifts it for good.
 */
#include "fuzz/guarded.h"

#include <sanitizer/asan_interface.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace fuzz {

namespace {

constexpr uint8_t kPattern = 0xA5;

}  // namespace

void fail(const char *what) {
    fprintf(stderr, "fuzz: %s\n", what);
    abort();
}

Guarded::Guarded(size_t size) : size_(size), block_(new uint8_t[kGuard + size + kGuard]) {
    memset(block_.get(), kPattern, kGuard);
    memset(data(), 0, size_);
    memset(data() + size_, kPattern, kGuard);
    ASAN_POISON_MEMORY_REGION(block_.get(), kGuard);
    ASAN_POISON_MEMORY_REGION(data() + size_, kGuard);
}

// The body runs before block_ is released, so the allocator gets its memory back unpoisoned.
Guarded::~Guarded() { ASAN_UNPOISON_MEMORY_REGION(block_.get(), kGuard + size_ + kGuard); }

void Guarded::check(const char *record) const {
    const uint8_t *before = block_.get();
    const uint8_t *after = before + kGuard + size_;
    ASAN_UNPOISON_MEMORY_REGION(before, kGuard);
    ASAN_UNPOISON_MEMORY_REGION(after, kGuard);
    bool intact = true;
    for (size_t i = 0; i < kGuard; ++i)
        intact = intact && before[i] == kPattern && after[i] == kPattern;
    ASAN_POISON_MEMORY_REGION(before, kGuard);
    ASAN_POISON_MEMORY_REGION(after, kGuard);
    if (!intact) {
        fprintf(stderr, "fuzz: written outside the record: %s\n", record);
        abort();
    }
}

}  // namespace fuzz
