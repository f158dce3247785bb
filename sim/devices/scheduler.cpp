// The scheduler of the host's threads on the virtual clock (scheduler.h). One lock over
// every thread's record. Whoever finds every thread waiting does the next step: it wakes
// the next thread whose wait is over, or moves the clock. A waiting thread looks again
// every kLookEveryUs of real time for what no thread of the process tells (a descriptor
// that another process writes), and every kLookSoonUs while a thread that has ended is
// still the kernel's.
#include "sim/devices/scheduler.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sim/devices/device_state.h"
#include "sim/devices/next_symbol.h"
#include "sim/devices/timers.h"

namespace devsim {
namespace detail {
namespace scheduler {
namespace {

constexpr uint64_t kLookEveryUs = 2000;
constexpr uint64_t kLookSoonUs = 50;
constexpr timespec kNoTime = {0, 0};
constexpr uint64_t kUnknown = UINT64_MAX;
// Where no trap sees every wait (user-mode qemu has no seccomp): long enough that a thread
// held up only for a moment (a lock that another thread lets go, an output pipe that
// tavlo-sim is emptying) is woken within it; short enough that a main thread that joins
// its workers costs a fiftieth of a second once per join.
constexpr uint64_t kGraceUs = 20000;

using cond_timedwait_fn = int (*)(pthread_cond_t *, pthread_mutex_t *, const timespec *);
using cond_broadcast_fn = int (*)(pthread_cond_t *);
using cond_init_fn = int (*)(pthread_cond_t *, const pthread_condattr_t *);
// The C library's, past the host's condition variables that sim/preload interposes.
NEXT_SYMBOL(real_cond_timedwait, pthread_cond_timedwait, cond_timedwait_fn)
NEXT_SYMBOL(real_cond_broadcast, pthread_cond_broadcast, cond_broadcast_fn)
NEXT_SYMBOL(real_cond_init, pthread_cond_init, cond_init_fn)

struct Thread {
    std::vector<uint32_t> path;  // its place in the tree of creations: the ties' order
    uint32_t children = 0;
    pid_t tid = 0;
    pthread_t handle = {};
    bool waiting = false;  // in a wait that the scheduler sees, until its turn comes
    bool woken = false;    // that wait is over; the thread goes on at its turn
    Woken why = Woken::Ready;
    int signal_number = 0;
    bool notice_pending = false;  // the signal is a POSIX timer's
    timers::Notice notice = {};
    uint64_t woken_at = 0;
    uint64_t sequence = 0;  // when the wait began: a condition variable wakes the longest waiting
    int futex_index = 0;    // the word that woke its futex wait
    unsigned clock_reads = 0;  // since its last wait
    bool ended = false;        // its start routine is over; the kernel lets it go soon
    // Without the trap, outside a wait: not woken since quiet_since, as the kernel shows it.
    uint64_t quiet_since = 0;
    uint64_t switches = kUnknown;
    Wait wait;
    sigset_t blocked;
    std::atomic<int> own_work{0};
    pthread_cond_t turn;  // on the monotonic clock; signalled when its wait may be over

