// Spans of time as the C library's records hold them, in the virtual clock's microseconds,
// for every call of the host that sleeps, waits or sets a timer.
#pragma once

#include <stdint.h>
#include <sys/time.h>
#include <time.h>

namespace devsim {
namespace detail {

// Rounded up, so that a wait never ends early; 0 for a span that starts before 0.
inline uint64_t us_of(const timespec &span) {
    if (span.tv_sec < 0) return 0;
    return static_cast<uint64_t>(span.tv_sec) * 1000000 +
           (static_cast<uint64_t>(span.tv_nsec) + 999) / 1000;
}

inline uint64_t us_of(const timeval &span) {
    return static_cast<uint64_t>(span.tv_sec) * 1000000 + static_cast<uint64_t>(span.tv_usec);
}

inline timeval timeval_of(uint64_t us) {
    return {static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
}

}  // namespace detail
}  // namespace devsim
