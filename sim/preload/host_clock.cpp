// Time as a host run under tavlo-sim sees it. In a scripted run every way to sleep and to
// read the clock is the virtual clock's (usleep is in interpose.cpp): a sleep of any
// thread but the keypad reader moves it, and the clocks read it, so that a run gives the
// same screens at the same times on every run. The calendar starts at
// 2024-01-01 00:00:00 UTC and the monotonic clocks at 0. A key poll that finds no key,
// when no sleep has moved the clock since the poll before it, moves the clock by
// kIdlePollUs: a host that polls for keys without sleeping still gets them. In an
// interactive run every call goes to the C library.
#include <dlfcn.h>
#include <errno.h>
#include <stdint.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "sim/devices/devsim.h"
#include "sim/devices/next_symbol.h"
#include "sim/devices/state.h"

namespace {

using devsim::detail::sleep_for;
using devsim::detail::virtual_time;

constexpr uint64_t kCalendarStartUs = 1704067200ull * 1000000;
constexpr uint64_t kIdlePollUs = 1000;

using sleep_fn = unsigned int (*)(unsigned int);
using nanosleep_fn = int (*)(const timespec *, timespec *);
using clock_nanosleep_fn = int (*)(clockid_t, int, const timespec *, timespec *);
using clock_gettime_fn = int (*)(clockid_t, timespec *);
using gettimeofday_fn = int (*)(timeval *, void *);
using time_fn = time_t (*)(time_t *);
using poll_fn = int32_t (*)(void);

// The C library's function (the library's poll), found once.
#define NEXT(name) NEXT_SYMBOL(next_##name, name, name##_fn)
NEXT(sleep)
NEXT(nanosleep)
NEXT(clock_nanosleep)
NEXT(clock_gettime)
NEXT(gettimeofday)
NEXT(time)
NEXT_SYMBOL_IF_ANY(next_poll, key_get_keypressed, poll_fn)

bool is_virtual(clockid_t clock) {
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
        return false;  // the processor-time clocks
    }
}

uint64_t virtual_us(clockid_t clock) {
    const uint64_t now = devsim::now_us();
    const bool calendar =
        clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE || clock == CLOCK_TAI;
    return calendar ? kCalendarStartUs + now : now;
}

timespec timespec_of(uint64_t us) {
    return {static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
}

bool valid(const timespec *span) {
    return span && span->tv_sec >= 0 && span->tv_nsec >= 0 && span->tv_nsec < 1000000000;
}

// A span in microseconds, rounded up so that a sleep never ends early.
uint64_t us_of(const timespec &span) {
    return static_cast<uint64_t>(span.tv_sec) * 1000000 +
           (static_cast<uint64_t>(span.tv_nsec) + 999) / 1000;
}

// The C library declares these pointers never null; a host may still pass one.
int store_time(timespec *now, uint64_t us) {
    if (!now) return errno = EFAULT, -1;
    *now = timespec_of(us);
    return 0;
}

int store_time_of_day(timeval *now, void *zone, uint64_t us) {
    if (now) *now = {static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
    if (zone) *static_cast<struct timezone *>(zone) = {0, 0};
    return 0;
}

std::atomic<uint64_t> g_moves_after_last_poll{0};

}  // namespace

extern "C" {

unsigned int sleep(unsigned int seconds) {
    if (!virtual_time()) return next_sleep()(seconds);
    sleep_for(static_cast<uint64_t>(seconds) * 1000000);
    return 0;
}

int nanosleep(const timespec *span, timespec *left) {
    if (!virtual_time()) return next_nanosleep()(span, left);
    if (!valid(span)) return errno = EINVAL, -1;
    sleep_for(us_of(*span));
    return 0;
}

int clock_nanosleep(clockid_t clock, int flags, const timespec *span, timespec *left) {
    if (!virtual_time() || !is_virtual(clock))
        return next_clock_nanosleep()(clock, flags, span, left);
    if (!valid(span)) return EINVAL;
    uint64_t us = us_of(*span);
    if (flags & TIMER_ABSTIME) {
        const uint64_t now = virtual_us(clock);
        us = us > now ? us - now : 0;
    }
    sleep_for(us);
    return 0;
}

int clock_gettime(clockid_t clock, timespec *now) __THROW {
    if (!virtual_time() || !is_virtual(clock)) return next_clock_gettime()(clock, now);
    return store_time(now, virtual_us(clock));
}

int gettimeofday(timeval *now, void *zone) __THROW {
    if (!virtual_time()) return next_gettimeofday()(now, zone);
    return store_time_of_day(now, zone, virtual_us(CLOCK_REALTIME));
}

time_t time(time_t *now) __THROW {
    if (!virtual_time()) return next_time()(now);
    const time_t seconds = static_cast<time_t>(virtual_us(CLOCK_REALTIME) / 1000000);
    if (now) *now = seconds;
    return seconds;
}

int32_t key_get_keypressed(void) {
    const int32_t key = next_poll() ? next_poll()() : 0;
    if (!virtual_time()) return key;
    if (key == 0 && devsim::detail::clock_moves() == g_moves_after_last_poll.load())
        sleep_for(kIdlePollUs);
    g_moves_after_last_poll.store(devsim::detail::clock_moves());
    return key;
}

}  // extern "C"
