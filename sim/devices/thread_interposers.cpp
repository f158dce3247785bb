// The definitions that stand in for the C library's thread start and sleep: every thread
// of a host waits for its turn under the scheduler, and the keypad reader's end is noted.
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include "sim/devices/devices.h"
#include "sim/devices/devsim.h"
#include "sim/devices/next_symbol.h"
#include "sim/devices/scheduler.h"
#include "sim/devices/state.h"

namespace {

using usleep_fn = int (*)(useconds_t);
using clock_gettime_fn = int (*)(clockid_t, timespec *);
using nanosleep_fn = int (*)(const timespec *, timespec *);
using thread_fn = void *(*)(void *);
using pthread_create_fn = int (*)(pthread_t *, const pthread_attr_t *, thread_fn, void *);

REAL(usleep, usleep_fn)
REAL(clock_gettime, clock_gettime_fn)
REAL(nanosleep, nanosleep_fn)
REAL(pthread_create, pthread_create_fn)

}  // namespace

namespace devsim {
namespace detail {
namespace real {
int usleep(useconds_t us) { return real_usleep()(us); }

uint64_t monotonic_us() {
    timespec now = {};
    real_clock_gettime()(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

// The simulator's own pause is its own work on a host thread too, never a sleep of the
// host's that the trap hands to the scheduler: whether it comes at all depends on real
// time (a reader that has not opened the device yet), so the clock must not move by it.
void sleep_us(uint64_t us) {
    const scheduler::OwnWork own_work;
    timespec pause = {static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    while (real_nanosleep()(&pause, &pause) != 0 && errno == EINTR) {}
}
}  // namespace real
}  // namespace detail
}  // namespace devsim

extern "C" {

int usleep(useconds_t us) {
    if (devsim::detail::sleep_for(us) == 0) return 0;
    errno = EINTR;  // a handler ran: never restarted, whatever SA_RESTART says
    return -1;
}

// The keypad reader runs inside a trampoline that notes when it ends (its open failed).
struct ReaderStart {
    thread_fn start;
    void *arg;
};

static void *run_reader(void *start_record) {
    ReaderStart reader = *static_cast<ReaderStart *>(start_record);
    delete static_cast<ReaderStart *>(start_record);
    devsim::detail::on_reader_running();
    void *result = reader.start(reader.arg);
    devsim::detail::on_reader_end();
    return result;
}

// Every other thread of a host that the scheduler knows waits for its first turn.
struct ScheduledStart {
    thread_fn start;
    void *arg;
    void *record;
};

static void *run_scheduled(void *start_record) {
    ScheduledStart scheduled = *static_cast<ScheduledStart *>(start_record);
    delete static_cast<ScheduledStart *>(start_record);
    devsim::detail::scheduler::thread_starts(scheduled.record);
    return scheduled.start(scheduled.arg);
}

static int create_scheduled(pthread_t *thread, const pthread_attr_t *attr, thread_fn start,
                            void *arg) {
    void *record = devsim::detail::scheduler::thread_created();
    if (!record) return real_pthread_create()(thread, attr, start, arg);
    auto *scheduled = new ScheduledStart{start, arg, record};
    const int error = real_pthread_create()(thread, attr, run_scheduled, scheduled);
    if (error != 0) {
        devsim::detail::scheduler::thread_not_created(record);
        delete scheduled;
    }
    return error;
}

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, thread_fn start,
                   void *arg) __THROWNL {
    // Not a static: its guard would run inside a sanitizer's start-up.
    void *reader = dlsym(RTLD_DEFAULT, "kpad_thread");
    if (!reader || reinterpret_cast<void *>(start) != reader)
        return create_scheduled(thread, attr, start, arg);
    if (!devsim::detail::on_reader_start()) return EAGAIN;
    return real_pthread_create()(thread, attr, run_reader, new ReaderStart{start, arg});
}

}  // extern "C"
