// The host's futex calls in a scripted run, on the scheduler (sim/devices/scheduler.h): every
// operation that waits registers its wait, and every operation that wakes wakes the
// scheduler's waiters of its word, so that a lock, a condition variable, a join, a
// semaphore or a future of any library waits on the virtual clock. The words stay the
// host's; only the waiting is the scheduler's. Each gives what the system call gives
// (a count, 0, or -errno).
#pragma once

#include <stdint.h>
#include <time.h>

namespace devsim {
namespace futex_waits {

// futex(2), op with its flags.
long futex(uint32_t *word, int op, uint32_t value, const timespec *timeout, uint32_t *word2,
           uint32_t value3);
// futex_waitv(2): waiters is the kernel's struct futex_waitv array.
long futex_waitv(const void *waiters, unsigned count, unsigned flags, const timespec *timeout,
                 clockid_t clock);
// A wake by a thread that is none of the scheduler's (the simulator's own): the
// scheduler's waiters of the word are woken as the kernel's are.
bool is_wake(int op);

}  // namespace futex_waits
}  // namespace devsim
