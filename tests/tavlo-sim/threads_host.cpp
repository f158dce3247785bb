// A host whose threads sleep and wait with time-outs, for the tests of the virtual
// clock's scheduling; every line it prints starts with the virtual time.
//   sleepers N [forever]   N threads sleep in steps of 100 to 300 ms, every way to sleep,
//                          ties included; forever: they never stop
//   wait KIND [forever]    a waiter thread waits on KIND with a 250 ms time-out until the
//                          first thread wakes it at 600 ms; forever: nothing wakes it
//     KIND: cond, cond-monotonic, cond-alarm-ignored (an ignored SIGALRM comes at
//           550 ms, while the waiter waits), sem, poll, ppoll, select, pselect, epoll, timerfd
//           (reads a 250 ms periodic timer descriptor), alarm (alarm(1) cuts a sleep
//           of 5 s short, the first thread blocking SIGALRM), read (a plain read of a
//           pipe, which the simulator does not see)
//   spin                   the first thread spins with sched_yield until a new one has run
//   timer-reused           a pipe takes the number of a running timer descriptor (dup2)
//                          for 350 ms: it must get none of the timer's expirations
//   cancel                 the first thread cancels one that sleeps for ever
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <sys/time.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tavlo.h"

namespace {

constexpr int kTimeoutMs = 250;

void say(const char *format, ...) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    char text[200];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    printf("%lld.%03ld s: %s\n", static_cast<long long>(now.tv_sec), now.tv_nsec / 1000000, text);
}

timespec after_ms(clockid_t clock, int ms) {
    timespec at;
    clock_gettime(clock, &at);
    at.tv_nsec += (ms % 1000) * 1000000L;
    at.tv_sec += ms / 1000 + at.tv_nsec / 1000000000;
    at.tv_nsec %= 1000000000;
    return at;
}

// ---- sleepers ---------------------------------------------------------------------

struct Sleeper {
    int index;
    bool forever;
};

void sleep_ms(int way, int ms) {
    const timespec span = {ms / 1000, (ms % 1000) * 1000000L};
    switch (way % 3) {
    case 0:
        usleep(static_cast<useconds_t>(ms) * 1000);
        break;
    case 1:
        nanosleep(&span, nullptr);
        break;
    default:
        clock_nanosleep(CLOCK_MONOTONIC, 0, &span, nullptr);
    }
}

void *sleeper(void *data) {
    const Sleeper *self = static_cast<Sleeper *>(data);
    for (int step = 0; self->forever || step < 6; ++step) {
        sleep_ms(step + self->index, 100 * ((self->index + step) % 3 + 1));
        say("thread %d step %d", self->index, step);
    }
    return nullptr;
}

int sleepers(int count, bool forever) {
    std::vector<Sleeper> records;
    for (int i = 0; i < count; ++i) records.push_back({i, forever});
    std::vector<pthread_t> threads(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) pthread_create(&threads[i], nullptr, sleeper, &records[i]);
    for (pthread_t thread : threads) pthread_join(thread, nullptr);
    say("all %d threads done", count);
    CTavlo().DispNoticeInfo("done");
    return 0;
}

// ---- one timed wait of each kind ------------------------------------------------------

struct Waitable {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond;
    bool flag = false;
    sem_t sem;
    int pipe_fds[2];
    int epoll_fd;
    int timer_fd;
};

Waitable g_w;
std::string g_kind;
bool g_forever = false;

void on_alarm(int) {}

bool is_cond(const std::string &kind) { return kind.compare(0, 4, "cond") == 0; }

void set_up(const std::string &kind) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    if (kind == "cond-monotonic") pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&g_w.cond, &attr);
    sem_init(&g_w.sem, 0, 0);
    if (pipe(g_w.pipe_fds) != 0) abort();
    g_w.epoll_fd = epoll_create1(0);
    epoll_event event = {};
    event.events = EPOLLIN;
    epoll_ctl(g_w.epoll_fd, EPOLL_CTL_ADD, g_w.pipe_fds[0], &event);
    g_w.timer_fd = timerfd_create(CLOCK_MONOTONIC, 0);
    struct sigaction action = {};
    action.sa_handler = kind == "cond-alarm-ignored" ? SIG_IGN : on_alarm;
    sigaction(SIGALRM, &action, nullptr);
    if (kind == "cond-alarm-ignored") {
        const itimerval once = {{0, 0}, {0, 550000}};
        setitimer(ITIMER_REAL, &once, nullptr);
    }
}

bool take_byte(int ready) {
    char byte;
    return ready > 0 && read(g_w.pipe_fds[0], &byte, 1) == 1;
}

// True when woken, false at the time-out.
bool wait_once(const std::string &kind) {
    const int fd = g_w.pipe_fds[0];
    if (is_cond(kind)) {
        const timespec at =
            after_ms(kind == "cond-monotonic" ? CLOCK_MONOTONIC : CLOCK_REALTIME, kTimeoutMs);
        pthread_mutex_lock(&g_w.mutex);
        int result = 0;
        while (!g_w.flag && result != ETIMEDOUT)
            result = pthread_cond_timedwait(&g_w.cond, &g_w.mutex, &at);
        const bool woken = g_w.flag;
        g_w.flag = false;
        pthread_mutex_unlock(&g_w.mutex);
        return woken;
    }
    if (kind == "sem") {
        const timespec at = after_ms(CLOCK_REALTIME, kTimeoutMs);
        return sem_timedwait(&g_w.sem, &at) == 0;
    }
    if (kind == "read") return take_byte(1);
    const timespec span = {0, kTimeoutMs * 1000000L};
    pollfd ready = {fd, POLLIN, 0};
    if (kind == "poll") return take_byte(poll(&ready, 1, kTimeoutMs));
    if (kind == "ppoll") return take_byte(ppoll(&ready, 1, &span, nullptr));
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    if (kind == "select") {
        timeval timeout = {0, kTimeoutMs * 1000};
        return take_byte(select(fd + 1, &set, nullptr, nullptr, &timeout));
    }
    if (kind == "pselect")
        return take_byte(pselect(fd + 1, &set, nullptr, nullptr, &span, nullptr));
    if (kind == "epoll") {
        epoll_event event;
        return take_byte(epoll_wait(g_w.epoll_fd, &event, 1, kTimeoutMs));
    }
    fprintf(stderr, "no such kind: %s\n", kind.c_str());
    exit(2);
}