    Thread();
};

struct Scheduler {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    std::vector<Thread *> threads;
    bool advancing = false;
    uint64_t sequence = 0;
};

bool g_active = false;
Scheduler *g = nullptr;
bool g_every_wait_seen = false;
thread_local int t_in_lock = 0;
thread_local const sigset_t *t_host_mask = nullptr;
// The virtual clock as the scheduler last moved it: read without the simulator's lock,
// which the thread that stops the process at the ceiling holds while tavlo-sim answers.
// It moves under the scheduler's lock, so a time that a wake records is read under it: a
// thread woken unseen while the clock moves must not record the time before the move.
std::atomic<uint64_t> g_now{0};
std::atomic<int> g_cond_waiters{0};
pthread_key_t g_thread_end;
thread_local Thread *t_self = nullptr;

Thread::Thread() {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    real_cond_init()(&turn, &attr);
    pthread_condattr_destroy(&attr);
}

void tell(Thread *t) { real_cond_broadcast()(&t->turn); }

void tell_everyone() {
    for (Thread *t : g->threads) tell(t);
}

bool someone_ended() {
    for (const Thread *t : g->threads)
        if (t->ended) return true;
    return false;
}

void look_again_later(Thread *self) {
    const uint64_t until = real::monotonic_us() + (someone_ended() ? kLookSoonUs : kLookEveryUs);
    const timespec at = {static_cast<time_t>(until / 1000000),
                         static_cast<long>(until % 1000000) * 1000};
    real_cond_timedwait()(&self->turn, &g->mutex, &at);
}

long plain_syscall(long number, long a1, long a2, long a3, long a4, long a5, long a6) {
    const long result = syscall(number, a1, a2, a3, a4, a5, a6);
    return result == -1 ? -errno : result;
}

SyscallFn g_own_syscall = plain_syscall;

bool readable(void *fd) {
    pollfd probe = {*static_cast<int *>(fd), POLLIN, 0};
    return g_own_syscall(SYS_ppoll, reinterpret_cast<long>(&probe), 1,
                         reinterpret_cast<long>(&kNoTime), 0, 0, 0) != 0;
}

bool restarts(int signal_number) {
    struct sigaction action = {};
    sigaction(signal_number, nullptr, &action);
    return action.sa_flags & SA_RESTART;
}

pid_t own_tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

bool earlier(const Thread *a, const Thread *b) {
    if (a->woken_at != b->woken_at) return a->woken_at < b->woken_at;
    if (a->wait.yields != b->wait.yields) return b->wait.yields;
    return a->path < b->path;
}

void start_running(Thread *t) {
    t->waiting = false;
    t->quiet_since = real::monotonic_us();
    t->switches = kUnknown;
}

// ---- threads that block unseen, where no trap sees every wait -----------------------

struct Seen {
    bool asleep;
    uint64_t switches;
};

uint64_t number_after(const char *text, const char *label) {
    const char *at = strstr(text, label);
    return at ? strtoull(at + strlen(label), nullptr, 10) : 0;
}

// The kernel's view of a thread: asleep (S), and how often it has been switched out.
bool look_at(pid_t tid, Seen *seen) {
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%d/status", static_cast<int>(tid));
    const int fd = real::open(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    char text[4096];
    const ssize_t n = real::read(fd, text, sizeof text - 1);
    real::close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    const char *state = strstr(text, "State:");
    if (!state) return false;
    state += strlen("State:");
    while (*state == ' ' || *state == '\t') ++state;
    seen->asleep = *state == 'S';
    seen->switches = number_after(text, "voluntary_ctxt_switches:") +
                     number_after(text, "nonvoluntary_ctxt_switches:");
    return true;
}

// Asleep in the kernel and not woken for the grace. Without /proc, the grace alone
// decides. A thread whose turn has come before it has started runs, however long the
// kernel takes to start it.
bool presumed_waiting(Thread *t, uint64_t real_now) {
    if (g_every_wait_seen || t->tid == 0 || t->own_work.load() != 0) return false;
    Seen seen;
    if (look_at(t->tid, &seen) && (!seen.asleep || seen.switches != t->switches)) {
        t->switches = seen.switches;
        t->quiet_since = real_now;
        return false;
    }
    return real_now - t->quiet_since >= kGraceUs;
}

// ---- threads that end ---------------------------------------------------------------

// The kernel clears the thread's identifier (which a join waits on) before it lets it go.
// The first thread stays until the process ends; nobody joins it.
bool gone(const Thread *t) {
    if (t->tid == getpid()) return true;
    return syscall(SYS_tgkill, getpid(), t->tid, 0) != 0 && errno == ESRCH;
}

void forget(Thread *self) {
    g->threads.erase(std::remove(g->threads.begin(), g->threads.end(), self), g->threads.end());
    // A thread that ends may wake one that joins it: each is looked at anew.
    for (Thread *t : g->threads) t->switches = kUnknown;
    if (self->waiting && !self->woken && self->wait.cond) g_cond_waiters.fetch_sub(1);
}

bool someone_runs() {
    const uint64_t real_now = real::monotonic_us();
    std::vector<Thread *> let_go;
    bool runs = false;
    for (Thread *t : g->threads) {
        if (t->waiting) continue;
        if (t->ended && gone(t))
            let_go.push_back(t);
        else if (!t->ended && presumed_waiting(t, real_now))
            continue;
        else
            runs = true;
    }
    for (Thread *t : let_go) {
        forget(t);
        delete t;
    }
    return runs;
}

// ---- the next step ------------------------------------------------------------------

// The wait keeps its condition variable: a signal that no handler takes lets the same
// wait go on (end_wait), still reachable by that variable's signals.
void wake(Thread *t, Woken why, uint64_t at_us) {
    if (t->wait.cond && !t->woken) g_cond_waiters.fetch_sub(1);
    t->woken = true;
    t->why = why;
    t->woken_at = at_us;
}

// A futex word that no longer holds its value wakes its waiter, as a spurious wake-up
// would: the kernel's own change of a word (a thread's identifier cleared when it ends)
// comes with no wake that the scheduler sees.
bool futex_changed(Thread *t) {
    for (int i = 0; i < t->wait.futex_count; ++i)
        if (__atomic_load_n(t->wait.futex[i].word, __ATOMIC_ACQUIRE) != t->wait.futex[i].value) {
            t->futex_index = i;
            return true;
        }
    return false;
}

void look_for_ready(uint64_t now) {
    for (Thread *t : g->threads)
        if (t->waiting && !t->woken &&
            ((t->wait.ready && t->wait.ready(t->wait.ready_arg)) || futex_changed(t)))
            wake(t, Woken::Ready, now);
}

Thread *next_to_run() {
    Thread *next = nullptr;
    for (Thread *t : g->threads)
        if (t->waiting && t->woken && (!next || earlier(t, next))) next = t;
    return next;
}

uint64_t next_deadline() {
    uint64_t next = timers::next_due_us();
    for (Thread *t : g->threads)
        if (t->waiting && !t->woken) next = std::min(next, t->wait.deadline_us);
    return next;
}

bool blocks(const Thread *t, int signal_number) {
    return sigismember(&t->blocked, signal_number) == 1;
}

bool takes(const Thread *t, int signal_number) {
    return t->wait.takes && sigismember(t->wait.takes, signal_number) == 1;
}

bool ignored(int signal_number) {
    struct sigaction action = {};
    sigaction(signal_number, nullptr, &action);
    return action.sa_handler == SIG_IGN;
}

// A timer's signal as the kernel sends it, with what a handler or sigwaitinfo reads of it.
void queue(const timers::Notice &notice, pid_t tid) {
    siginfo_t info = {};
    info.si_signo = notice.timer.signal_number;
    info.si_code = SI_TIMER;
    info.si_timerid = notice.timer_id;
    info.si_overrun = notice.timer.overrun;
    info.si_value = notice.timer.value;
    if (tid)
        syscall(SYS_rt_tgsigqueueinfo, getpid(), tid, info.si_signo, &info);
    else
        syscall(SYS_rt_sigqueueinfo, getpid(), info.si_signo, &info);
}

// As the kernel gives a signal to a thread: to the one named, or for the process's own
// signal to one of its threads that does not block it (the first waiting one in creation
// order) or that waits for it (sigwait, sigtimedwait). A thread that waits for it takes it
// at once; a handler runs when the woken thread's wait ends. When no thread does, the
// signal stays pending for the process (a signalfd reads it). An ignored signal is
// dropped and interrupts nobody.
void raise(int signal_number, const timers::Notice *notice, pid_t tid, uint64_t now) {
    if (ignored(signal_number)) return;
    Thread *target = nullptr;
    for (Thread *t : g->threads)
        if (t->waiting &&
            (tid ? t->tid == tid : !blocks(t, signal_number) || takes(t, signal_number)) &&
            (!target || t->path < target->path))
            target = t;
    const bool handled = target && !blocks(target, signal_number);
    if (!handled) {
        if (notice)
            queue(*notice, target ? target->tid : tid);
        else if (target)
            pthread_kill(target->handle, signal_number);
        else
            kill(getpid(), signal_number);
        if (target && takes(target, signal_number) && !target->woken)
            wake(target, Woken::Ready, now);
        return;
    }
    const bool was_woken = target->woken;
    wake(target, Woken::Interrupted, was_woken ? target->woken_at : now);
    target->signal_number = signal_number;
    target->notice_pending = notice != nullptr;
    if (notice) target->notice = *notice;
}

// Unlocked while the clock moves: it delivers the keys due meanwhile and, in a stepped
// run, waits for the front end; it may stop the process at the ceiling.
void move_clock(uint64_t target) {
    g->advancing = true;
    t_self->own_work.fetch_add(1);
    unlock();
    advance_clock_to(target);
    lock();
    t_self->own_work.fetch_sub(1);
    g->advancing = false;
    const uint64_t now = devsim::now_us();
    g_now.store(now);
    std::vector<timers::Notice> notices;
    for (unsigned alarms = timers::fire_due(now, &notices); alarms > 0; --alarms)
        raise(SIGALRM, nullptr, 0, now);
    for (const timers::Notice &notice : notices)
        raise(notice.timer.signal_number, &notice,
              notice.timer.notify == SIGEV_THREAD_ID ? notice.timer.tid : 0, now);
    for (Thread *t : g->threads)
        if (t->waiting && !t->woken && t->wait.deadline_us <= now)
            wake(t, Woken::Deadline, t->wait.deadline_us);
}

// With the lock held, by a waiting thread; false when there is none to take now.
bool take_next_step() {
    if (g->advancing || someone_runs()) return false;
    look_for_ready(g_now.load());
    if (Thread *next = next_to_run()) {
        start_running(next);
        tell(next);
        return true;
    }
    const uint64_t target = next_deadline();
    if (target == kForever) return false;  // only a descriptor of another process can end it
    move_clock(target);
    return true;
}

// Its record stays until the kernel has let it go (someone_runs).
void on_thread_end(void *record) {
    Thread *self = static_cast<Thread *>(record);
    lock();
    if (self->waiting && !self->woken && self->wait.cond) g_cond_waiters.fetch_sub(1);
    self->waiting = false;
    self->ended = true;
    tell_everyone();
    unlock();
    t_self = nullptr;
}

// Only the thread that forks goes on in the child, on the parent's clock.
void before_fork() { lock(); }
void after_fork_in_parent() { unlock(); }
void after_fork_in_child() {
    Thread *self = t_self;
    g = new Scheduler;
    g_cond_waiters.store(0);
    if (!self) return;
    self->tid = own_tid();
    self->handle = pthread_self();
    start_running(self);
    g->threads.push_back(self);
}

bool handler_takes(int signal_number, const sigset_t *mask, const timers::Notice *notice) {
    if (!mask) mask = t_host_mask;
    struct sigaction action = {};
    sigaction(signal_number, nullptr, &action);
    if (action.sa_handler == SIG_IGN) return false;
    sigset_t own;
    if (mask) pthread_sigmask(SIG_SETMASK, mask, &own);
    if (notice)
        queue(*notice, t_self->tid);
    else
        pthread_kill(pthread_self(), signal_number);
    if (mask) pthread_sigmask(SIG_SETMASK, &own, nullptr);
    return action.sa_handler != SIG_DFL;
}

}  // namespace

void lock() {
    ++t_in_lock;
    pthread_mutex_lock(&g->mutex);
}

void unlock() {
    pthread_mutex_unlock(&g->mutex);
    --t_in_lock;
}

bool in_own_lock() { return t_in_lock > 0; }

void set_host_mask(const sigset_t *mask) { t_host_mask = mask; }

void enable() {
    g = new Scheduler;
    pthread_key_create(&g_thread_end, on_thread_end);
    pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
    Thread *first = new Thread;
    first->tid = own_tid();
    first->handle = pthread_self();
    start_running(first);
    g->threads.push_back(first);
    t_self = first;
    pthread_setspecific(g_thread_end, first);  // a pthread_exit of main ends it too
    g_now.store(devsim::now_us());
    __atomic_store_n(&g_active, true, __ATOMIC_RELEASE);
}

bool enabled() { return __atomic_load_n(&g_active, __ATOMIC_ACQUIRE); }

bool takes_waits() {
    return __atomic_load_n(&g_active, __ATOMIC_ACQUIRE) && t_self && t_self->own_work.load() == 0 &&
           t_in_lock == 0;
}

void begin_wait(const Wait &wait) {
    Thread *self = t_self;
    sigset_t blocked;
    if (wait.mask)
        blocked = *wait.mask;
    else if (t_host_mask)
        blocked = *t_host_mask;
    else
        pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    lock();
    const uint64_t now = g_now.load();
    self->wait = wait;
    self->blocked = blocked;
    self->waiting = true;
    self->woken = false;
    self->signal_number = 0;
    self->sequence = ++g->sequence;
    if (wait.cond) g_cond_waiters.fetch_add(1);
    self->futex_index = 0;
    self->clock_reads = 0;
    if (futex_changed(self))
        wake(self, Woken::Changed, now);
    else if (wait.yields)
        wake(self, Woken::Deadline, now);
    else if (wait.deadline_us <= now)
        wake(self, Woken::Deadline, wait.deadline_us);
    unlock();
}

// A cancellation is acted on once the wait is over (cancel wakes it): never inside, where
// it would leave the scheduler's lock held.
Woken end_wait() {
    Thread *self = t_self;
    int cancel_state;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancel_state);
    for (;;) {
        lock();
        while (self->waiting)
            if (!take_next_step()) look_again_later(self);
        const Woken why = self->why;
        const int signal_number = self->signal_number;
        const Wait wait = self->wait;
        const timers::Notice notice = self->notice;
        const bool from_timer = self->notice_pending;
        unlock();
        if (why != Woken::Interrupted ||
            handler_takes(signal_number, wait.mask, from_timer ? &notice : nullptr)) {
            pthread_setcancelstate(cancel_state, nullptr);
            if (cancel_state == PTHREAD_CANCEL_ENABLE) pthread_testcancel();
            return why;
        }
        begin_wait(wait);  // a signal that nobody takes lets the wait go on
    }
}

Woken wait(const Wait &wait) {
    begin_wait(wait);
    return end_wait();
}

void signal_cond(const void *cond, bool all) {
    if (g_cond_waiters.load() == 0) return;
    lock();
    const uint64_t now = g_now.load();
    Thread *first = nullptr;
    for (Thread *t : g->threads) {
        if (!t->waiting || t->woken || t->wait.cond != cond) continue;
        if (all) {
            wake(t, Woken::Ready, now);
            tell(t);
        } else if (!first || t->sequence < first->sequence) {
            first = t;
        }
    }
    if (first) {
        wake(first, Woken::Ready, now);
        tell(first);
    }
    unlock();
}

namespace {

// The longest waiting of word's futex waiters (bits of bitset in common), and which of its
// words it is.
Thread *first_futex_waiter(const uint32_t *word, uint32_t bitset, int *index) {
    Thread *first = nullptr;
    for (Thread *t : g->threads) {
        if (!t->waiting || t->woken || (t->wait.futex_bitset & bitset) == 0) continue;
        for (int i = 0; i < t->wait.futex_count; ++i)
            if (t->wait.futex[i].word == word && (!first || t->sequence < first->sequence)) {
                first = t;
                *index = i;
            }
    }
    return first;
}

void wake_futex_waiter(Thread *t, int index) {
    t->futex_index = index;
    wake(t, Woken::Ready, g_now.load());
    tell(t);
}

}  // namespace

int wake_futex(const uint32_t *word, int count, uint32_t bitset, const uint32_t *requeue_to,
               int requeue_count) {
    lock();
    int woken = 0;
    int index = 0;
    while (Thread *first = first_futex_waiter(word, bitset, &index)) {
        if (woken < count) {
            wake_futex_waiter(first, index);
            ++woken;
        } else if (requeue_to && requeue_count-- > 0) {
            first->wait.futex[index] = {requeue_to, __atomic_load_n(requeue_to, __ATOMIC_ACQUIRE)};
            first->sequence = ++g->sequence;
        } else {
            break;
        }
    }
    unlock();
    return woken;
}

pid_t wake_first_futex_waiter(const uint32_t *word, bool *others) {
    int index = 0;
    Thread *first = first_futex_waiter(word, ~0u, &index);
    if (!first) return *others = false, 0;
    wake_futex_waiter(first, index);
    *others = first_futex_waiter(word, ~0u, &index) != nullptr;
    return first->tid;
}

void every_wait_seen(SyscallFn own) {
    g_own_syscall = own;
    g_every_wait_seen = true;
}

Woken wait_readable(int fd, uint64_t deadline_us) {
    if (!takes_waits() || readable(&fd)) return Woken::Ready;
    const long flags = g_own_syscall(SYS_fcntl, fd, F_GETFL, 0, 0, 0, 0);
    if (flags < 0 || (flags & O_NONBLOCK)) return Woken::Ready;
    Wait wait;
    wait.deadline_us = deadline_us;
    wait.ready = readable;
    wait.ready_arg = &fd;
    for (;;) {
        const Woken why = scheduler::wait(wait);
        if (why != Woken::Interrupted || !restarts(t_self->signal_number)) return why;
    }
}

bool clock_read(unsigned steps) {
    if (!takes_waits()) return false;
    return ++t_self->clock_reads >= steps;
}

int woken_futex() { return t_self ? t_self->futex_index : 0; }

void *thread_created() {
    if (!takes_waits()) return nullptr;
    Thread *parent = t_self;
    Thread *child = new Thread;
    lock();
    const uint64_t now = g_now.load();
    child->path = parent->path;
    child->path.push_back(parent->children++);
    child->waiting = true;
    wake(child, Woken::Ready, now);
    pthread_sigmask(SIG_BLOCK, nullptr, &child->blocked);
    g->threads.push_back(child);
    unlock();
    return child;
}

void thread_not_created(void *record) {
    Thread *child = static_cast<Thread *>(record);
    lock();
    forget(child);
    unlock();
    delete child;
}

void thread_starts(void *record) {
    Thread *self = static_cast<Thread *>(record);
    t_self = self;
    pthread_setspecific(g_thread_end, self);
    lock();
    self->tid = own_tid();
    self->handle = pthread_self();
    unlock();
    end_wait();
}

void cancel_requested(pthread_t thread) {
    if (!__atomic_load_n(&g_active, __ATOMIC_ACQUIRE)) return;
    lock();
    const uint64_t now = g_now.load();
    for (Thread *t : g->threads)
        if (t->waiting && !t->woken && t->tid != 0 && pthread_equal(t->handle, thread)) {
            wake(t, Woken::Ready, now);
            tell(t);
        }
    unlock();
}

OwnWork::OwnWork() {
    if (t_self) t_self->own_work.fetch_add(1);
}

OwnWork::~OwnWork() {
    if (t_self) t_self->own_work.fetch_sub(1);
}

}  // namespace scheduler
}  // namespace detail
}  // namespace devsim
