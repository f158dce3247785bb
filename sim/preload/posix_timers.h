// The host's POSIX timers (timer_create and its relatives) on the virtual clocks, at the
// system calls, which the trap (sim/preload/syscall_trap.h) hands over: the C library's own
// SIGEV_THREAD timers, a helper thread that waits for a timer's signal, work on them too.
// Timers on the processor-time clocks stay the kernel's.
#pragma once

namespace devsim {
namespace posix_timers {

// The system call's result (-errno on failure) when it is one of the virtual timers'; false
// when the kernel is to answer it.
bool answer(long number, const long *args, long *result);

}  // namespace posix_timers
}  // namespace devsim
