// The host's waits with a time-out, on the scheduler of a scripted run
// (sim/devices/scheduler.h): condition variables, semaphores, the polls of descriptors
// (poll, ppoll, select, pselect, epoll_wait, epoll_pwait, epoll_pwait2), pause,
// sigsuspend, sigtimedwait, sigwaitinfo and sigwait, which wait for a signal of the host's
// alarm, and sched_yield. The object
// itself stays the C library's: a condition variable's signal wakes the scheduler's
// waiter, a descriptor or a semaphore is asked with a zero time-out whenever every thread
// waits; only the time-out is the virtual clock's. A wait without time-out is registered
// too, so that the thread that it wakes goes on in its turn. In real time, on a thread
// that the scheduler does not know, and for a time-out of 0 every call goes to the C
// library.
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <signal.h>
#include <stdint.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <time.h>

#include <vector>

#include "sim/devices/devsim.h"
#include "sim/devices/host_clock.h"
#include "sim/devices/next_symbol.h"
#include "sim/devices/scheduler.h"
#include "sim/devices/state.h"
#include "sim/preload/time_span.h"

namespace {

namespace scheduler = devsim::detail::scheduler;
using devsim::detail::timeval_of;
using devsim::detail::us_of;
using scheduler::kForever;
using scheduler::Woken;

using cond_init_fn = int (*)(pthread_cond_t *, const pthread_condattr_t *);
using cond_destroy_fn = int (*)(pthread_cond_t *);
using cond_wait_fn = int (*)(pthread_cond_t *, pthread_mutex_t *);
using cond_timedwait_fn = int (*)(pthread_cond_t *, pthread_mutex_t *, const timespec *);
using cond_clockwait_fn = int (*)(pthread_cond_t *, pthread_mutex_t *, clockid_t, const timespec *);
using cond_signal_fn = int (*)(pthread_cond_t *);
using sem_wait_fn = int (*)(sem_t *);
using sem_timedwait_fn = int (*)(sem_t *, const timespec *);
using sem_clockwait_fn = int (*)(sem_t *, clockid_t, const timespec *);
using poll_fn = int (*)(pollfd *, nfds_t, int);
using ppoll_fn = int (*)(pollfd *, nfds_t, const timespec *, const sigset_t *);
using select_fn = int (*)(int, fd_set *, fd_set *, fd_set *, timeval *);
using pselect_fn = int (*)(int, fd_set *, fd_set *, fd_set *, const timespec *, const sigset_t *);
using epoll_wait_fn = int (*)(int, epoll_event *, int, int);
using epoll_pwait_fn = int (*)(int, epoll_event *, int, int, const sigset_t *);
using epoll_pwait2_fn = int (*)(int, epoll_event *, int, const timespec *, const sigset_t *);
using pause_fn = int (*)(void);
using sigsuspend_fn = int (*)(const sigset_t *);
using cancel_fn = int (*)(pthread_t);
using sigtimedwait_fn = int (*)(const sigset_t *, siginfo_t *, const timespec *);
using sigwaitinfo_fn = int (*)(const sigset_t *, siginfo_t *);
using sigwait_fn = int (*)(const sigset_t *, int *);
using sched_yield_fn = int (*)(void);

NEXT_SYMBOL(next_cond_init, pthread_cond_init, cond_init_fn)
NEXT_SYMBOL(next_cond_destroy, pthread_cond_destroy, cond_destroy_fn)
NEXT_SYMBOL(next_cond_wait, pthread_cond_wait, cond_wait_fn)
NEXT_SYMBOL(next_cond_timedwait, pthread_cond_timedwait, cond_timedwait_fn)
NEXT_SYMBOL_IF_ANY(next_cond_clockwait, pthread_cond_clockwait, cond_clockwait_fn)
NEXT_SYMBOL(next_cond_signal, pthread_cond_signal, cond_signal_fn)
NEXT_SYMBOL(next_cond_broadcast, pthread_cond_broadcast, cond_signal_fn)
NEXT(sem_wait)
NEXT(sem_timedwait)
NEXT_SYMBOL_IF_ANY(next_sem_clockwait, sem_clockwait, sem_clockwait_fn)
NEXT(poll)
NEXT(ppoll)
NEXT(select)
NEXT(pselect)
NEXT(epoll_wait)
NEXT(epoll_pwait)
NEXT_SYMBOL_IF_ANY(next_epoll_pwait2, epoll_pwait2, epoll_pwait2_fn)
NEXT(pause)
NEXT(sigsuspend)
NEXT(sigtimedwait)
NEXT(sigwaitinfo)
NEXT(sigwait)
NEXT_SYMBOL(next_pthread_cancel, pthread_cancel, cancel_fn)
NEXT(sched_yield)

constexpr timespec kNoTime = {0, 0};

// ---- deadlines ------------------------------------------------------------------------

bool valid(const timespec *at) { return at && at->tv_nsec >= 0 && at->tv_nsec < 1000000000; }

using devsim::detail::deadline_at;
uint64_t after_us(uint64_t span_us) { return devsim::detail::deadline_after_us(span_us); }

uint64_t deadline_after_ms(int timeout_ms) {
    return timeout_ms < 0 ? kForever : after_us(static_cast<uint64_t>(timeout_ms) * 1000);
}

uint64_t deadline_after(const timespec *span) { return span ? after_us(us_of(*span)) : kForever; }

bool takes(clockid_t clock) {
    return scheduler::takes_waits() && devsim::detail::is_virtual_clock(clock);
}

// ---- condition variables --------------------------------------------------------------

// The condition variables made to time their waits on the monotonic clock; the others
// time them on the calendar. Kept without a lock or the heap: a condition variable may
// be made before the preload's own constructors have run. Past the slots, a condition
// variable is taken for a calendar one.
constexpr int kMonotonicSlots = 256;
const void *g_monotonic_conds[kMonotonicSlots];

void swap_slot(const void *from, const void *to) {
    for (const void *&slot : g_monotonic_conds) {
        const void *expected = from;
        if (__atomic_compare_exchange_n(&slot, &expected, to, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE))
            return;
    }
}

clockid_t clock_of(const pthread_cond_t *cond) {
    for (const void *&slot : g_monotonic_conds)
        if (__atomic_load_n(&slot, __ATOMIC_ACQUIRE) == cond) return CLOCK_MONOTONIC;
    return CLOCK_REALTIME;
}

// Registered before the mutex is let go: a signal given under the mutex reaches it.
int cond_wait_until(pthread_cond_t *cond, pthread_mutex_t *mutex, uint64_t deadline_us) {
    devsim::detail::count_timed_wait();
    scheduler::Wait wait;
    wait.deadline_us = deadline_us;
    wait.cond = cond;
    scheduler::begin_wait(wait);
    pthread_mutex_unlock(mutex);
    const Woken why = scheduler::end_wait();
    pthread_mutex_lock(mutex);
    return why == Woken::Deadline ? ETIMEDOUT : 0;  // a signal's wake-up is a spurious one
}

// ---- semaphores -----------------------------------------------------------------------

bool sem_ready(void *sem) {
    int value = 0;
    return sem_getvalue(static_cast<sem_t *>(sem), &value) == 0 && value > 0;
}

int sem_wait_until(sem_t *sem, uint64_t deadline_us) {
    devsim::detail::count_timed_wait();
    for (;;) {
        if (sem_trywait(sem) == 0) return 0;
        if (errno != EAGAIN) return -1;
        scheduler::Wait wait;
        wait.deadline_us = deadline_us;
        wait.ready = sem_ready;
        wait.ready_arg = sem;
        const Woken why = scheduler::wait(wait);
        if (why == Woken::Interrupted) return errno = EINTR, -1;
        if (why != Woken::Deadline) continue;
        if (sem_trywait(sem) == 0) return 0;
        return errno = ETIMEDOUT, -1;
    }
}

// ---- descriptors ----------------------------------------------------------------------

struct Probe {
    std::vector<pollfd> fds;
};

bool descriptors_ready(void *probe) {
    std::vector<pollfd> &fds = static_cast<Probe *>(probe)->fds;
    return !fds.empty() && next_poll()(fds.data(), fds.size(), 0) > 0;
}

// Until check (the C library's call with a zero time-out) finds something, the deadline
// passes or a handler takes a signal.
template <typename Check>
int wait_for_descriptors(uint64_t deadline_us, Probe *probe, const sigset_t *mask, Check check) {
    devsim::detail::count_timed_wait();
    scheduler::Wait wait;
    wait.deadline_us = deadline_us;
    wait.ready = descriptors_ready;
    wait.ready_arg = probe;
    wait.mask = mask;
    for (;;) {
        const Woken why = scheduler::wait(wait);
        if (why == Woken::Interrupted) return errno = EINTR, -1;
        const int found = check();
        if (found != 0 || why == Woken::Deadline) return found;
    }
}

Probe probe_of(const pollfd *fds, nfds_t count) { return {std::vector<pollfd>(fds, fds + count)}; }

Probe probe_of(int nfds, const fd_set *read, const fd_set *write, const fd_set *except) {
    Probe probe;
    for (int fd = 0; fd < nfds && fd < FD_SETSIZE; ++fd) {
        short events = 0;
        if (read && FD_ISSET(fd, read)) events |= POLLIN;
        if (write && FD_ISSET(fd, write)) events |= POLLOUT;
        if (except && FD_ISSET(fd, except)) events |= POLLPRI;
        if (events) probe.fds.push_back({fd, events, 0});
    }
    return probe;
}

// select's sets as they came in, for each zero time-out call.
struct Sets {
    fd_set *given[3];
    fd_set kept[3];