void wake(const std::string &kind) {
    if (is_cond(kind)) {
        pthread_mutex_lock(&g_w.mutex);
        g_w.flag = true;
        pthread_cond_signal(&g_w.cond);
        pthread_mutex_unlock(&g_w.mutex);
    } else if (kind == "sem") {
        sem_post(&g_w.sem);
    } else if (kind != "timerfd" && kind != "alarm") {
        if (write(g_w.pipe_fds[1], "!", 1) != 1) abort();
    }
}

void read_timer() {
    const itimerspec every = {{0, kTimeoutMs * 1000000L}, {0, kTimeoutMs * 1000000L}};
    timerfd_settime(g_w.timer_fd, 0, &every, nullptr);
    for (int reads = 0; g_forever || reads < 4; ++reads) {
        uint64_t expirations = 0;
        if (read(g_w.timer_fd, &expirations, sizeof expirations) != sizeof expirations) abort();
        say("timer expired %llu time(s)", static_cast<unsigned long long>(expirations));
    }
}

void take_alarms() {
    sigset_t alarm_only;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &alarm_only, nullptr);
}

void cut_sleeps_short() {
    take_alarms();
    for (int round = 0; g_forever || round < 3; ++round) {
        alarm(1);
        const unsigned left = sleep(5);
        say("sleep cut short, %u s left", left);
    }
}

void *waiter(void *) {
    if (g_kind == "timerfd") {
        read_timer();
    } else if (g_kind == "alarm") {
        cut_sleeps_short();
    } else {
        if (g_kind == "cond-alarm-ignored") take_alarms();
        while (!wait_once(g_kind)) say("waiter timed out");
        say("waiter woken");
        if (g_forever) abort();
    }
    return nullptr;
}

int wait_on(const std::string &kind, bool forever) {
    g_kind = kind;
    g_forever = forever;
    set_up(kind);
    CTavlo().DispNoticeInfo(kind.c_str());
    // The first thread takes no SIGALRM: it goes to the waiter.
    sigset_t alarm_only;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm_only, nullptr);
    pthread_t thread;
    pthread_create(&thread, nullptr, waiter, nullptr);
    if (!forever) {
        usleep(600000);
        say("waking the waiter");
        wake(kind);
    }
    pthread_join(thread, nullptr);
    say("done");
    CTavlo().DispNoticeInfo("done");
    return 0;
}

// ---- threads that meet otherwise --------------------------------------------------

int g_started = 0;

int spin() {
    pthread_t thread;
    pthread_create(
        &thread, nullptr,
        [](void *) -> void * {
            say("new thread runs");
            __atomic_store_n(&g_started, 1, __ATOMIC_RELEASE);
            return nullptr;
        },
        nullptr);
    while (!__atomic_load_n(&g_started, __ATOMIC_ACQUIRE)) sched_yield();
    say("first thread saw it");
    pthread_join(thread, nullptr);
    CTavlo().DispNoticeInfo("done");
    return 0;
}

int timer_reused() {
    const int timer = timerfd_create(CLOCK_MONOTONIC, 0);
    const itimerspec every = {{0, 100000000}, {0, 100000000}};
    timerfd_settime(timer, 0, &every, nullptr);
    int pipe_fds[2];
    if (timer < 0 || pipe(pipe_fds) != 0 || dup2(pipe_fds[1], timer) != timer) abort();
    usleep(350000);
    close(timer);
    close(pipe_fds[1]);
    char bytes[64];
    say("the pipe holds %zd byte(s)", read(pipe_fds[0], bytes, sizeof bytes));
    CTavlo().DispNoticeInfo("done");
    return 0;
}

int cancel() {
    pthread_t thread;
    pthread_create(
        &thread, nullptr,
        [](void *) -> void * {
            for (;;) sleep(1000);
        },
        nullptr);
    usleep(100000);
    pthread_cancel(thread);
    void *result = nullptr;
    pthread_join(thread, &result);
    say(result == PTHREAD_CANCELED ? "cancelled" : "not cancelled");
    CTavlo().DispNoticeInfo("done");
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    CTavlo().Init();
    const std::string mode = argc >= 2 ? argv[1] : "";
    const bool forever = argc >= 4 && strcmp(argv[3], "forever") == 0;
    if (mode == "sleepers" && argc >= 3) return sleepers(atoi(argv[2]), forever);
    if (mode == "wait" && argc >= 3) return wait_on(argv[2], forever);
    if (mode == "spin") return spin();
    if (mode == "cancel") return cancel();
    if (mode == "timer-reused") return timer_reused();
    fprintf(stderr, "usage: sim_threads_host MODE (see its source)\n");
    return 2;
}
