// The virtual clock of a scripted host run as a discrete-event scheduler of the host's
// threads. Every wait with a time-out (a sleep, a condition variable, a semaphore, a
// poll of descriptors) registers its deadline on the virtual clock; the clock moves to
// the earliest one only when every thread of the host that the scheduler knows is
// waiting, and the threads then go on one at a time: the earliest due first, a tie to
// the thread created first. So the threads' steps come in one order on every run.
//
// Known threads are the process's first one and every thread that a known thread
// starts with pthread_create (not the keypad reader, whose blocked read waits for the
// clock's deliveries, nor the simulator's own). A known thread that blocks where the
// scheduler cannot see (a read on a pipe, a lock, a join) counts as waiting once the
// kernel shows it asleep and it has not been woken for kGraceUs of real time; it counts
// as running again from the moment it is woken.
//
// Off unless enable() was called (tavlo-sim's preload in a scripted run): the tests'
// clock keeps its simpler rule (clock.cpp).
#pragma once

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>

namespace devsim {
namespace detail {
namespace scheduler {

constexpr uint64_t kForever = UINT64_MAX;
// Long enough that a thread held up only for a moment (a lock that another thread lets
// go, an output pipe that tavlo-sim is emptying) is woken within it; short enough that a
// main thread that joins its workers costs a fiftieth of a second once per join.
constexpr uint64_t kGraceUs = 20000;

enum class Woken {
    Deadline,     // the virtual clock reached the deadline
    Ready,        // a signal of its condition variable, a descriptor or semaphore ready
    Interrupted,  // a signal of the host's timer, taken by a handler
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
};

void enable();
// Whether the calling thread's waits are the scheduler's: it is on, the thread is known,
// and the thread is not doing the simulator's own work.
bool takes_waits();
Woken wait(const Wait &wait);
// A wait in two halves, for a condition variable: registered before its mutex is let go,
// so that a signal given once the mutex is free reaches it.
void begin_wait(const Wait &wait);
Woken end_wait();
void signal_cond(const void *cond, bool all);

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

}  // namespace scheduler
}  // namespace detail
}  // namespace devsim
