// Sleeps as a host run under tavlo-sim sees them. In a scripted run every way to sleep is
// the virtual clock's (usleep is in sim/devices/thread_interposers.cpp): a sleep of any thread but
// the keypad reader moves it, and one that a signal of the host's timer cuts short gives what is
// left, as the C library's does. A key poll that finds no key, when no sleep has moved the clock
// since the poll before it, moves the clock by kIdlePollUs: a host that polls for keys without
// sleeping still gets them. In an interactive run every call goes to the C library.
#include <errno.h>
#include <stdint.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "sim/devices/devsim.h"
#include "sim/devices/host_clock.h"
#include "sim/devices/next_symbol.h"
#include "sim/devices/state.h"
#include "sim/preload/screen_watch.h"
#include "sim/preload/time_span.h"

namespace {

using devsim::detail::sleep_for;
using devsim::detail::timespec_of;
using devsim::detail::us_of;
using devsim::detail::virtual_time;

constexpr uint64_t kIdlePollUs = 1000;

using sleep_fn = unsigned int (*)(unsigned int);
using nanosleep_fn = int (*)(const timespec *, timespec *);
using clock_nanosleep_fn = int (*)(clockid_t, int, const timespec *, timespec *);
using poll_fn = int32_t (*)(void);

// The library's poll goes to the C library's (next_poll).
NEXT(sleep)
NEXT(nanosleep)
NEXT(clock_nanosleep)
NEXT_SYMBOL_IF_ANY(next_poll, key_get_keypressed, poll_fn)

bool valid(const timespec *span) {
    return span && span->tv_sec >= 0 && span->tv_nsec >= 0 && span->tv_nsec < 1000000000;
}

std::atomic<uint64_t> g_moves_after_last_poll{0};

}  // namespace

extern "C" {

unsigned int sleep(unsigned int seconds) {
    if (!virtual_time()) return next_sleep()(seconds);
    const uint64_t left = sleep_for(static_cast<uint64_t>(seconds) * 1000000);
    return static_cast<unsigned int>((left + 999999) / 1000000);
}

int nanosleep(const timespec *span, timespec *left) {
    if (!virtual_time()) return next_nanosleep()(span, left);
    if (!valid(span)) return errno = EINVAL, -1;
    const uint64_t left_us = sleep_for(us_of(*span));
    if (left_us == 0) return 0;
    if (left) *left = timespec_of(left_us);
    return errno = EINTR, -1;
}

int clock_nanosleep(clockid_t clock, int flags, const timespec *span, timespec *left) {
    if (!virtual_time() || !devsim::detail::is_virtual_clock(clock))
        return next_clock_nanosleep()(clock, flags, span, left);
    if (!valid(span)) return EINVAL;
    uint64_t us = us_of(*span);
    const bool absolute = flags & TIMER_ABSTIME;
    if (absolute) {
        const uint64_t now = devsim::detail::virtual_clock_us(clock);
        us = us > now ? us - now : 0;
    }
    const uint64_t left_us = sleep_for(us);
    if (left_us == 0) return 0;
    if (left && !absolute) *left = timespec_of(left_us);
    return EINTR;
}

int32_t key_get_keypressed(void) {
    const int32_t key = next_poll() ? next_poll()() : 0;
    devsim::screen_watch::key_taken(key);
    if (!virtual_time()) return key;
    if (key == 0 && devsim::detail::clock_moves() == g_moves_after_last_poll.load())
        sleep_for(kIdlePollUs);
    g_moves_after_last_poll.store(devsim::detail::clock_moves());
    return key;
}

}  // extern "C"
