// The host's waits where the kernel sees them: a seccomp filter traps the system calls
// that wait, sleep, set a timer or read a clock (SECCOMP_RET_TRAP), whichever code made
// them, and the SIGSYS handler answers each on the virtual clock, through the same
// functions that stand in for the C library's (sim/preload/timed_waits.cpp and the others).
// The simulator's own system calls go through own_syscall, whose one system call
// instruction the filter lets through; a trapped call that is not the host's (a thread the
// scheduler does not know, the simulator's own work) goes on to the kernel through it too.
// The filter goes with the process's threads, its children and the programs that they
// start (the preload installs its handler in each before its main).
#pragma once

namespace devsim {
namespace syscall_trap {

// Installs the handler and the filter in this process; false where the kernel has no
// seccomp (user-mode qemu: the interposers of the C library's names alone then see the
// waits) or the machine is not one that the filter knows.
bool install();
// Whether a filter is in force: installed here, or in a process that started this program.
bool filtered();
// The system call, unfiltered; gives what the kernel gives (-errno on failure).
long own_syscall(long number, long a1 = 0, long a2 = 0, long a3 = 0, long a4 = 0, long a5 = 0,
                 long a6 = 0);

}  // namespace syscall_trap
}  // namespace devsim