    Sets(fd_set *read, fd_set *write, fd_set *except) : given{read, write, except} {
        for (int i = 0; i < 3; ++i)
            if (given[i]) kept[i] = *given[i];
    }
    void restore() {
        for (int i = 0; i < 3; ++i)
            if (given[i]) *given[i] = kept[i];
    }
};

int select_until(int nfds, fd_set *read, fd_set *write, fd_set *except, uint64_t deadline_us,
                 const sigset_t *mask) {
    Sets sets(read, write, except);
    auto check = [&] {
        sets.restore();
        return next_pselect()(nfds, read, write, except, &kNoTime, mask);
    };
    const int found = check();
    if (found != 0) return found;
    Probe probe = probe_of(nfds, read ? &sets.kept[0] : nullptr, write ? &sets.kept[1] : nullptr,
                           except ? &sets.kept[2] : nullptr);
    return wait_for_descriptors(deadline_us, &probe, mask, check);
}

int poll_until(pollfd *fds, nfds_t count, uint64_t deadline_us, const sigset_t *mask) {
    auto check = [&] { return next_ppoll()(fds, count, &kNoTime, mask); };
    const int found = check();
    if (found != 0) return found;
    Probe probe = probe_of(fds, count);
    return wait_for_descriptors(deadline_us, &probe, mask, check);
}

int epoll_until(int epfd, epoll_event *events, int max, uint64_t deadline_us,
                const sigset_t *mask) {
    auto check = [&] { return next_epoll_pwait()(epfd, events, max, 0, mask); };
    const int found = check();
    if (found != 0) return found;
    Probe probe = {{{epfd, POLLIN, 0}}};
    return wait_for_descriptors(deadline_us, &probe, mask, check);
}

// ---- signals --------------------------------------------------------------------------

// A signal that is pending and that the mask lets through ends the wait at once.
bool signal_pending_through(const sigset_t *mask) {
    sigset_t pending;
    if (sigpending(&pending) != 0) return false;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        if (sigismember(&pending, signal_number) == 1 &&
            (!mask || sigismember(mask, signal_number) == 0))
            return true;
    return false;
}

bool pending_in(void *set) {
    sigset_t pending;
    if (sigpending(&pending) != 0) return false;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        if (sigismember(&pending, signal_number) == 1 &&
            sigismember(static_cast<const sigset_t *>(set), signal_number) == 1)
            return true;
    return false;
}

// Takes a pending signal of set with a zero time-out whenever one may have come.
int take_signal_until(const sigset_t *set, siginfo_t *info, uint64_t deadline_us) {
    for (;;) {
        const int taken = next_sigtimedwait()(set, info, &kNoTime);
        if (taken > 0 || errno != EAGAIN) return taken;
        scheduler::Wait wait;
        wait.deadline_us = deadline_us;
        wait.ready = pending_in;
        wait.ready_arg = const_cast<sigset_t *>(set);
        wait.takes = set;
        const Woken why = scheduler::wait(wait);
        if (why == Woken::Interrupted) return errno = EINTR, -1;
        if (why == Woken::Deadline) return next_sigtimedwait()(set, info, &kNoTime);
    }
}

int wait_for_signal(const sigset_t *mask) {
    scheduler::Wait wait;
    wait.mask = mask;
    while (scheduler::wait(wait) != Woken::Interrupted) {}
    return errno = EINTR, -1;
}

}  // namespace

