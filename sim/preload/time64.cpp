// The clocks and sleeps of a 32-bit program built with a 64-bit time_t (_TIME_BITS=64, as
// for a board that must outlive 2038): the C library's headers send its clock_gettime to
// __clock_gettime64, nanosleep to __nanosleep64 and so on, which the interposers of the
// 32-bit names (host_clock.cpp, host_sleep.cpp) never see. These are their twins: in
// virtual time they read and move the same virtual clock, in real time they go on to the
// C library's own. The simulator itself is built with the 32-bit time_t, whose names are
// the plain ones.
#include <errno.h>
#include <stdint.h>
#include <sys/time.h>
#include <time.h>

#include <algorithm>

#if __SIZEOF_LONG__ == 4

#include "sim/devices/host_clock.h"
#include "sim/devices/next_symbol.h"
#include "sim/devices/state.h"

static_assert(sizeof(time_t) == 4, "the simulator's own clock calls must be the 32-bit ones");

namespace {

using devsim::detail::is_virtual_clock;
using devsim::detail::virtual_clock_us;
using devsim::detail::virtual_time;

// The C library's struct timespec and struct timeval of a 64-bit time_t on a 32-bit
// machine: the nanoseconds stay a 32-bit long, beside 32 bits of padding.
struct Timespec64 {
    int64_t tv_sec;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    int32_t padding;
    int32_t tv_nsec;
#else
    int32_t tv_nsec;
    int32_t padding;
#endif
};
struct Timeval64 {
    int64_t tv_sec;
    int64_t tv_usec;
};
static_assert(sizeof(Timespec64) == 16 && sizeof(Timeval64) == 16, "the C library's layout");

using clock_gettime64_fn = int (*)(clockid_t, Timespec64 *);
using gettimeofday64_fn = int (*)(Timeval64 *, void *);
using time64_fn = int64_t (*)(int64_t *);
using nanosleep64_fn = int (*)(const Timespec64 *, Timespec64 *);
using clock_nanosleep64_fn = int (*)(clockid_t, int, const Timespec64 *, Timespec64 *);

NEXT_SYMBOL(next_clock_gettime64, __clock_gettime64, clock_gettime64_fn)
NEXT_SYMBOL(next_gettimeofday64, __gettimeofday64, gettimeofday64_fn)
NEXT_SYMBOL(next_time64, __time64, time64_fn)
NEXT_SYMBOL(next_nanosleep64, __nanosleep64, nanosleep64_fn)
NEXT_SYMBOL(next_clock_nanosleep64, __clock_nanosleep_time64, clock_nanosleep64_fn)

Timespec64 wide(const timespec &span) {
    Timespec64 out = {};
    out.tv_sec = span.tv_sec;
    out.tv_nsec = static_cast<int32_t>(span.tv_nsec);
    return out;
}

// A span for the 32-bit sleeps: one of more than 68 years is cut to that, which the
// virtual clock's ceiling (minutes) never reaches; one out of range stays out of range.
timespec narrow(const Timespec64 &span) {
    const int64_t seconds = std::min<int64_t>(std::max<int64_t>(span.tv_sec, -1), INT32_MAX);
    return {static_cast<time_t>(seconds), static_cast<long>(span.tv_nsec)};
}

}  // namespace

extern "C" {

int __clock_gettime64(clockid_t clock, Timespec64 *now) {
    if (!virtual_time() || !is_virtual_clock(clock)) return next_clock_gettime64()(clock, now);
    if (!now) return errno = EFAULT, -1;
    *now = wide(devsim::detail::timespec_of(virtual_clock_us(clock)));
    return 0;
}

int __gettimeofday64(Timeval64 *now, void *zone) {
    if (!virtual_time()) return next_gettimeofday64()(now, zone);
    const uint64_t us = virtual_clock_us(CLOCK_REALTIME);
    if (now) *now = {static_cast<int64_t>(us / 1000000), static_cast<int64_t>(us % 1000000)};
    if (zone) *static_cast<struct timezone *>(zone) = {0, 0};
    return 0;
}

int64_t __time64(int64_t *now) {
    if (!virtual_time()) return next_time64()(now);
    const int64_t seconds = static_cast<int64_t>(virtual_clock_us(CLOCK_REALTIME) / 1000000);
    if (now) *now = seconds;
    return seconds;
}

// The sleeps go on to the 32-bit interposers, which move the virtual clock.
int __nanosleep64(const Timespec64 *span, Timespec64 *left) {
    if (!virtual_time()) return next_nanosleep64()(span, left);
    if (!span) return errno = EINVAL, -1;
    const timespec asked = narrow(*span);
    timespec rest = {};
    const int result = nanosleep(&asked, &rest);
    if (result != 0 && errno == EINTR && left) *left = wide(rest);
    return result;
}

int __clock_nanosleep_time64(clockid_t clock, int flags, const Timespec64 *span, Timespec64 *left) {
    if (!virtual_time() || !is_virtual_clock(clock))
        return next_clock_nanosleep64()(clock, flags, span, left);
    if (!span) return EINVAL;
    const timespec asked = narrow(*span);
    timespec rest = {};
    const int result = clock_nanosleep(clock, flags, &asked, &rest);
    if (result == EINTR && left && !(flags & TIMER_ABSTIME)) *left = wide(rest);
    return result;
}

}  // extern "C"

#endif
