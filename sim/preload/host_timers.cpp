// The host's timers in a scripted run (sim/devices/timers.h): timer descriptors on the
// virtual clocks, and the process's real-time timer (alarm, setitimer ITIMER_REAL), whose
// SIGALRM the scheduler raises at its virtual time. In real time, and for the other
// clocks and timers, every call goes to the C library.
#include <errno.h>
#include <stdint.h>
#include <sys/time.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "sim/devices/devsim.h"
#include "sim/devices/host_clock.h"
#include "sim/devices/next_symbol.h"
#include "sim/devices/state.h"
#include "sim/devices/timers.h"
#include "sim/preload/time_span.h"

namespace {

namespace timers = devsim::detail::timers;
using devsim::detail::timeval_of;
using devsim::detail::us_of;
using devsim::detail::virtual_time;

using timerfd_create_fn = int (*)(clockid_t, int);
using timerfd_settime_fn = int (*)(int, int, const itimerspec *, itimerspec *);
using timerfd_gettime_fn = int (*)(int, itimerspec *);
using alarm_fn = unsigned int (*)(unsigned int);
using setitimer_fn = int (*)(__itimer_which_t, const itimerval *, itimerval *);
using getitimer_fn = int (*)(__itimer_which_t, itimerval *);

NEXT(timerfd_create)
NEXT(timerfd_settime)
NEXT(timerfd_gettime)
NEXT(alarm)
NEXT(setitimer)
NEXT(getitimer)

// The clocks of timer descriptors that follow the virtual clock (not the _ALARM ones,
// which would wake a suspended machine).
bool virtual_timer_clock(clockid_t clock) {
    return clock == CLOCK_MONOTONIC || clock == CLOCK_REALTIME || clock == CLOCK_BOOTTIME;
}

bool valid(const timespec &span) {
    return span.tv_sec >= 0 && span.tv_nsec >= 0 && span.tv_nsec < 1000000000;
}

itimerspec itimerspec_of(const timers::Setting &setting) {
    return {devsim::detail::timespec_of(setting.interval_us),
            devsim::detail::timespec_of(setting.value_us)};
}

itimerval itimerval_of(const timers::Setting &setting) {
    return {timeval_of(setting.interval_us), timeval_of(setting.value_us)};
}

// An expiry given relative to now, or absolute on the descriptor's clock; 0 disarms. One
// already past fires at once.
uint64_t expiry_of(const timespec &value, bool absolute, clockid_t clock) {
    const uint64_t now = devsim::now_us();
    if (value.tv_sec == 0 && value.tv_nsec == 0) return 0;
    if (!absolute) return now + us_of(value);
    const uint64_t offset = devsim::detail::virtual_clock_us(clock) - now;
    const uint64_t at = us_of(value);
    return at > offset + now ? at - offset : now;
}

// Each descriptor's clock, for its absolute settings; numbers past the table count as
// the monotonic clock.
constexpr int kClockSlots = 1024;
clockid_t g_timer_clocks[kClockSlots];

clockid_t timer_clock(int fd) {
    return fd >= 0 && fd < kClockSlots ? g_timer_clocks[fd] : CLOCK_MONOTONIC;
}

}  // namespace

extern "C" {

int timerfd_create(clockid_t clock, int flags) __THROW {
    if (!virtual_time() || !virtual_timer_clock(clock)) return next_timerfd_create()(clock, flags);
    if (flags & ~(TFD_NONBLOCK | TFD_CLOEXEC)) return errno = EINVAL, -1;
    const int fd = timers::create(flags);
    if (fd >= 0 && fd < kClockSlots) g_timer_clocks[fd] = clock;
    return fd;
}

int timerfd_settime(int fd, int flags, const itimerspec *value, itimerspec *old) __THROW {
    if (!timers::is_timer(fd)) return next_timerfd_settime()(fd, flags, value, old);
    if (!value) return errno = EFAULT, -1;
    if (!valid(value->it_value) || !valid(value->it_interval)) return errno = EINVAL, -1;
    const timers::Setting setting = {
        expiry_of(value->it_value, flags & TFD_TIMER_ABSTIME, timer_clock(fd)),
        us_of(value->it_interval)};
    timers::Setting before;
    timers::set(fd, setting, &before);
    if (old) *old = itimerspec_of(before);
    return 0;
}

int timerfd_gettime(int fd, itimerspec *value) __THROW {
    if (!timers::is_timer(fd)) return next_timerfd_gettime()(fd, value);
    if (!value) return errno = EFAULT, -1;
    *value = itimerspec_of(timers::get(fd));
    return 0;
}

// The seconds left of the alarm before, to the nearest, and never 0 while one was set.
unsigned int alarm(unsigned int seconds) __THROW {
    if (!virtual_time()) return next_alarm()(seconds);
    const uint64_t now = devsim::now_us();
    timers::Setting before;
    timers::set_alarm({seconds ? now + static_cast<uint64_t>(seconds) * 1000000 : 0, 0}, &before);
    if (before.value_us == 0) return 0;
    const uint64_t left = (before.value_us + 500000) / 1000000;
    return left == 0 ? 1 : static_cast<unsigned int>(left);
}

int setitimer(__itimer_which_t which, const itimerval *value, itimerval *old) __THROW {
    if (!virtual_time() || which != ITIMER_REAL) return next_setitimer()(which, value, old);
    if (!value) return errno = EFAULT, -1;
    if (value->it_value.tv_usec < 0 || value->it_value.tv_usec >= 1000000 ||
        value->it_interval.tv_usec < 0 || value->it_interval.tv_usec >= 1000000 ||
        value->it_value.tv_sec < 0 || value->it_interval.tv_sec < 0)
        return errno = EINVAL, -1;
    const uint64_t value_us = us_of(value->it_value);
    timers::Setting before;
    timers::set_alarm({value_us ? devsim::now_us() + value_us : 0, us_of(value->it_interval)},
                      &before);
    if (old) *old = itimerval_of(before);
    return 0;
}

int getitimer(__itimer_which_t which, itimerval *value) __THROW {
    if (!virtual_time() || which != ITIMER_REAL) return next_getitimer()(which, value);
    if (!value) return errno = EFAULT, -1;
    *value = itimerval_of(timers::get_alarm());
    return 0;
}

}  // extern "C"