extern "C" {

int pthread_cond_init(pthread_cond_t *cond, const pthread_condattr_t *attr) __THROW {
    clockid_t clock = CLOCK_REALTIME;
    if (attr) pthread_condattr_getclock(attr, &clock);
    swap_slot(cond, nullptr);
    if (clock == CLOCK_MONOTONIC) swap_slot(nullptr, cond);
    return next_cond_init()(cond, attr);
}

int pthread_cond_destroy(pthread_cond_t *cond) __THROW {
    swap_slot(cond, nullptr);
    return next_cond_destroy()(cond);
}

int pthread_cond_wait(pthread_cond_t *cond, pthread_mutex_t *mutex) {
    if (!scheduler::takes_waits()) return next_cond_wait()(cond, mutex);
    return cond_wait_until(cond, mutex, kForever);
}

int pthread_cond_timedwait(pthread_cond_t *cond, pthread_mutex_t *mutex, const timespec *at) {
    if (!scheduler::takes_waits() || !valid(at)) return next_cond_timedwait()(cond, mutex, at);
    return cond_wait_until(cond, mutex, deadline_at(clock_of(cond), *at));
}

int pthread_cond_clockwait(pthread_cond_t *cond, pthread_mutex_t *mutex, clockid_t clock,
                           const timespec *at) {
    if (!takes(clock) || !valid(at)) {
        if (!next_cond_clockwait()) return ENOSYS;
        return next_cond_clockwait()(cond, mutex, clock, at);
    }
    return cond_wait_until(cond, mutex, deadline_at(clock, *at));
}

int pthread_cond_signal(pthread_cond_t *cond) __THROW {
    scheduler::signal_cond(cond, false);
    return next_cond_signal()(cond);
}

int pthread_cond_broadcast(pthread_cond_t *cond) __THROW {
    scheduler::signal_cond(cond, true);
    return next_cond_broadcast()(cond);
}

int pthread_cancel(pthread_t thread) {
    const int result = next_pthread_cancel()(thread);
    if (result == 0) scheduler::cancel_requested(thread);
    return result;
}

int sem_wait(sem_t *sem) {
    if (!scheduler::takes_waits()) return next_sem_wait()(sem);
    return sem_wait_until(sem, kForever);
}

int sem_timedwait(sem_t *sem, const timespec *at) {
    if (!scheduler::takes_waits() || !valid(at)) return next_sem_timedwait()(sem, at);
    return sem_wait_until(sem, deadline_at(CLOCK_REALTIME, *at));
}

int sem_clockwait(sem_t *sem, clockid_t clock, const timespec *at) {
    if (!takes(clock) || !valid(at)) {
        if (!next_sem_clockwait()) return errno = ENOSYS, -1;
        return next_sem_clockwait()(sem, clock, at);
    }
    return sem_wait_until(sem, deadline_at(clock, *at));
}

int poll(pollfd *fds, nfds_t count, int timeout_ms) {
    if (!scheduler::takes_waits() || timeout_ms == 0) return next_poll()(fds, count, timeout_ms);
    return poll_until(fds, count, deadline_after_ms(timeout_ms), nullptr);
}

int ppoll(pollfd *fds, nfds_t count, const timespec *timeout, const sigset_t *mask) {
    if (!scheduler::takes_waits() || (timeout && us_of(*timeout) == 0) ||
        (timeout && !valid(timeout)))
        return next_ppoll()(fds, count, timeout, mask);
    return poll_until(fds, count, deadline_after(timeout), mask);
}

// Built with _FORTIFY_SOURCE, a host calls these instead.
void __chk_fail(void) __attribute__((noreturn));

int __poll_chk(pollfd *fds, nfds_t count, int timeout_ms, size_t fds_length) {
    if (fds_length / sizeof(pollfd) < count) __chk_fail();
    return poll(fds, count, timeout_ms);
}

int __ppoll_chk(pollfd *fds, nfds_t count, const timespec *timeout, const sigset_t *mask,
                size_t fds_length) {
    if (fds_length / sizeof(pollfd) < count) __chk_fail();
    return ppoll(fds, count, timeout, mask);
}

// Linux leaves the time that was left in the time-out.
int select(int nfds, fd_set *read, fd_set *write, fd_set *except, timeval *timeout) {
    if (!scheduler::takes_waits() || (timeout && timeout->tv_sec == 0 && timeout->tv_usec == 0) ||
        (timeout && (timeout->tv_sec < 0 || timeout->tv_usec < 0 || timeout->tv_usec >= 1000000)))
        return next_select()(nfds, read, write, except, timeout);
    const uint64_t deadline = timeout ? after_us(us_of(*timeout)) : kForever;
    const int found = select_until(nfds, read, write, except, deadline, nullptr);
    const uint64_t now = devsim::now_us();
    if (timeout) *timeout = timeval_of(deadline > now ? deadline - now : 0);
    return found;
}

int pselect(int nfds, fd_set *read, fd_set *write, fd_set *except, const timespec *timeout,
            const sigset_t *mask) {
    if (!scheduler::takes_waits() || (timeout && us_of(*timeout) == 0) ||
        (timeout && !valid(timeout)))
        return next_pselect()(nfds, read, write, except, timeout, mask);
    return select_until(nfds, read, write, except, deadline_after(timeout), mask);
}

int epoll_wait(int epfd, epoll_event *events, int max, int timeout_ms) {
    if (!scheduler::takes_waits() || timeout_ms == 0)
        return next_epoll_wait()(epfd, events, max, timeout_ms);
    return epoll_until(epfd, events, max, deadline_after_ms(timeout_ms), nullptr);
}

int epoll_pwait(int epfd, epoll_event *events, int max, int timeout_ms, const sigset_t *mask) {
    if (!scheduler::takes_waits() || timeout_ms == 0)
        return next_epoll_pwait()(epfd, events, max, timeout_ms, mask);
    return epoll_until(epfd, events, max, deadline_after_ms(timeout_ms), mask);
}

int epoll_pwait2(int epfd, epoll_event *events, int max, const timespec *timeout,
                 const sigset_t *mask) {
    if (!scheduler::takes_waits() || (timeout && us_of(*timeout) == 0) ||
        (timeout && !valid(timeout))) {
        if (!next_epoll_pwait2()) return errno = ENOSYS, -1;
        return next_epoll_pwait2()(epfd, events, max, timeout, mask);
    }
    return epoll_until(epfd, events, max, deadline_after(timeout), mask);
}

// A thread that spins until another has started or done something yields: the others
// due now go first, or a new thread would never get its first turn.
int sched_yield(void) __THROW {
    if (!scheduler::takes_waits()) return next_sched_yield()();
    scheduler::Wait wait;
    wait.yields = true;
    scheduler::wait(wait);
    return 0;
}

int sigtimedwait(const sigset_t *set, siginfo_t *info, const timespec *timeout) {
    if (!scheduler::takes_waits() || (timeout && (!valid(timeout) || us_of(*timeout) == 0)))
        return next_sigtimedwait()(set, info, timeout);
    return take_signal_until(set, info, deadline_after(timeout));
}

int sigwaitinfo(const sigset_t *set, siginfo_t *info) {
    if (!scheduler::takes_waits()) return next_sigwaitinfo()(set, info);
    return take_signal_until(set, info, kForever);
}

// Never interrupted: a handler's signal lets it go on.
int sigwait(const sigset_t *set, int *signal_number) {
    if (!scheduler::takes_waits()) return next_sigwait()(set, signal_number);
    for (;;) {
        const int taken = take_signal_until(set, nullptr, kForever);
        if (taken > 0) return *signal_number = taken, 0;
        if (errno != EINTR) return errno;
    }
}

int pause(void) {
    if (!scheduler::takes_waits() || signal_pending_through(nullptr)) return next_pause()();
    return wait_for_signal(nullptr);
}

int sigsuspend(const sigset_t *mask) {
    if (!scheduler::takes_waits() || signal_pending_through(mask)) return next_sigsuspend()(mask);
    return wait_for_signal(mask);
}

}  // extern "C"
