// A host that waits once, in one of many ways, for 300 ms of its clock, and prints how long
// the wait lasted on CLOCK_MONOTONIC:   KIND [heartbeat]
// Nothing ends a wait but its time-out, or for the kinds that wait for another thread, that
// thread 300 ms later. With heartbeat, another thread sleeps in steps of 7 ms meanwhile.
// The raw kinds make the system call themselves, past every name of the C library. The
// kinds of many waits (sleeps-100, joins-100, pipes-100, futex-wakes-100000) are for
// bench/wait_cost.sh.
#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <mqueue.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/select.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

#include "tavlo.h"

namespace {

using namespace std::chrono_literals;

constexpr long kWaitNs = 300000000;
constexpr timespec kSpan = {0, kWaitNs};

uint64_t monotonic_ms() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

timespec after_wait(clockid_t clock) {
    timespec at;
    clock_gettime(clock, &at);
    at.tv_nsec += kWaitNs;
    at.tv_sec += at.tv_nsec / 1000000000;
    at.tv_nsec %= 1000000000;
    return at;
}

long raw_futex(uint32_t *word, int op, uint32_t value, const timespec *timeout,
               uint32_t *word2 = nullptr, uint32_t value3 = 0) {
    return syscall(SYS_futex, word, op, value, timeout, word2, value3);
}

void on_signal(int) {}

void catch_signal(int signal_number) {
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigaction(signal_number, &action, nullptr);
}

void alarm_after_wait() {
    catch_signal(SIGALRM);
    const itimerval once = {{0, 0}, {0, kWaitNs / 1000}};
    setitimer(ITIMER_REAL, &once, nullptr);
}

void block(int signal_number) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Another thread that holds what the wait wants for ever.
void hold_for_ever(std::function<void()> take) {
    std::promise<void> taken;
    std::thread([&taken, take] {
        take();
        taken.set_value();
        for (;;) pause();
    }).detach();
    taken.get_future().wait();
}

// Another thread that does what ends the wait after 300 ms.
void after_wait_do(std::function<void()> then) {
    std::thread([then] {
        nanosleep(&kSpan, nullptr);
        then();
    }).detach();
}

int pipe_read_end(int *write_end) {
    int fds[2];
    if (pipe(fds) != 0) abort();
    *write_end = fds[1];
    return fds[0];
}

void write_byte(int fd) {
    if (write(fd, "!", 1) != 1) abort();
}

void wait_futexes(const std::string &kind) {
    static uint32_t word = 0, lock_word = 0;
    if (kind == "futex-wait") {
        raw_futex(&word, FUTEX_WAIT_PRIVATE, 0, &kSpan);
    } else if (kind == "futex-wait-bitset") {
        const timespec at = after_wait(CLOCK_MONOTONIC);
        raw_futex(&word, FUTEX_WAIT_BITSET_PRIVATE, 0, &at, nullptr, FUTEX_BITSET_MATCH_ANY);
    } else if (kind == "futex-wait-bitset-realtime") {
        const timespec at = after_wait(CLOCK_REALTIME);
        raw_futex(&word, FUTEX_WAIT_BITSET_PRIVATE | FUTEX_CLOCK_REALTIME, 0, &at, nullptr,
                  FUTEX_BITSET_MATCH_ANY);
    } else if (kind == "futex-wait-requeue-pi") {
        const timespec at = after_wait(CLOCK_MONOTONIC);
        raw_futex(&word, FUTEX_WAIT_REQUEUE_PI_PRIVATE, 0, &at, &lock_word);
    } else if (kind == "futex-waitv") {
        struct {
            uint64_t value, word;
            uint32_t flags, reserved;
        } waiter = {0, reinterpret_cast<uint64_t>(&word), 2 | 128, 0};
        const timespec at = after_wait(CLOCK_MONOTONIC);
        syscall(SYS_futex_waitv, &waiter, 1, 0, &at, CLOCK_MONOTONIC);
    }
}

void wait_locks(const std::string &kind) {
    static pthread_mutex_t pi_mutex;
    static std::timed_mutex timed;
    static std::shared_timed_mutex shared;
    static pthread_rwlock_t rwlock = PTHREAD_RWLOCK_INITIALIZER;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(&pi_mutex, &attr);
    if (kind == "pi-timedlock" || kind == "pi-clocklock") {
        hold_for_ever([] { pthread_mutex_lock(&pi_mutex); });
        const clockid_t clock = kind == "pi-timedlock" ? CLOCK_REALTIME : CLOCK_MONOTONIC;
        const timespec at = after_wait(clock);
        if (kind == "pi-timedlock")
            pthread_mutex_timedlock(&pi_mutex, &at);
        else
            pthread_mutex_clocklock(&pi_mutex, clock, &at);
    } else if (kind == "timed-mutex") {
        hold_for_ever([] { timed.lock(); });
        if (timed.try_lock_for(300ms)) abort();
    } else if (kind == "shared-timed-mutex") {
        hold_for_ever([] { shared.lock(); });
        if (shared.try_lock_shared_for(300ms)) abort();
    } else if (kind == "rwlock-timedwrlock") {
        hold_for_ever([] { pthread_rwlock_rdlock(&rwlock); });
        const timespec at = after_wait(CLOCK_REALTIME);
        pthread_rwlock_timedwrlock(&rwlock, &at);
    }
}

void wait_threads(const std::string &kind) {
    static std::mutex mutex;
    static std::condition_variable cond;
    static sem_t sem;
    if (kind == "future-wait-for") {
        std::promise<void> never;
        never.get_future().wait_for(300ms);
    } else if (kind == "async-get") {
        std::async(std::launch::async, [] { std::this_thread::sleep_for(300ms); }).get();
    } else if (kind == "cond-wait-for") {
        std::unique_lock<std::mutex> lock(mutex);
        cond.wait_for(lock, 300ms);
    } else if (kind == "sem-timedwait") {
        sem_init(&sem, 0, 0);
        const timespec at = after_wait(CLOCK_REALTIME);
        sem_timedwait(&sem, &at);
    } else if (kind == "join") {
        std::thread([] { nanosleep(&kSpan, nullptr); }).join();
    } else if (kind == "mq-timedreceive") {
        mq_attr attr = {};
        attr.mq_maxmsg = 1;
        attr.mq_msgsize = 8;
        const mqd_t queue = mq_open("/wait-kinds", O_RDWR | O_CREAT, 0600, &attr);
        mq_unlink("/wait-kinds");
        if (queue == static_cast<mqd_t>(-1)) abort();
        char message[8];
        const timespec at = after_wait(CLOCK_REALTIME);
        mq_timedreceive(queue, message, sizeof message, nullptr, &at);
    }
}

void wait_sleeps_and_signals(const std::string &kind) {
    if (kind == "nanosleep") {
        syscall(SYS_nanosleep, &kSpan, nullptr);
    } else if (kind == "clock-nanosleep") {
        syscall(SYS_clock_nanosleep, CLOCK_MONOTONIC, 0, &kSpan, nullptr);
    } else if (kind == "clock-nanosleep-absolute") {
        const timespec at = after_wait(CLOCK_REALTIME);
        syscall(SYS_clock_nanosleep, CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr);
    } else if (kind == "sigtimedwait") {
        block(SIGUSR1);
        const uint64_t set = uint64_t{1} << (SIGUSR1 - 1);
        syscall(SYS_rt_sigtimedwait, &set, nullptr, &kSpan, sizeof set);
    } else if (kind == "sigsuspend") {
        alarm_after_wait();
        const uint64_t none = 0;
        syscall(SYS_rt_sigsuspend, &none, sizeof none);
    } else if (kind == "pause") {
        alarm_after_wait();
        syscall(SYS_pause);
    } else if (kind == "timerfd") {
        const int timer = static_cast<int>(syscall(SYS_timerfd_create, CLOCK_MONOTONIC, 0));
        const itimerspec once = {{0, 0}, kSpan};
        syscall(SYS_timerfd_settime, timer, 0, &once, nullptr);
        uint64_t expirations;
        if (read(timer, &expirations, sizeof expirations) != sizeof expirations) abort();
    } else if (kind == "timer-create") {
        catch_signal(SIGUSR2);
        sigevent event = {};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = SIGUSR2;
        timer_t timer;
        timer_create(CLOCK_MONOTONIC, &event, &timer);
        const itimerspec once = {{0, 0}, kSpan};
        timer_settime(timer, 0, &once, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigsuspend(&none);
    }
}

void wait_descriptors(const std::string &kind) {
    int write_end;
    const int fd = pipe_read_end(&write_end);
    pollfd probe = {fd, POLLIN, 0};
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    const int epoll_fd = epoll_create1(0);
    epoll_event event = {};
    event.events = EPOLLIN;
    epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &event);
    if (kind == "poll") {
        syscall(SYS_poll, &probe, 1, 300);
    } else if (kind == "ppoll") {
        syscall(SYS_ppoll, &probe, 1, &kSpan, nullptr, 8);
    } else if (kind == "select") {
        timeval timeout = {0, kWaitNs / 1000};
        syscall(SYS_select, fd + 1, &set, nullptr, nullptr, &timeout);
    } else if (kind == "pselect6") {
        syscall(SYS_pselect6, fd + 1, &set, nullptr, nullptr, &kSpan, nullptr);
    } else if (kind == "epoll-wait") {
        syscall(SYS_epoll_wait, epoll_fd, &event, 1, 300);
    } else if (kind == "epoll-pwait") {
        syscall(SYS_epoll_pwait, epoll_fd, &event, 1, 300, nullptr, 8);
    } else if (kind == "epoll-pwait2") {
        syscall(SYS_epoll_pwait2, epoll_fd, &event, 1, &kSpan, nullptr, 8);
    } else if (kind == "read-pipe") {
        after_wait_do([write_end] { write_byte(write_end); });
        char byte;
        if (read(fd, &byte, 1) != 1) abort();
    } else if (kind == "read-eventfd") {
        const int counter = eventfd(0, 0);
        after_wait_do([counter] { eventfd_write(counter, 1); });
        eventfd_t value;
        eventfd_read(counter, &value);
    } else if (kind == "recv-socket") {
        int pair[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
        after_wait_do([pair] { write_byte(pair[1]); });
        char byte;
        if (recv(pair[0], &byte, 1, 0) != 1) abort();
    }
}

// Signals that every thread blocks, read where they wait: a descriptor, sigwait.
void wait_blocked_signals(const std::string &kind) {
    if (kind == "setitimer-signalfd" || kind == "setitimer-sigwait") {
        const itimerval once = {{0, 0}, {0, kWaitNs / 1000}};
        setitimer(ITIMER_REAL, &once, nullptr);
    } else if (kind == "sigusr1-signalfd") {
        after_wait_do([] { kill(getpid(), SIGUSR1); });
    } else if (kind == "sigchld-signalfd") {
        if (fork() == 0) _exit(0);
    } else {
        return;
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, kind == "sigusr1-signalfd"   ? SIGUSR1
                    : kind == "sigchld-signalfd" ? SIGCHLD
                                                 : SIGALRM);
    if (kind == "setitimer-sigwait") {
        int taken;
        sigwait(&set, &taken);
        return;
    }
    const int fd = signalfd(-1, &set, 0);
    signalfd_siginfo info;
    if (read(fd, &info, sizeof info) != sizeof info) abort();
}

void block_every_signal_waited_for(const std::string &kind) {
    if (kind.find("signalfd") != std::string::npos || kind.find("sigwait") != std::string::npos) {
        block(SIGALRM);
        block(SIGUSR1);
        block(SIGCHLD);
    }
}

// For bench/wait_cost.sh: 100 waits of each kind, 10 ms apart, against the sleeps alone;
// and many futex wakes with no waiter, each a trapped call.
void wait_many(const std::string &kind) {
    const timespec step = {0, 10000000};
    static uint32_t word = 0;
    for (int i = 0; i < 100 && kind == "sleeps-100"; ++i) nanosleep(&step, nullptr);
    for (int i = 0; i < 100 && kind == "joins-100"; ++i)
        std::thread([step] { nanosleep(&step, nullptr); }).join();
    if (kind == "pipes-100") {
        int write_end;
        const int fd = pipe_read_end(&write_end);
        std::thread writer([write_end, step] {
            for (int i = 0; i < 100; ++i) {
                nanosleep(&step, nullptr);
                write_byte(write_end);
            }
        });
        char byte;
        for (int i = 0; i < 100; ++i)
            if (read(fd, &byte, 1) != 1) abort();
        writer.join();
    }
    // A child's real work: the thread that waits for it runs meanwhile, so the clock holds.
    if (kind == "child-work" && system("head -c 16M /dev/zero | md5sum >/dev/null") != 0) abort();
    for (int i = 0; i < 100000 && kind == "futex-wakes-100000"; ++i)
        raw_futex(&word, FUTEX_WAKE_PRIVATE, 1, nullptr);
}

// A busy wait reads the clock until the time has passed: each read moves the clock.
void wait_busily(const std::string &kind) {
    if (kind == "busy-wait-monotonic") {
        const uint64_t end = monotonic_ms() + 300;
        while (monotonic_ms() < end) {}
    } else if (kind == "busy-wait-timespec-get") {
        timespec now;
        timespec_get(&now, TIME_UTC);
        const int64_t end = now.tv_sec * 1000 + now.tv_nsec / 1000000 + 300;
        while (now.tv_sec * 1000 + now.tv_nsec / 1000000 < end) timespec_get(&now, TIME_UTC);
    }
}

void heartbeat() {
    std::thread([] {
        const timespec beat = {0, 7000000};
        for (;;) nanosleep(&beat, nullptr);
    }).detach();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s KIND [heartbeat]\n", argv[0]);
        return 2;
    }
    const std::string kind = argv[1];
    CTavlo().DispNoticeInfo(kind.c_str());
    block_every_signal_waited_for(kind);
    if (argc > 2 && strcmp(argv[2], "heartbeat") == 0) heartbeat();
    const uint64_t start = monotonic_ms();
    wait_futexes(kind);
    wait_locks(kind);
    wait_threads(kind);
    wait_sleeps_and_signals(kind);
    wait_descriptors(kind);
    wait_blocked_signals(kind);
    wait_busily(kind);
    wait_many(kind);
    printf("%s lasted %llu ms\n", kind.c_str(),
           static_cast<unsigned long long>(monotonic_ms() - start));
    CTavlo().DispNoticeInfo("done");
    return 0;
}
