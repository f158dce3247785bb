// The clocks as a host sees them: while time is virtual, the clocks follow the virtual
// clock, so that a run gives the same screens at the same times on every run, and a
// sleep that a signal cut short can be taken up again for what is left of it. In real
// time every call goes to the C library.
#include "sim/devices/host_clock.h"

#include <errno.h>
#include <sys/time.h>
#include <sys/timeb.h>

#include "sim/devices/devsim.h"
#include "sim/devices/next_symbol.h"
#include "sim/devices/scheduler.h"
#include "sim/devices/state.h"

namespace {

using devsim::detail::virtual_time;

constexpr uint64_t kCalendarStartUs = 1704067200ull * 1000000;

using clock_gettime_fn = int (*)(clockid_t, timespec *);
using gettimeofday_fn = int (*)(timeval *, void *);
using time_fn = time_t (*)(time_t *);

using timespec_get_fn = int (*)(timespec *, int);
using ftime_fn = int (*)(struct timeb *);

NEXT(clock_gettime)
NEXT(gettimeofday)
NEXT(time)
NEXT(timespec_get)
NEXT(ftime)

// A host that reads a clock without waiting moves it, as the board's clock moves while it
// reads: kReadUs a read, taken kReadsInOneStep reads at a time as a sleep of the thread
// that reads, so that a busy wait on a clock ends (the simulator's own reads are real::).
constexpr uint64_t kReadUs = 1;
constexpr unsigned kReadsInOneStep = 1000;

void read_clock() {
    if (devsim::detail::scheduler::clock_read(kReadsInOneStep))
        devsim::detail::sleep_for(kReadUs * kReadsInOneStep);
}

// The C library declares these pointers never null; a host may still pass one.
int store_time(timespec *now, uint64_t us) {
    if (!now) return errno = EFAULT, -1;
    *now = devsim::detail::timespec_of(us);
    return 0;
}

int store_time_of_day(timeval *now, void *zone, uint64_t us) {
    if (now) *now = {static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
    if (zone) *static_cast<struct timezone *>(zone) = {0, 0};
    return 0;
}

}  // namespace

namespace devsim {
namespace detail {

bool is_virtual_clock(clockid_t clock) {
    switch (clock) {
    case CLOCK_REALTIME:
    case CLOCK_REALTIME_COARSE:
    case CLOCK_TAI:
    case CLOCK_MONOTONIC:
    case CLOCK_MONOTONIC_RAW:
    case CLOCK_MONOTONIC_COARSE:
    case CLOCK_BOOTTIME:
        return true;
    default:
        return false;
    }
}

uint64_t virtual_clock_us(clockid_t clock) {
    const uint64_t now = devsim::now_us();
    const bool calendar =
        clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE || clock == CLOCK_TAI;
    return calendar ? kCalendarStartUs + now : now;
}

timespec timespec_of(uint64_t us) {
    return {static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
}

uint64_t deadline_after_us(uint64_t span_us) {
    const uint64_t now = devsim::now_us();
    return span_us > UINT64_MAX - now ? UINT64_MAX : now + span_us;
}

// Rounded up, as us_of rounds a span: a wait never ends early.
uint64_t deadline_at(clockid_t clock, const timespec &at) {
    const uint64_t offset = virtual_clock_us(clock) - devsim::now_us();
    if (at.tv_sec < 0) return 0;
    const uint64_t us = static_cast<uint64_t>(at.tv_sec) * 1000000 +
                        (static_cast<uint64_t>(at.tv_nsec) + 999) / 1000;
    return us > offset ? us - offset : 0;
}

}  // namespace detail
}  // namespace devsim

using devsim::detail::virtual_clock_us;

extern "C" {

int clock_gettime(clockid_t clock, timespec *now) __THROW {
    if (!virtual_time() || !devsim::detail::is_virtual_clock(clock))
        return next_clock_gettime()(clock, now);
    read_clock();
    return store_time(now, virtual_clock_us(clock));
}

int gettimeofday(timeval *now, void *zone) __THROW {
    if (!virtual_time()) return next_gettimeofday()(now, zone);
    read_clock();
    return store_time_of_day(now, zone, virtual_clock_us(CLOCK_REALTIME));
}

time_t time(time_t *now) __THROW {
    if (!virtual_time()) return next_time()(now);
    read_clock();
    const time_t seconds = static_cast<time_t>(virtual_clock_us(CLOCK_REALTIME) / 1000000);
    if (now) *now = seconds;
    return seconds;
}

int timespec_get(timespec *now, int base) __THROW {
    if (!virtual_time() || base != TIME_UTC) return next_timespec_get()(now, base);
    read_clock();
    *now = devsim::detail::timespec_of(virtual_clock_us(CLOCK_REALTIME));
    return base;
}

int ftime(struct timeb *now) {
    if (!virtual_time()) return next_ftime()(now);
    read_clock();
    const uint64_t us = virtual_clock_us(CLOCK_REALTIME);
    *now = {static_cast<time_t>(us / 1000000), static_cast<unsigned short>(us % 1000000 / 1000), 0,
            0};
    return 0;
}

}  // extern "C"
