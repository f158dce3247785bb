// The virtual clock as the clocks of the C library show it (host_clock.cpp), for the
// host's sleeps (host_sleep.cpp).
#pragma once

#include <stdint.h>
#include <time.h>

namespace devsim {
namespace detail {

// The clocks that follow the virtual clock: the calendar and the monotonic ones, not
// the processor-time clocks.
bool is_virtual_clock(clockid_t clock);
// A virtual clock's reading: the calendar starts at 2024-01-01 00:00:00 UTC, the
// monotonic clocks at 0.
uint64_t virtual_clock_us(clockid_t clock);
timespec timespec_of(uint64_t us);
// The virtual time span_us after now, or an absolute time at on one of the virtual clocks,
// as a deadline on the virtual clock (now_us).
uint64_t deadline_after_us(uint64_t span_us);
uint64_t deadline_at(clockid_t clock, const timespec &at);

}  // namespace detail
}  // namespace devsim
