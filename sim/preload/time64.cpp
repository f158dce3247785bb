// A 32-bit host built with a 64-bit time_t (-D_TIME_BITS=64) calls the C library's
// *64 names of the calls that take a time: they reach the same virtual clock here. Each
// converts to the process's own 32-bit structures, which hold every virtual time (the
// calendar starts in 2024), and goes on to the interposer of the plain name; in real
// time, or on a thread that the scheduler does not know, the C library's *64 call runs
// as it is.
#include <features.h>

#if __SIZEOF_LONG__ == 4 && defined(__TIMESIZE) && __TIMESIZE == 32 && !defined(__USE_TIME_BITS64)

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <stdint.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <sys/time.h>
#include <sys/timerfd.h>
#include <time.h>

#include <limits>

#include "sim/devices/next_symbol.h"
#include "sim/devices/scheduler.h"
#include "sim/devices/state.h"
#include "sim/devices/timers.h"

namespace {

using devsim::detail::virtual_time;
namespace scheduler = devsim::detail::scheduler;
namespace timers = devsim::detail::timers;

// The C library's layouts of the 64-bit time structures on a 32-bit machine.
struct Timespec64 {
    // The nanoseconds take 32 bits and the padding fills the rest, which makes 16 bytes in all.
    // Callers hand in pointers to this layout, so neither order nor sizes may change.
    int64_t tv_sec;
    int32_t tv_nsec;
    int32_t padding;
};
struct Timeval64 {
    // Unlike the nanoseconds above, the microseconds fill all 64 bits.
    int64_t tv_sec;
    int64_t tv_usec;
};
struct Itimerspec64 {
    Timespec64 it_interval;
    Timespec64 it_value;
};
struct Itimerval64 {
    Timeval64 it_interval;
    Timeval64 it_value;
};

// Clamps instead of casting, since a cast would wrap: 4294967297 seconds would become 1, and a
// wait of over a century would end after a second. Here it becomes 2147483647. The lower bound is
// the negative of the upper one.
time_t narrow(int64_t seconds) {
    const int64_t most = std::numeric_limits<time_t>::max();
    return static_cast<time_t>(seconds > most ? most : seconds < -most ? -most : seconds);
}

// Nanoseconds pass as they are, even out of range, so that the plain call is the one to judge
// them.
timespec narrow(const Timespec64 &span) { return {narrow(span.tv_sec), span.tv_nsec}; }
timeval narrow(const Timeval64 &span) {
    return {narrow(span.tv_sec), static_cast<suseconds_t>(span.tv_usec)};
}
// Widening loses nothing, and a negative number of seconds keeps its sign. The padding is set to
// 0.
Timespec64 widen(const timespec &span) {
    return {span.tv_sec, static_cast<int32_t>(span.tv_nsec), 0};
}
Timeval64 widen(const timeval &span) { return {span.tv_sec, span.tv_usec}; }

// A pointer to the narrowed copy, or null for null.
struct NarrowSpan {
    // The pointer refers to this object's own value, so the object must outlive the call it is
    // passed to, and a copy would still point into the first one. The functions below keep it as a
    // local for that reason.
    timespec value;
    const timespec *pointer;
    explicit NarrowSpan(const Timespec64 *span)
        : value(span ? narrow(*span) : timespec{}), pointer(span ? &value : nullptr) {}
};

using nanosleep64_fn = int (*)(const Timespec64 *, Timespec64 *);
using clock_nanosleep64_fn = int (*)(clockid_t, int, const Timespec64 *, Timespec64 *);
using clock_gettime64_fn = int (*)(clockid_t, Timespec64 *);
using gettimeofday64_fn = int (*)(Timeval64 *, void *);
using time64_fn = int64_t (*)(int64_t *);
using cond_timedwait64_fn = int (*)(pthread_cond_t *, pthread_mutex_t *, const Timespec64 *);
using cond_clockwait64_fn = int (*)(pthread_cond_t *, pthread_mutex_t *, clockid_t,
                                    const Timespec64 *);
using sem_timedwait64_fn = int (*)(sem_t *, const Timespec64 *);
using sem_clockwait64_fn = int (*)(sem_t *, clockid_t, const Timespec64 *);
using ppoll64_fn = int (*)(pollfd *, nfds_t, const Timespec64 *, const sigset_t *);
using select64_fn = int (*)(int, fd_set *, fd_set *, fd_set *, Timeval64 *);
using pselect64_fn = int (*)(int, fd_set *, fd_set *, fd_set *, const Timespec64 *,
                             const sigset_t *);
using epoll_pwait2_64_fn = int (*)(int, epoll_event *, int, const Timespec64 *, const sigset_t *);
using timerfd_settime64_fn = int (*)(int, int, const Itimerspec64 *, Itimerspec64 *);
using timerfd_gettime64_fn = int (*)(int, Itimerspec64 *);
using setitimer64_fn = int (*)(__itimer_which_t, const Itimerval64 *, Itimerval64 *);
using getitimer64_fn = int (*)(__itimer_which_t, Itimerval64 *);

NEXT_SYMBOL(next_nanosleep64, __nanosleep64, nanosleep64_fn)
NEXT_SYMBOL(next_clock_nanosleep64, __clock_nanosleep_time64, clock_nanosleep64_fn)
NEXT_SYMBOL(next_clock_gettime64, __clock_gettime64, clock_gettime64_fn)
NEXT_SYMBOL(next_gettimeofday64, __gettimeofday64, gettimeofday64_fn)
NEXT_SYMBOL(next_time64, __time64, time64_fn)
NEXT_SYMBOL(next_cond_timedwait64, __pthread_cond_timedwait64, cond_timedwait64_fn)
NEXT_SYMBOL(next_cond_clockwait64, __pthread_cond_clockwait64, cond_clockwait64_fn)
NEXT_SYMBOL(next_sem_timedwait64, __sem_timedwait64, sem_timedwait64_fn)
NEXT_SYMBOL(next_sem_clockwait64, __sem_clockwait64, sem_clockwait64_fn)
NEXT_SYMBOL(next_ppoll64, __ppoll64, ppoll64_fn)
NEXT_SYMBOL(next_select64, __select64, select64_fn)
NEXT_SYMBOL(next_pselect64, __pselect64, pselect64_fn)
NEXT_SYMBOL_IF_ANY(next_epoll_pwait2_64, __epoll_pwait2_time64, epoll_pwait2_64_fn)
NEXT_SYMBOL(next_timerfd_settime64, __timerfd_settime64, timerfd_settime64_fn)
NEXT_SYMBOL(next_timerfd_gettime64, __timerfd_gettime64, timerfd_gettime64_fn)
NEXT_SYMBOL(next_setitimer64, __setitimer64, setitimer64_fn)
NEXT_SYMBOL(next_getitimer64, __getitimer64, getitimer64_fn)

}  // namespace

