// The fuzzer's input read from the front, a field at a time; past its end every field
// reads as zero, so any input is a whole case.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

namespace fuzz {

class Bytes {
public:
    Bytes(const uint8_t *data, size_t size) : data_(data), left_(size) {}

    bool empty() const { return left_ == 0; }

    // Fills a record from the next bytes, as many as there are, and zeros the rest.
    void fill(void *record, size_t size) {
        if (size == 0) return;  // an empty record may have no address
        size_t n = size < left_ ? size : left_;
        memset(record, 0, size);
        memcpy(record, data_, n);
        data_ += n;
        left_ -= n;
    }

    template <typename T>
    T take() {
        T value;
        fill(&value, sizeof value);
        return value;
    }

    uint8_t byte() { return take<uint8_t>(); }

    // The bytes up to the next NUL (which is consumed) or up to `longest`.
    std::string text(size_t longest) {
        std::string text;
        while (left_ > 0 && text.size() < longest) {
            char c = static_cast<char>(byte());
            if (c == '\0') break;
            text += c;
        }
        return text;
    }

private:
    const uint8_t *data_;
    size_t left_;
};

}  // namespace fuzz
