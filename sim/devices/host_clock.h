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

}  // namespace detail
}  // namespace devsim
