// The seccomp filter and its SIGSYS handler (syscall_trap.h). Trapped, and why:
//   futex, futex_waitv          every lock, condition variable, join, semaphore and future
//                               of any library waits and wakes through them
//   nanosleep, clock_nanosleep  sleeps
//   poll, ppoll, select, pselect6, epoll_wait, epoll_pwait, epoll_pwait2
//                               waits for descriptors, with a time-out on the virtual clock
//   pause, rt_sigsuspend, rt_sigtimedwait
//                               waits for a signal, which a virtual timer raises
//   timerfd_create, timerfd_settime, timerfd_gettime, alarm, setitimer, getitimer,
//   timer_create, timer_settime, timer_gettime, timer_getoverrun, timer_delete
//                               timers that expire on the virtual clock
//   gettimeofday, time          the virtual calendar, for a raw system call (the C library
//                               reads it through the vDSO, which the interposers take)
//   read, readv, recvfrom, recvmsg, accept, accept4, mq_timedreceive
//                               blocking reads of a pipe, socket, eventfd or message queue
//                               with nothing to read wait on the scheduler; trapped only
//                               when the C library makes them (its syscall() too): the
//                               dynamic linker reads a program that a process of the run
//                               starts before the preload's handler is in place there
//   rt_sigprocmask, rt_sigaction, when the C library makes them (its own threads that block
//                               every signal too): SIGSYS never blocked (a trap while it
//                               is blocked ends the process), and its handler stays the
//                               simulator's; the mask is the one that the handler's return
//                               restores
// Not trapped, as a sanitizer's runtime makes them before the handler is in place (the
// filter stays across execve, and a trapped call without the handler ends the program):
// clock_gettime and sched_yield, whose C library names stand in for them. Nor wait4 and
// waitid: a thread that waits for a child runs (the child works meanwhile).
#include "sim/preload/syscall_trap.h"

#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/timerfd.h>
#include <time.h>
#include <link.h>
#include <ucontext.h>
#include <unistd.h>

#include <vector>

#include "sim/devices/host_clock.h"
#include "sim/devices/next_symbol.h"
#include "sim/devices/scheduler.h"
#include "sim/preload/futex_waits.h"
#include "sim/preload/posix_timers.h"

#if defined(__x86_64__)
// The simulator's one system call instruction; the filter lets through the calls whose
// instruction pointer is the one after it. Copied to one fixed address in every process of
// the run: the filters of the processes that started this program stay in force and let
// through only that address.
asm(".pushsection .text\n"
    ".globl tavlo_own_syscall\n"
    ".hidden tavlo_own_syscall\n"
    ".type tavlo_own_syscall, @function\n"
    "tavlo_own_syscall:\n"
    "  movq %rdi, %rax\n"
    "  movq %rsi, %rdi\n"
    "  movq %rdx, %rsi\n"
    "  movq %rcx, %rdx\n"
    "  movq %r8, %r10\n"
    "  movq %r9, %r8\n"
    "  movq 8(%rsp), %r9\n"
    "  syscall\n"
    ".globl tavlo_own_syscall_return\n"
    ".hidden tavlo_own_syscall_return\n"
    "tavlo_own_syscall_return:\n"
    "  ret\n"
    ".size tavlo_own_syscall, .-tavlo_own_syscall\n"
    // The return from the handler, in the very bytes that the unwinder knows a signal
    // frame by.
    ".globl tavlo_restore\n"
    ".hidden tavlo_restore\n"
    "tavlo_restore:\n"
    "  movq $15, %rax\n"
    "  syscall\n"
    ".popsection\n");
extern "C" long tavlo_own_syscall(long, long, long, long, long, long, long);
extern "C" char tavlo_own_syscall_return[];
extern "C" void tavlo_restore();
#endif

#include <sys/mman.h>

