// The virtual clock of a scripted host run as a discrete-event scheduler of the host's
// threads. Every wait with a time-out (a sleep, a condition variable, a semaphore, a
// poll of descriptors) registers its deadline on the virtual clock; the clock moves to
// the earliest one only when every thread of the host that the scheduler knows is
// waiting, and the threads then go on one at a time: the earliest due first, a tie to
// the thread created first. So the threads' steps come in one order on every run.
//
// Known threads are the process's first one and every thread that a known thread
// starts with pthread_create (not the keypad reader, whose blocked read waits for the
// clock's deliveries, nor the simulator's own). Every wait of a known thread is seen: a
// futex wait (whichever library made it), a sleep, a poll, a signal wait, a blocking read;
// the simulator's own work on it (OwnWork: its real-time pauses too) is none of them.
// A known thread that is not in such a wait runs, however long it takes (a wait for a
// child process too: the child works meanwhile); a thread that has ended runs until the
// kernel has let it go, so that the thread that joins it sees it gone.
//
// Off unless enable() was called (tavlo-sim's preload in a scripted run): the tests'
// clock keeps its simpler rule (clock.cpp).
#pragma once

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <sys/types.h>

namespace devsim {
namespace detail {
namespace scheduler {

constexpr uint64_t kForever = UINT64_MAX;

enum class Woken {
    Deadline,     // the virtual clock reached the deadline
    Ready,        // a signal of its condition variable, a descriptor or semaphore ready
    Interrupted,  // a signal of the host's timer, taken by a handler
    Changed,      // a futex word did not hold its value when the wait began
};

// One word of a futex wait and the value that it must hold for the wait to go on.
struct FutexWord {
    const uint32_t *word;
    uint32_t value;
};

struct Wait {
    uint64_t deadline_us = kForever;  // on the virtual clock (now_us)
    const void *cond = nullptr;       // what signal_cond wakes
    // Asked while every thread waits: true ends the wait (a zero time-out poll of copies
    // of the descriptors, a semaphore's count); called under the scheduler's lock.
    bool (*ready)(void *arg) = nullptr;
    void *ready_arg = nullptr;
    const sigset_t *mask = nullptr;  // the signal mask while it waits; null: the thread's
    bool yields = false;             // due now, after every other thread due now
    // A futex wait: woken by wake_futex on one of the words (bits of the bitset in
    // common), or when one no longer holds its value while every thread waits.
    // Signals that end the wait though the mask blocks them (sigwait, sigtimedwait).
    const sigset_t *takes = nullptr;
    FutexWord *futex = nullptr;
    int futex_count = 0;
    uint32_t futex_bitset = ~0u;
};

void enable();
bool enabled();
// Whether the calling thread's waits are the scheduler's: it is on, the thread is known,
// and the thread is not doing the simulator's own work.
bool takes_waits();
Woken wait(const Wait &wait);
// A wait in two halves, for a condition variable: registered before its mutex is let go,
// so that a signal given once the mutex is free reaches it.
void begin_wait(const Wait &wait);
Woken end_wait();
void signal_cond(const void *cond, bool all);
// A blocking read of a descriptor with nothing to read waits until it has something (or
// its end): Ready, or Deadline, or Interrupted when a signal's handler cut the wait short
// and does not restart the call (the read fails with EINTR).
Woken wait_readable(int fd, uint64_t deadline_us = kForever);
// The system call trap sees every wait from now on: the scheduler makes its own calls
// through own (which the trap lets through), and presumes nothing of a thread that the
// kernel shows asleep. Without it (user-mode qemu has no seccomp), a known thread blocked
// where the interposers cannot see counts as waiting once the kernel shows it asleep and
// it has not been woken for a grace of real time (kGraceUs).
using SyscallFn = long (*)(long, long, long, long, long, long, long);
void every_wait_seen(SyscallFn own);

// Wakes up to count futex waiters of word (bits of bitset in common), the longest waiting
// first, and moves up to requeue_count more onto requeue_to; gives how many it woke.
int wake_futex(const uint32_t *word, int count, uint32_t bitset,
               const uint32_t *requeue_to = nullptr, int requeue_count = 0);
// With the lock held: wakes the longest waiting futex waiter of word, giving its thread's
// identifier (0: none), and whether others wait on word still.
pid_t wake_first_futex_waiter(const uint32_t *word, bool *others);
// A read of a clock by the calling thread: true on every steps-th read since its last wait,
// when the reads take their time as a sleep.
bool clock_read(unsigned steps);
// Which of its words woke the calling thread's last futex wait.
int woken_futex();
// Runs what with the scheduler's lock held: a futex's word changes under it atomically
// with the waits and wakes of that word.
template <typename What>
void locked(What what);
// Whether the calling thread holds the scheduler's lock: its own futex calls are the
// kernel's.
bool in_own_lock();
// The host's signal mask while the calling thread is inside the system call trap, whose
// own mask blocks every signal; null when it is out of it again.
void set_host_mask(const sigset_t *mask);

// pthread_create of a known thread: the new thread's record, or null when it is none of
// the scheduler's; on the new thread, thread_starts waits for its first turn.
void *thread_created();
void thread_not_created(void *record);
void thread_starts(void *record);
// pthread_cancel of a known thread wakes its wait, which then acts on the cancellation.
void cancel_requested(pthread_t thread);

// The simulator's own work on a host thread (a message to tavlo-sim and its answer):
// never counted as waiting, and its waits are not the host's.
class OwnWork {
public:
    OwnWork();
    ~OwnWork();
    OwnWork(const OwnWork &) = delete;
    OwnWork &operator=(const OwnWork &) = delete;
};

void lock();
void unlock();
template <typename What>
void locked(What what) {
    lock();
    what();
    unlock();
}

}  // namespace scheduler
}  // namespace detail
}  // namespace devsim