extern "C" {

int __nanosleep64(const Timespec64 *span, Timespec64 *left) {
    // A null span goes to the C library, as there is nothing to convert. The next_ functions reach
    // the C library's *64 call; the plain names further down must stay plain, or the virtual clock
    // would be bypassed.
    if (!virtual_time() || !span) return next_nanosleep64()(span, left);
    // Copied before anything is written, so a caller may pass the same structure as span and left
    // to resume an interrupted sleep.
    const timespec narrow_span = narrow(*span);
    timespec narrow_left = {};
    const int result = nanosleep(&narrow_span, &narrow_left);
    // The time left means something only when the sleep was cut short; after a full sleep the
    // caller's structure stays untouched.
    if (left && result != 0) *left = widen(narrow_left);
    return result;
}

int __clock_nanosleep_time64(clockid_t clock, int flags, const Timespec64 *span, Timespec64 *left) {
    if (!virtual_time() || !span) return next_clock_nanosleep64()(clock, flags, span, left);
    const timespec narrow_span = narrow(*span);
    timespec narrow_left = {};
    const int result = clock_nanosleep(clock, flags, &narrow_span, &narrow_left);
    // This call returns the error number itself, not -1 with errno. An absolute sleep has no time
    // left to tell: the caller repeats it with the same deadline.
    if (left && result == EINTR && !(flags & TIMER_ABSTIME)) *left = widen(narrow_left);
    return result;
}

int __clock_gettime64(clockid_t clock, Timespec64 *now) {
    if (!virtual_time() || !now) return next_clock_gettime64()(clock, now);
    timespec narrow_now;
    const int result = clock_gettime(clock, &narrow_now);
    // narrow_now has no initial value, so it may be read only after success.
    if (result == 0) *now = widen(narrow_now);
    return result;
}

int __gettimeofday64(Timeval64 *now, void *zone) {
    if (!virtual_time()) return next_gettimeofday64()(now, zone);
    // The plain call gets a local even when now is null, and the result is then dropped. The zone
    // needs no conversion and goes straight through.
    timeval narrow_now = {};
    const int result = gettimeofday(&narrow_now, zone);
    if (now) *now = widen(narrow_now);
    return result;
}

int64_t __time64(int64_t *now) {
    if (!virtual_time()) return next_time64()(now);
    // Asks for the returned value only, because the plain call would write a 32-bit time_t where
    // the caller has room for 64 bits.
    const int64_t seconds = time(nullptr);
    if (now) *now = seconds;
    return seconds;
}

int __pthread_cond_timedwait64(pthread_cond_t *cond, pthread_mutex_t *mutex, const Timespec64 *at) {
    // Waits ask the scheduler and not just virtual_time(), because the answer depends on the
    // calling thread too. A null deadline is left to the C library.
    if (!scheduler::takes_waits() || !at) return next_cond_timedwait64()(cond, mutex, at);
    // The deadline is a point in time, not a span; one past the 32-bit range becomes the latest
    // that fits, so it can't wrap into the past and time out at once.
    const NarrowSpan narrow_at(at);
    return pthread_cond_timedwait(cond, mutex, narrow_at.pointer);
}

int __pthread_cond_clockwait64(pthread_cond_t *cond, pthread_mutex_t *mutex, clockid_t clock,
                               const Timespec64 *at) {
    if (!scheduler::takes_waits() || !at) return next_cond_clockwait64()(cond, mutex, clock, at);
    const NarrowSpan narrow_at(at);
    // The clock goes along unchanged, since the deadline has a meaning only on the clock it was
    // read from.
    return pthread_cond_clockwait(cond, mutex, clock, narrow_at.pointer);
}

int __sem_timedwait64(sem_t *sem, const Timespec64 *at) {
    if (!scheduler::takes_waits() || !at) return next_sem_timedwait64()(sem, at);
    const NarrowSpan narrow_at(at);
    // Failure comes back as -1 with errno, and nothing runs after the call that could change
    // errno.
    return sem_timedwait(sem, narrow_at.pointer);
}

int __sem_clockwait64(sem_t *sem, clockid_t clock, const Timespec64 *at) {
    // Same conditions as the wait without a clock, so both forms of a semaphore wait are taken by
    // the same side on a given thread.
    if (!scheduler::takes_waits() || !at) return next_sem_clockwait64()(sem, clock, at);
    const NarrowSpan narrow_at(at);
    return sem_clockwait(sem, clock, narrow_at.pointer);
}

int __ppoll64(pollfd *fds, nfds_t count, const Timespec64 *timeout, const sigset_t *mask) {
    // No test for a null timeout here: null is a valid request to wait without limit, and
    // NarrowSpan hands it on as null.
    if (!scheduler::takes_waits()) return next_ppoll64()(fds, count, timeout, mask);
    const NarrowSpan narrow_timeout(timeout);
    return ppoll(fds, count, narrow_timeout.pointer, mask);
}

int __select64(int nfds, fd_set *read, fd_set *write, fd_set *except, Timeval64 *timeout) {
    if (!scheduler::takes_waits()) return next_select64()(nfds, read, write, except, timeout);
    // select may change its timeout, so it gets a writable local and not a NarrowSpan, whose
    // pointer is const.
    timeval narrow_timeout = timeout ? narrow(*timeout) : timeval{};
    const int result = select(nfds, read, write, except, timeout ? &narrow_timeout : nullptr);
    // Written back whatever the result, as Linux leaves the unused time there: if 2 of 5 seconds
    // passed before a descriptor was ready, the caller reads 3.
    if (timeout) *timeout = widen(narrow_timeout);
    return result;
}

int __pselect64(int nfds, fd_set *read, fd_set *write, fd_set *except, const Timespec64 *timeout,
                const sigset_t *mask) {
    if (!scheduler::takes_waits())
        return next_pselect64()(nfds, read, write, except, timeout, mask);
    // The timeout is const in this call, so unlike select there is nothing to write back.
    const NarrowSpan narrow_timeout(timeout);
    return pselect(nfds, read, write, except, narrow_timeout.pointer, mask);
}

int __epoll_pwait2_time64(int epfd, epoll_event *events, int max, const Timespec64 *timeout,
                          const sigset_t *mask) {
    if (!scheduler::takes_waits()) {
        // The C library may lack this call, so the lookup is tested first and the host gets
        // ENOSYS, the usual sign to fall back on another wait.
        if (!next_epoll_pwait2_64()) return errno = ENOSYS, -1;
        return next_epoll_pwait2_64()(epfd, events, max, timeout, mask);
    }
    const NarrowSpan narrow_timeout(timeout);
    return epoll_pwait2(epfd, events, max, narrow_timeout.pointer, mask);
}

int __timerfd_settime64(int fd, int flags, const Itimerspec64 *value, Itimerspec64 *old) {
    // The choice goes by descriptor, not by thread or clock: one that timers does not know stays
    // with the C library, for setting and reading alike.
    if (!timers::is_timer(fd) || !value) return next_timerfd_settime64()(fd, flags, value, old);
    // Zeros stay zeros, which matters here: a zero it_value disarms the timer and a zero
    // it_interval makes it fire once.
    const itimerspec narrow_value = {narrow(value->it_interval), narrow(value->it_value)};
    itimerspec narrow_old = {};
    const int result = timerfd_settime(fd, flags, &narrow_value, &narrow_old);
    // The former setting is filled in only on success; after a failure the caller's structure
    // keeps what it held.
    if (old && result == 0) *old = {widen(narrow_old.it_interval), widen(narrow_old.it_value)};
    return result;
}

int __timerfd_gettime64(int fd, Itimerspec64 *value) {
    // Must use the same test as the setting call, or a timer set on one side would be read from
    // the other.
    if (!timers::is_timer(fd) || !value) return next_timerfd_gettime64()(fd, value);
    itimerspec narrow_value = {};
    const int result = timerfd_gettime(fd, &narrow_value);
    if (result == 0) *value = {widen(narrow_value.it_interval), widen(narrow_value.it_value)};
    return result;
}

int __setitimer64(__itimer_which_t which, const Itimerval64 *value, Itimerval64 *old) {
    // Only ITIMER_REAL counts time on the clock; the other interval timers count processor time
    // and stay with the C library. A null value goes there too.
    if (!virtual_time() || which != ITIMER_REAL || !value)
        return next_setitimer64()(which, value, old);
    // Both parts are clamped separately, so a very long first delay leaves a short interval exact:
    // 5000000000 seconds, then every 10, becomes 2147483647, then every 10.
    const itimerval narrow_value = {narrow(value->it_interval), narrow(value->it_value)};
    itimerval narrow_old = {};
    const int result = setitimer(which, &narrow_value, &narrow_old);
    if (old && result == 0) *old = {widen(narrow_old.it_interval), widen(narrow_old.it_value)};
    return result;
}

int __getitimer64(__itimer_which_t which, Itimerval64 *value) {
    // Picks the side as __setitimer64 does, so the host reads back the timer it set.
    if (!virtual_time() || which != ITIMER_REAL || !value) return next_getitimer64()(which, value);
    itimerval narrow_value = {};
    const int result = getitimer(which, &narrow_value);
    // On failure the caller's structure is left alone, and the plain call's result and errno pass
    // through.
    if (result == 0) *value = {widen(narrow_value.it_interval), widen(narrow_value.it_value)};
    return result;
}

}  // extern "C"

#endif