namespace devsim {
namespace syscall_trap {
namespace {

bool g_filtered = false;

#if defined(__x86_64__)
namespace scheduler = detail::scheduler;

using syscall_fn = long (*)(long, long, long, long, long, long, long);
// Far from where the kernel places programs, libraries and their mappings.
constexpr uintptr_t kOwnPage = 0x1000000000;
syscall_fn g_own = nullptr;

// The stub at its fixed address (once in a process: a child of fork has it already).
bool place_own_syscall() {
    void *page = reinterpret_cast<void *>(kOwnPage);
    const long size = sysconf(_SC_PAGESIZE);
    void *at = mmap(page, static_cast<size_t>(size), PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (at != page) {
        if (at != MAP_FAILED) munmap(at, static_cast<size_t>(size));
        return false;
    }
    const char *code = reinterpret_cast<const char *>(&tavlo_own_syscall);
    memcpy(page, code, static_cast<size_t>(tavlo_own_syscall_return - code) + 1);
    if (mprotect(page, static_cast<size_t>(size), PROT_READ | PROT_EXEC) != 0) return false;
    g_own = reinterpret_cast<syscall_fn>(page);
    return true;
}

uint64_t own_return_address() {
    const char *code = reinterpret_cast<const char *>(&tavlo_own_syscall);
    return kOwnPage + static_cast<uint64_t>(tavlo_own_syscall_return - code);
}
// Inside the handler: a call that the handler's own work makes goes to the kernel.
__attribute__((tls_model("initial-exec"))) thread_local int t_depth = 0;

// clang-format off
const long kTrapped[] = {
    SYS_futex, SYS_futex_waitv, SYS_nanosleep, SYS_clock_nanosleep, SYS_poll, SYS_ppoll,
    SYS_select, SYS_pselect6, SYS_epoll_wait, SYS_epoll_pwait, SYS_epoll_pwait2, SYS_pause,
    SYS_rt_sigsuspend, SYS_rt_sigtimedwait, SYS_timerfd_create, SYS_timerfd_settime,
    SYS_timerfd_gettime, SYS_alarm, SYS_setitimer, SYS_getitimer, SYS_gettimeofday, SYS_time,
    SYS_timer_create, SYS_timer_settime, SYS_timer_gettime, SYS_timer_getoverrun,
    SYS_timer_delete,
};
const long kTrappedFromLibc[] = {
    SYS_read, SYS_readv, SYS_recvfrom, SYS_recvmsg, SYS_accept, SYS_accept4, SYS_mq_timedreceive,
    SYS_rt_sigprocmask, SYS_rt_sigaction,
};
// clang-format on

// The kernel's struct sigaction on this machine.
struct KernelAction {
    long handler;
    unsigned long flags;
    long restorer;
    uint64_t mask;
};

constexpr uint64_t kSigsysBit = uint64_t{1} << (SIGSYS - 1);

// The mask is the one that the handler's return restores (the handler runs with its own);
// it never holds SIGSYS, nor, as the kernel has it, SIGKILL and SIGSTOP.
long set_mask(const long *a, sigset_t *mask) {
    constexpr uint64_t kNeverBlocked =
        kSigsysBit | uint64_t{1} << (SIGKILL - 1) | uint64_t{1} << (SIGSTOP - 1);
    if (a[3] != sizeof(uint64_t)) return -EINVAL;
    uint64_t *current = reinterpret_cast<uint64_t *>(mask);
    const uint64_t old = *current;
    if (a[1]) {
        const uint64_t given = *reinterpret_cast<const uint64_t *>(a[1]);
        if (a[0] == SIG_BLOCK)
            *current |= given & ~kNeverBlocked;
        else if (a[0] == SIG_UNBLOCK)
            *current &= ~given;
        else if (a[0] == SIG_SETMASK)
            *current = given & ~kNeverBlocked;
        else
            return -EINVAL;
    }
    if (a[2]) *reinterpret_cast<uint64_t *>(a[2]) = old;
    return 0;
}

// The host's own SIGSYS handler is not set (the simulator needs its own); no handler
// blocks SIGSYS while it runs.
long set_action(const long *a) {
    if (a[0] == SIGSYS && a[1]) {
        if (a[2]) *reinterpret_cast<KernelAction *>(a[2]) = KernelAction{};
        return 0;
    }
    if (!a[1]) return own_syscall(SYS_rt_sigaction, a[0], a[1], a[2], a[3]);
    KernelAction action = *reinterpret_cast<const KernelAction *>(a[1]);
    action.mask &= ~kSigsysBit;
    return own_syscall(SYS_rt_sigaction, a[0], reinterpret_cast<long>(&action), a[2], a[3]);
}

long with_errno(long result) { return result == -1 ? -errno : result; }

// The kernel's signal set (as many bytes as it was given) as the C library's.
struct Mask {
    sigset_t set;
    const sigset_t *given = nullptr;

    Mask(long pointer, long size) {
        if (!pointer) return;
        sigemptyset(&set);
        memcpy(&set, reinterpret_cast<const void *>(pointer),
               static_cast<size_t>(size) < sizeof set ? static_cast<size_t>(size) : sizeof set);
        given = &set;
    }
};

template <typename T>
T *as(long value) {
    return reinterpret_cast<T *>(value);
}

// pselect6's sixth argument.
struct MaskRecord {
    long mask;
    long size;
};

long answer_wait(long number, const long *a) {
    switch (number) {
    case SYS_nanosleep:
        return with_errno(nanosleep(as<const timespec>(a[0]), as<timespec>(a[1])));
    case SYS_clock_nanosleep:
        return -clock_nanosleep(static_cast<clockid_t>(a[0]), static_cast<int>(a[1]),
                                as<const timespec>(a[2]), as<timespec>(a[3]));
    case SYS_poll:
        return with_errno(
            poll(as<pollfd>(a[0]), static_cast<nfds_t>(a[1]), static_cast<int>(a[2])));
    case SYS_ppoll: {
        const Mask mask(a[3], a[4]);
        return with_errno(ppoll(as<pollfd>(a[0]), static_cast<nfds_t>(a[1]),
                                as<const timespec>(a[2]), mask.given));
    }
    case SYS_select:
        return with_errno(select(static_cast<int>(a[0]), as<fd_set>(a[1]), as<fd_set>(a[2]),
                                 as<fd_set>(a[3]), as<timeval>(a[4])));
    case SYS_pselect6: {
        const MaskRecord *record = as<const MaskRecord>(a[5]);
        const Mask mask(record ? record->mask : 0, record ? record->size : 0);
        return with_errno(pselect(static_cast<int>(a[0]), as<fd_set>(a[1]), as<fd_set>(a[2]),
                                  as<fd_set>(a[3]), as<const timespec>(a[4]), mask.given));
    }
    case SYS_epoll_wait:
        return with_errno(epoll_wait(static_cast<int>(a[0]), as<epoll_event>(a[1]),
                                     static_cast<int>(a[2]), static_cast<int>(a[3])));
    case SYS_epoll_pwait: {
        const Mask mask(a[4], a[5]);
        return with_errno(epoll_pwait(static_cast<int>(a[0]), as<epoll_event>(a[1]),
                                      static_cast<int>(a[2]), static_cast<int>(a[3]), mask.given));
    }
    case SYS_epoll_pwait2: {
        const Mask mask(a[4], a[5]);
        return with_errno(epoll_pwait2(static_cast<int>(a[0]), as<epoll_event>(a[1]),
                                       static_cast<int>(a[2]), as<const timespec>(a[3]),
                                       mask.given));
    }
    case SYS_pause:
        return with_errno(pause());
    case SYS_rt_sigsuspend: {
        const Mask mask(a[0], a[1]);
        return with_errno(sigsuspend(mask.given));
    }
    case SYS_rt_sigtimedwait: {
        const Mask set(a[0], a[3]);
        return with_errno(sigtimedwait(set.given, as<siginfo_t>(a[1]), as<const timespec>(a[2])));
    }
    default:
        return own_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
    }
}

long read_when_ready(long number, const long *a, bool dont_wait) {
    if (!dont_wait &&
        scheduler::wait_readable(static_cast<int>(a[0])) == scheduler::Woken::Interrupted)
        return -EINTR;
    return own_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

// A message queue's receive, which the kernel answers at once with a deadline past.
long receive_message(const long *a) {
    static const timespec kPast = {0, 0};
    const timespec *at = as<const timespec>(a[4]);
    const uint64_t deadline = at ? detail::deadline_at(CLOCK_REALTIME, *at) : scheduler::kForever;
    for (;;) {
        const long result = own_syscall(SYS_mq_timedreceive, a[0], a[1], a[2], a[3],
                                        reinterpret_cast<long>(&kPast));
        if (result != -ETIMEDOUT) return result;
        const scheduler::Woken why = scheduler::wait_readable(static_cast<int>(a[0]), deadline);
        if (why == scheduler::Woken::Interrupted) return -EINTR;
        if (why == scheduler::Woken::Deadline) return -ETIMEDOUT;
    }
}

long answer_read(long number, const long *a) {
    switch (number) {
    case SYS_read:
    case SYS_readv:
    case SYS_accept:
        return read_when_ready(number, a, false);
    case SYS_accept4:
        return read_when_ready(number, a, a[3] & SOCK_NONBLOCK);
    case SYS_recvfrom:
        return read_when_ready(number, a, a[3] & MSG_DONTWAIT);
    case SYS_recvmsg:
        return read_when_ready(number, a, a[2] & MSG_DONTWAIT);
    case SYS_mq_timedreceive:
        return receive_message(a);
    default:
        return answer_wait(number, a);
    }
}

long answer_timer_or_clock(long number, const long *a) {
    switch (number) {
    case SYS_timerfd_create:
        return with_errno(timerfd_create(static_cast<clockid_t>(a[0]), static_cast<int>(a[1])));
    case SYS_timerfd_settime:
        return with_errno(timerfd_settime(static_cast<int>(a[0]), static_cast<int>(a[1]),
                                          as<const itimerspec>(a[2]), as<itimerspec>(a[3])));
    case SYS_timerfd_gettime:
        return with_errno(timerfd_gettime(static_cast<int>(a[0]), as<itimerspec>(a[1])));
    case SYS_alarm:
        return alarm(static_cast<unsigned>(a[0]));
    case SYS_setitimer:
        return with_errno(setitimer(static_cast<__itimer_which_t>(a[0]), as<const itimerval>(a[1]),
                                    as<itimerval>(a[2])));
    case SYS_getitimer:
        return with_errno(getitimer(static_cast<__itimer_which_t>(a[0]), as<itimerval>(a[1])));
    case SYS_gettimeofday:
        return with_errno(gettimeofday(as<timeval>(a[0]), as<void>(a[1])));
    case SYS_time:
        return time(as<time_t>(a[0]));
    default:
        return answer_read(number, a);
    }
}

// A futex wake from any thread reaches the scheduler's waiters; only the scheduler's
// own lock is the kernel's alone.
long answer(long number, const long *a) {
    if (!scheduler::enabled()) return own_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
    if (number == SYS_futex) {
        const int op = static_cast<int>(a[1]);
        if (scheduler::in_own_lock() || (!scheduler::takes_waits() && !futex_waits::is_wake(op)))
            return own_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
        return futex_waits::futex(as<uint32_t>(a[0]), op, static_cast<uint32_t>(a[2]),
                                  as<const timespec>(a[3]), as<uint32_t>(a[4]),
                                  static_cast<uint32_t>(a[5]));
    }
    if (!scheduler::takes_waits()) return own_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
    if (number == SYS_futex_waitv)
        return futex_waits::futex_waitv(as<const void>(a[0]), static_cast<unsigned>(a[1]),
                                        static_cast<unsigned>(a[2]), as<const timespec>(a[3]),
                                        static_cast<clockid_t>(a[4]));
    long result;
    if (posix_timers::answer(number, a, &result)) return result;
    return answer_timer_or_clock(number, a);
}

void on_sigsys(int, siginfo_t *info, void *context) {
    ucontext_t *frame = static_cast<ucontext_t *>(context);
    greg_t *registers = frame->uc_mcontext.gregs;
    const long number = info->si_syscall;
    const long a[6] = {registers[REG_RDI], registers[REG_RSI], registers[REG_RDX],
                       registers[REG_R10], registers[REG_R8],  registers[REG_R9]};
    const int saved_errno = errno;
    long result;
    if (number == SYS_rt_sigprocmask) {
        result = set_mask(a, &frame->uc_sigmask);
    } else if (number == SYS_rt_sigaction) {
        result = set_action(a);
    } else if (t_depth > 0 &&
               !(number == SYS_futex && futex_waits::is_wake(static_cast<int>(a[1])))) {
        result = own_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
    } else {
        ++t_depth;
        scheduler::set_host_mask(&frame->uc_sigmask);
        result = answer(number, a);
        scheduler::set_host_mask(nullptr);
        --t_depth;
    }
    registers[REG_RAX] = result;
    errno = saved_errno;
}

// A filter program with jumps to labels, resolved once every instruction is in.
class Program {
public:
    enum Label { kNumber, kAllow, kTrap, kFromLibc, kFromStart, kLabels };

    void load(uint32_t offset) { code_.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); }
    // if (A op k) goes to if_true, else to if_false; -1 is the next instruction. Jumps go
    // forward only.
    void jump(uint16_t op, uint32_t k, int if_true, int if_false) {
        jumps_.push_back({code_.size(), if_true, if_false});
        code_.push_back(BPF_JUMP(BPF_JMP | op | BPF_K, k, 0, 0));
    }
    void place(Label label) { at_[label] = code_.size(); }
    void ret(uint32_t action) { code_.push_back(BPF_STMT(BPF_RET | BPF_K, action)); }

    std::vector<sock_filter> resolved() {
        for (const Jump &j : jumps_) {
            code_[j.at].jt = offset(j.at, j.if_true);
            code_[j.at].jf = offset(j.at, j.if_false);
        }
        return code_;
    }

private:
    struct Jump {
        size_t at;
        int if_true, if_false;
    };
    uint8_t offset(size_t from, int label) const {
        return label < 0 ? 0 : static_cast<uint8_t>(at_[label] - from - 1);
    }
    std::vector<sock_filter> code_;
    std::vector<Jump> jumps_;
    size_t at_[kLabels] = {};
};

constexpr int kNext = -1;

// The C library's code, where the reads that the filter traps must come from: the dynamic
// linker's, before the handler is in place in a program that a process of the run starts,
// are elsewhere (a program mapped anew, whose libraries lie at other addresses).
bool libc_code(uint64_t *start, uint64_t *end) {
    struct Found {
        uint64_t inside, start, end;
    } found = {reinterpret_cast<uint64_t>(&syscall), 0, 0};
    dl_iterate_phdr(
        [](dl_phdr_info *object, size_t, void *data) {
            Found *f = static_cast<Found *>(data);
            for (int i = 0; i < object->dlpi_phnum; ++i) {
                const ElfW(Phdr) &header = object->dlpi_phdr[i];
                const uint64_t start = object->dlpi_addr + header.p_vaddr;
                if (header.p_type == PT_LOAD && (header.p_flags & PF_X) && f->inside >= start &&
                    f->inside < start + header.p_memsz) {
                    f->start = start;
                    f->end = start + header.p_memsz;
                }
            }
            return 0;
        },
        &found);
    *start = found.start;
    *end = found.end;
    return found.end != 0;
}

// Lets the own instruction through, traps the waits (the reads when the C library makes
// them), lets everything else through.
std::vector<sock_filter> filter() {
    const uint64_t own = own_return_address();
    uint64_t libc_start = 0, libc_end = 0;
    const bool reads = libc_code(&libc_start, &libc_end);
    Program p;
    p.load(offsetof(seccomp_data, arch));
    p.jump(BPF_JEQ, AUDIT_ARCH_X86_64, kNext, Program::kAllow);
    const uint32_t ip = offsetof(seccomp_data, instruction_pointer);
    p.load(ip + 4);
    p.jump(BPF_JEQ, static_cast<uint32_t>(own >> 32), kNext, Program::kNumber);
    p.load(ip);
    p.jump(BPF_JEQ, static_cast<uint32_t>(own), Program::kAllow, Program::kNumber);
    p.place(Program::kNumber);
    p.load(offsetof(seccomp_data, nr));
    for (long number : kTrapped)
        p.jump(BPF_JEQ, static_cast<uint32_t>(number), Program::kTrap, kNext);
    if (reads)
        for (long number : kTrappedFromLibc)
            p.jump(BPF_JEQ, static_cast<uint32_t>(number), Program::kFromLibc, kNext);
    p.ret(SECCOMP_RET_ALLOW);
    // The instruction pointer against the code's first and last byte, in halves: the code
    // may cross a 4 GiB boundary (left untrapped there, the C library's calls would block
    // SIGSYS for real, and the next trap would end the process).
    const uint64_t libc_last = libc_end - 1;
    p.place(Program::kFromLibc);
    p.load(ip + 4);
    p.jump(BPF_JGT, static_cast<uint32_t>(libc_last >> 32), Program::kAllow, kNext);
    p.jump(BPF_JGE, static_cast<uint32_t>(libc_start >> 32), kNext, Program::kAllow);
    p.jump(BPF_JEQ, static_cast<uint32_t>(libc_start >> 32), kNext, Program::kFromStart);
    p.load(ip);
    p.jump(BPF_JGE, static_cast<uint32_t>(libc_start), kNext, Program::kAllow);
    p.place(Program::kFromStart);  // at or past the first byte
    p.load(ip + 4);
    p.jump(BPF_JEQ, static_cast<uint32_t>(libc_last >> 32), kNext, Program::kTrap);
    p.load(ip);
    p.jump(BPF_JGT, static_cast<uint32_t>(libc_last), Program::kAllow, Program::kTrap);
    p.place(Program::kTrap);
    p.ret(SECCOMP_RET_TRAP);
    p.place(Program::kAllow);
    p.ret(SECCOMP_RET_ALLOW);
    return p.resolved();
}

// Before anything else of the preload runs: a program that a process of the run starts
// has that process's filter already, and each trapped call needs the handler.
__attribute__((constructor(101))) void prepare() {
    if (!place_own_syscall()) return;
    g_filtered = prctl(PR_GET_SECCOMP) == 2;
    constexpr unsigned long kRestorer = 0x04000000;  // SA_RESTORER
    KernelAction action = {reinterpret_cast<long>(on_sigsys),
                           SA_SIGINFO | SA_NODEFER | SA_RESTART | kRestorer,
                           reinterpret_cast<long>(tavlo_restore), ~kSigsysBit};
    own_syscall(SYS_rt_sigaction, SIGSYS, reinterpret_cast<long>(&action), 0, sizeof(uint64_t));
    uint64_t sigsys = kSigsysBit;
    own_syscall(SYS_rt_sigprocmask, SIG_UNBLOCK, reinterpret_cast<long>(&sigsys), 0, sizeof sigsys);
}
#endif

}  // namespace

long own_syscall(long number, long a1, long a2, long a3, long a4, long a5, long a6) {
#if defined(__x86_64__)
    if (g_own) return g_own(number, a1, a2, a3, a4, a5, a6);
    return tavlo_own_syscall(number, a1, a2, a3, a4, a5, a6);
#else
    const long result = syscall(number, a1, a2, a3, a4, a5, a6);
    return result == -1 ? -errno : result;
#endif
}

bool install() {
#if defined(__x86_64__)
    if (!g_own) return false;
    std::vector<sock_filter> program = filter();
    const sock_fprog fprog = {static_cast<unsigned short>(program.size()), program.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &fprog) != 0)
        return false;
    g_filtered = true;
    return true;
#else
    return false;
#endif
}

bool filtered() { return g_filtered; }

}  // namespace syscall_trap
}  // namespace devsim
