// Futex operations as the kernel does them, with the scheduler doing the waiting
// (futex_waits.h). A wait's check of its word and its registration happen under the
// scheduler's lock, as every wake does, so that no wake is lost between them. Priority
// inheritance locks hand the word over to the longest waiting thread, as the kernel's
// FIFO does for threads of one priority. A requeue to a priority inheritance lock wakes
// the waiters, which then take the lock in turn.
#include "sim/preload/futex_waits.h"

#include <errno.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "sim/devices/host_clock.h"
#include "sim/devices/scheduler.h"
#include "sim/preload/syscall_trap.h"
#include "sim/preload/time_span.h"

namespace devsim {
namespace futex_waits {
namespace {

namespace scheduler = detail::scheduler;
using scheduler::FutexWord;
using scheduler::kForever;
using scheduler::Woken;

constexpr int kMostWaiters = 128;   // FUTEX_WAITV_MAX
constexpr uint32_t kSizeU32 = 2;    // FUTEX2_SIZE_U32
constexpr uint32_t kPrivate = 128;  // FUTEX2_PRIVATE

// The kernel's struct futex_waitv.
struct WaitvEntry {
    uint64_t value;
    uint64_t word;
    uint32_t flags;
    uint32_t reserved;
};

uint32_t tid() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

uint32_t load(const uint32_t *word) { return __atomic_load_n(word, __ATOMIC_ACQUIRE); }

bool valid(const timespec *timeout) {
    return !timeout ||
           (timeout->tv_sec >= 0 && timeout->tv_nsec >= 0 && timeout->tv_nsec < 1000000000);
}

uint64_t relative_deadline(const timespec *timeout) {
    return timeout ? detail::deadline_after_us(detail::us_of(*timeout)) : kForever;
}

uint64_t absolute_deadline(const timespec *timeout, clockid_t clock) {
    return timeout ? detail::deadline_at(clock, *timeout) : kForever;
}

clockid_t clock_of(int op) {
    return (op & FUTEX_CLOCK_REALTIME) ? CLOCK_REALTIME : CLOCK_MONOTONIC;
}

// 0 when woken, or the kernel's error; index gives which word woke it.
long wait_on(FutexWord *words, int count, uint64_t deadline_us, uint32_t bitset,
             int *index = nullptr) {
    scheduler::Wait wait;
    wait.deadline_us = deadline_us;
    wait.futex = words;
    wait.futex_count = count;
    wait.futex_bitset = bitset;
    const Woken why = scheduler::wait(wait);
    if (index) *index = scheduler::woken_futex();
    switch (why) {
    case Woken::Deadline:
        return -ETIMEDOUT;
    case Woken::Changed:
        return -EAGAIN;
    case Woken::Interrupted:
        return -EINTR;
    case Woken::Ready:
        break;
    }
    return 0;
}

long wait_word(uint32_t *word, uint32_t value, uint64_t deadline_us, uint32_t bitset) {
    FutexWord one = {word, value};
    return wait_on(&one, 1, deadline_us, bitset);
}

// The kernel's waiters too: threads that are none of the scheduler's wait there (a
// private futex is another than a shared one of the same address).
long wake(uint32_t *word, int count, uint32_t bitset, int op) {
    const long woken = scheduler::wake_futex(word, count, bitset);
    const long more = syscall_trap::own_syscall(SYS_futex, reinterpret_cast<long>(word),
                                                FUTEX_WAKE_BITSET | (op & FUTEX_PRIVATE_FLAG),
                                                count, 0, 0, bitset);
    return woken + (more > 0 ? more : 0);
}

// Whether word holds expected, looked at under the scheduler's lock.
bool holds(const uint32_t *word, uint32_t expected) {
    bool same = false;
    scheduler::locked([&] { same = load(word) == expected; });
    return same;
}

long requeue(uint32_t *word, int count, int requeue_count, uint32_t *word2,
             const uint32_t *expected, int op) {
    if (expected && !holds(word, *expected)) return -EAGAIN;
    const long woken = scheduler::wake_futex(word, count, ~0u, word2, requeue_count);
    syscall_trap::own_syscall(SYS_futex, reinterpret_cast<long>(word),
                              FUTEX_WAKE | (op & FUTEX_PRIVATE_FLAG), INT32_MAX);
    return woken;
}

int32_t sign_extended_12(uint32_t bits) { return static_cast<int32_t>(bits << 20) >> 20; }

// FUTEX_WAKE_OP: the operation on word2, atomically, then the wakes.
long wake_op(uint32_t *word, int count, int count2, uint32_t *word2, uint32_t encoded,
             int op_flags) {
    const unsigned op = (encoded >> 28) & 7;
    const unsigned compare = (encoded >> 24) & 15;
    int32_t argument = sign_extended_12(encoded >> 12);
    const int32_t compare_argument = sign_extended_12(encoded);
    if (encoded & (FUTEX_OP_OPARG_SHIFT << 28)) argument = 1 << (argument & 31);
    if (op > FUTEX_OP_XOR || compare > FUTEX_OP_CMP_GE) return -ENOSYS;
    int32_t old = 0;
    scheduler::locked([&] {
        old = static_cast<int32_t>(load(word2));
        for (;;) {
            int32_t next = argument;
            if (op == FUTEX_OP_ADD) next = old + argument;
            if (op == FUTEX_OP_OR) next = old | argument;
            if (op == FUTEX_OP_ANDN) next = old & ~argument;
            if (op == FUTEX_OP_XOR) next = old ^ argument;
            if (__atomic_compare_exchange_n(reinterpret_cast<int32_t *>(word2), &old, next, false,
                                            __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
                break;
        }
    });
    long woken = wake(word, count, ~0u, op_flags);
    const bool matches[] = {old == compare_argument, old != compare_argument,
                            old<compare_argument, old <= compare_argument, old> compare_argument,
                            old >= compare_argument};
    if (matches[compare]) woken += wake(word2, count2, ~0u, op_flags);
    return woken;
}

// ---- priority inheritance locks -------------------------------------------------------

constexpr long kMustWait = 1;

// Takes the lock when it is free; otherwise marks it waited for and gives kMustWait with the
// word as it then is in seen.
long try_take(uint32_t *word, uint32_t self, uint32_t *seen) {
    uint32_t value = load(word);
    for (;;) {
        if ((value & FUTEX_TID_MASK) == 0) {
            if (__atomic_compare_exchange_n(word, &value, self | (value & FUTEX_WAITERS), false,
                                            __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
                return 0;
            continue;
        }
        if ((value & FUTEX_TID_MASK) == self) return -EDEADLK;
        if (value & FUTEX_WAITERS) break;
        if (__atomic_compare_exchange_n(word, &value, value | FUTEX_WAITERS, false,
                                        __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
            value |= FUTEX_WAITERS;
            break;
        }
    }
    *seen = value;
    return kMustWait;
}

long lock_pi(uint32_t *word, uint64_t deadline_us, bool only_try) {
    const uint32_t self = tid();
    for (;;) {
        long result = 0;
        uint32_t seen = 0;
        scheduler::locked([&] { result = try_take(word, self, &seen); });
        if (result != kMustWait) return result;
        if (only_try) return -EAGAIN;
        result = wait_word(word, seen, deadline_us, ~0u);
        if ((load(word) & FUTEX_TID_MASK) == self) return 0;  // handed over by its owner
        if (result == -ETIMEDOUT) return result;
    }
}

long unlock_pi(uint32_t *word) {
    const uint32_t self = tid();
    long result = 0;
    scheduler::locked([&] {
        if ((load(word) & FUTEX_TID_MASK) != self) {
            result = -EPERM;
            return;
        }
        bool others = false;
        const pid_t next = scheduler::wake_first_futex_waiter(word, &others);
        const uint32_t value =
            next ? static_cast<uint32_t>(next) | (others ? FUTEX_WAITERS : 0) : 0;
        __atomic_store_n(word, value, __ATOMIC_RELEASE);
    });
    return result;
}

// A condition variable's wait that ends holding the lock at word2.
long wait_requeue_pi(uint32_t *word, uint32_t value, uint64_t deadline_us, uint32_t *word2) {
    if (word == word2) return -EINVAL;
    const long result = wait_word(word, value, deadline_us, ~0u);
    if (result == -EAGAIN || result == -ETIMEDOUT || result == -EINTR) return result;
    return lock_pi(word2, deadline_us, false);
}

}  // namespace

bool is_wake(int op) {
    switch (op & FUTEX_CMD_MASK) {
    case FUTEX_WAKE:
    case FUTEX_WAKE_BITSET:
    case FUTEX_REQUEUE:
    case FUTEX_CMP_REQUEUE:
    case FUTEX_WAKE_OP:
    case FUTEX_CMP_REQUEUE_PI:
        return true;
    default:
        return false;
    }
}

long futex(uint32_t *word, int op, uint32_t value, const timespec *timeout, uint32_t *word2,
           uint32_t value3) {
    const int count2 = static_cast<int>(reinterpret_cast<intptr_t>(timeout));
    const int count = static_cast<int>(value);
    switch (op & FUTEX_CMD_MASK) {
    case FUTEX_WAIT:
        if (!valid(timeout)) return -EINVAL;
        return wait_word(word, value, relative_deadline(timeout), ~0u);
    case FUTEX_WAIT_BITSET:
        if (!valid(timeout) || value3 == 0) return -EINVAL;
        return wait_word(word, value, absolute_deadline(timeout, clock_of(op)), value3);
    case FUTEX_WAKE:
        return wake(word, count, ~0u, op);
    case FUTEX_WAKE_BITSET:
        if (value3 == 0) return -EINVAL;
        return wake(word, count, value3, op);
    case FUTEX_REQUEUE:
        return requeue(word, count, count2, word2, nullptr, op);
    case FUTEX_CMP_REQUEUE:
        return requeue(word, count, count2, word2, &value3, op);
    case FUTEX_WAKE_OP:
        return wake_op(word, count, count2, word2, value3, op);
    case FUTEX_LOCK_PI:
        if (!valid(timeout)) return -EINVAL;
        return lock_pi(word, absolute_deadline(timeout, CLOCK_REALTIME), false);
    case FUTEX_LOCK_PI2:
        if (!valid(timeout)) return -EINVAL;
        return lock_pi(word, absolute_deadline(timeout, clock_of(op)), false);
    case FUTEX_TRYLOCK_PI:
        return lock_pi(word, kForever, true);
    case FUTEX_UNLOCK_PI:
        return unlock_pi(word);
    case FUTEX_WAIT_REQUEUE_PI:
        if (!valid(timeout)) return -EINVAL;
        return wait_requeue_pi(word, value, absolute_deadline(timeout, clock_of(op)), word2);
    case FUTEX_CMP_REQUEUE_PI:
        if (count != 1) return -EINVAL;
        return requeue(word, 1 + count2, 0, nullptr, &value3, op);
    default:
        return -ENOSYS;
    }
}

long futex_waitv(const void *waiters, unsigned count, unsigned flags, const timespec *timeout,
                 clockid_t clock) {
    if (flags != 0 || count == 0 || count > kMostWaiters || !waiters) return -EINVAL;
    if (timeout && ((clock != CLOCK_MONOTONIC && clock != CLOCK_REALTIME) || !valid(timeout)))
        return -EINVAL;
    const WaitvEntry *entries = static_cast<const WaitvEntry *>(waiters);
    FutexWord words[kMostWaiters];
    for (unsigned i = 0; i < count; ++i) {
        if ((entries[i].flags & ~kPrivate) != kSizeU32 || entries[i].reserved != 0) return -EINVAL;
        words[i] = {reinterpret_cast<const uint32_t *>(entries[i].word),
                    static_cast<uint32_t>(entries[i].value)};
    }
    int index = 0;
    const long result =
        wait_on(words, static_cast<int>(count), absolute_deadline(timeout, clock), ~0u, &index);
    return result == 0 ? index : result;
}

}  // namespace futex_waits
}  // namespace devsim
