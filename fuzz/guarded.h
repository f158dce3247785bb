// Records handed to the library inside guard bytes. Under AddressSanitizer the guards are
// poisoned, so any read or write of them is reported where it happens; without it, a
// changed guard still shows a write that went past the record.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>

namespace fuzz {

// Ends the run with a message: libFuzzer keeps the input that led here.
[[noreturn]] void fail(const char *what);

inline void require(bool holds, const char *what) {
    if (!holds) fail(what);
}

class Guarded {
public:
    explicit Guarded(size_t size);
    ~Guarded();
    Guarded(const Guarded &) = delete;
    Guarded &operator=(const Guarded &) = delete;

    uint8_t *data() { return block_.get() + kGuard; }
    const uint8_t *data() const { return block_.get() + kGuard; }
    size_t size() const { return size_; }
    template <typename T>
    T *as() {
        return reinterpret_cast<T *>(data());
    }
    // Fails the run when a guard byte has changed.
    void check(const char *record) const;

private:
    static constexpr size_t kGuard = 64;  // keeps the record 16-byte aligned
    size_t size_;
    std::unique_ptr<uint8_t[]> block_;
};

}  // namespace fuzz
