// POSIX timers on the virtual clocks (posix_timers.h), kept with the process's other
// timers (sim/devices/timers.h), whose signals the scheduler raises as they fall due. The
// numbers given out start far above the kernel's own, so that a timer on another clock,
// which the kernel keeps, is told apart.
#include "sim/preload/posix_timers.h"

#include <errno.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>

#include "sim/devices/devsim.h"
#include "sim/devices/host_clock.h"
#include "sim/devices/timers.h"
#include "sim/preload/time_span.h"

namespace devsim {
namespace posix_timers {
namespace {

namespace timers = detail::timers;
using detail::us_of;

constexpr int kFirstNumber = 0x20000000;
// The kernel's SIGEV_THREAD_ID, and where its thread is in struct sigevent.
constexpr int kThreadId = 4;

bool virtual_timer_clock(clockid_t clock) {
    return clock == CLOCK_MONOTONIC || clock == CLOCK_REALTIME || clock == CLOCK_BOOTTIME;
}

bool valid(const timespec &span) {
    return span.tv_sec >= 0 && span.tv_nsec >= 0 && span.tv_nsec < 1000000000;
}

int own_number(long id) {
    return id >= kFirstNumber && id < kFirstNumber + 0x10000 ? static_cast<int>(id - kFirstNumber)
                                                             : -1;
}

// Each timer's clock, for its absolute settings.
clockid_t g_clocks[0x10000];

long create(clockid_t clock, const sigevent *event, int *id) {
    timers::PosixTimer timer;
    timer.notify = event ? event->sigev_notify : SIGEV_SIGNAL;
    timer.signal_number = event ? event->sigev_signo : SIGALRM;
    timer.tid = event && timer.notify == kThreadId ? event->_sigev_un._tid : 0;
    if (timer.notify != SIGEV_SIGNAL && timer.notify != SIGEV_NONE && timer.notify != kThreadId)
        return -EINVAL;
    if (timer.notify != SIGEV_NONE && (timer.signal_number < 1 || timer.signal_number >= NSIG))
        return -EINVAL;
    if (!id) return -EFAULT;
    if (event) timer.value = event->sigev_value;
    const int number = timers::create_posix(timer);
    if (number < 0) return -EAGAIN;
    // Without a sigevent the signal carries the timer's number, as the kernel's does.
    if (!event) timers::name_posix(number, sigval{kFirstNumber + number});
    g_clocks[number] = clock;
    *id = kFirstNumber + number;
    return 0;
}

// An expiry given relative to now, or absolute on the timer's clock; 0 disarms. One already
// past fires at once.
uint64_t expiry_of(const timespec &value, bool absolute, clockid_t clock) {
    if (value.tv_sec == 0 && value.tv_nsec == 0) return 0;
    const uint64_t now = devsim::now_us();
    if (!absolute) return now + us_of(value);
    const uint64_t at = detail::deadline_at(clock, value);
    return at > now ? at : now;
}

itimerspec itimerspec_of(const timers::Setting &setting) {
    return {detail::timespec_of(setting.interval_us), detail::timespec_of(setting.value_us)};
}

long set(int number, int flags, const itimerspec *setting, itimerspec *old) {
    if (!setting) return -EFAULT;
    if (!valid(setting->it_value) || !valid(setting->it_interval)) return -EINVAL;
    const timers::Setting next = {
        expiry_of(setting->it_value, flags & TIMER_ABSTIME, g_clocks[number]),
        us_of(setting->it_interval)};
    timers::Setting before;
    if (!timers::set_posix(number, next, &before)) return -EINVAL;
    if (old) *old = itimerspec_of(before);
    return 0;
}

long get(int number, itimerspec *now) {
    timers::Setting setting;
    if (!timers::get_posix(number, &setting, nullptr)) return -EINVAL;
    if (!now) return -EFAULT;
    *now = itimerspec_of(setting);
    return 0;
}

long overrun(int number) {
    int count = 0;
    return timers::get_posix(number, nullptr, &count) ? count : -EINVAL;
}

}  // namespace

bool answer(long number, const long *a, long *result) {
    if (number == SYS_timer_create) {
        if (!virtual_timer_clock(static_cast<clockid_t>(a[0]))) return false;
        *result = create(static_cast<clockid_t>(a[0]), reinterpret_cast<const sigevent *>(a[1]),
                         reinterpret_cast<int *>(a[2]));
        return true;
    }
    const int own = own_number(a[0]);
    if (own < 0) return false;
    switch (number) {
    case SYS_timer_settime:
        *result = set(own, static_cast<int>(a[1]), reinterpret_cast<const itimerspec *>(a[2]),
                      reinterpret_cast<itimerspec *>(a[3]));
        return true;
    case SYS_timer_gettime:
        *result = get(own, reinterpret_cast<itimerspec *>(a[1]));
        return true;
    case SYS_timer_getoverrun:
        *result = overrun(own);
        return true;
    case SYS_timer_delete:
        *result = timers::delete_posix(own) ? 0 : -EINVAL;
        return true;
    default:
        return false;
    }
}

}  // namespace posix_timers
}  // namespace devsim
