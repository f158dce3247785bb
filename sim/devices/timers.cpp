// The host's timers on the virtual clock (timers.h). A timer descriptor is an eventfd:
// the count that the scheduler writes at each expiry is what a read of a timer
// descriptor gives, the expirations since the last read, and the read sets it to 0.
#include "sim/devices/timers.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <iterator>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

#include "sim/devices/device_state.h"
#include "sim/devices/scheduler.h"

namespace devsim {
namespace detail {
namespace timers {
namespace {

struct Timers {
    std::mutex mutex;
    std::map<int, Setting> descriptors;
    Setting alarm = {0, 0};
    std::map<int, PosixTimer> posix;
};

// As many as a process may have here; the kernel's limit is the signals' queue.
constexpr int kMostPosixTimers = 256;

Timers &timers() {
    static Timers *t = new Timers;  // never destroyed: a thread may read one at exit
    return *t;
}

std::atomic<bool> g_any{false};

bool readable(int fd) {
    pollfd ready = {fd, POLLIN, 0};
    return poll(&ready, 1, 0) > 0;
}

bool readable_probe(void *fd) { return readable(*static_cast<int *>(fd)); }

// How many expiries of a setting fall due by now_us; the setting moves past them.
uint64_t expiries(Setting *setting, uint64_t now_us) {
    if (setting->value_us == 0 || setting->value_us > now_us) return 0;
    if (setting->interval_us == 0) {
        setting->value_us = 0;
        return 1;
    }
    const uint64_t count = 1 + (now_us - setting->value_us) / setting->interval_us;
    setting->value_us += count * setting->interval_us;
    return count;
}

// An armed timer shows at least 1 us left, as the kernel's does until it fires.
Setting relative(Setting setting) {
    const uint64_t now = devsim::now_us();
    if (setting.value_us != 0)
        setting.value_us = setting.value_us > now ? setting.value_us - now : 1;
    return setting;
}

// A new setting starts a new count, as the kernel's does.
void drain(int fd) {
    uint64_t count;
    while (readable(fd) && real::read(fd, &count, sizeof count) == sizeof count) {}
}

void write_expiries(int fd, Setting *setting, uint64_t now_us) {
    const uint64_t count = expiries(setting, now_us);
    if (count > 0 && real::write(fd, &count, sizeof count) != sizeof count)
        refuse("timer descriptor write", strerror(errno));
}

}  // namespace

int create(int flags) {
    const int fd = eventfd(0, flags & (EFD_NONBLOCK | EFD_CLOEXEC));
    if (fd < 0) return -1;
    std::lock_guard<std::mutex> lock(timers().mutex);
    timers().descriptors[fd] = {0, 0};
    g_any.store(true);
    return fd;
}

bool is_timer(int fd) {
    if (!g_any.load()) return false;
    std::lock_guard<std::mutex> lock(timers().mutex);
    return timers().descriptors.count(fd) != 0;
}

// The drain is under the lock, so that no expiry of the old setting that the scheduler
// writes meanwhile is counted by the new one.
void set(int fd, Setting setting, Setting *old) {
    std::lock_guard<std::mutex> lock(timers().mutex);
    drain(fd);
    Setting &kept = timers().descriptors[fd];
    if (old) *old = relative(kept);
    kept = setting;
    write_expiries(fd, &kept, devsim::now_us());  // one set in the past fires at once
}

Setting get(int fd) {
    std::lock_guard<std::mutex> lock(timers().mutex);
    return relative(timers().descriptors[fd]);
}

void closed(int fd) {
    if (fd >= 0) closed_range(static_cast<unsigned>(fd), static_cast<unsigned>(fd));
}

void closed_range(unsigned first, unsigned last) {
    if (!g_any.load()) return;
    std::lock_guard<std::mutex> lock(timers().mutex);
    auto &descriptors = timers().descriptors;
    for (auto timer = descriptors.begin(); timer != descriptors.end();) {
        const unsigned number = static_cast<unsigned>(timer->first);
        timer = number >= first && number <= last ? descriptors.erase(timer) : std::next(timer);
    }
}

bool read_timer(int fd, void *data, size_t count, ssize_t *result) {
    if (!is_timer(fd)) return false;
    const int flags = fcntl(fd, F_GETFL);
    const bool blocking = flags >= 0 && (flags & O_NONBLOCK) == 0;
    while (blocking && count >= sizeof(uint64_t) && scheduler::takes_waits() && !readable(fd)) {
        scheduler::Wait wait;
        int waited_fd = fd;
        wait.ready = readable_probe;
        wait.ready_arg = &waited_fd;
        if (scheduler::wait(wait) == scheduler::Woken::Interrupted) {
            errno = EINTR;
            *result = -1;
            return true;
        }
    }
    *result = real::read(fd, data, count);
    return true;
}

void set_alarm(Setting setting, Setting *old) {
    std::lock_guard<std::mutex> lock(timers().mutex);
    if (old) *old = relative(timers().alarm);
    timers().alarm = setting;
    g_any.store(true);
}

Setting get_alarm() {
    std::lock_guard<std::mutex> lock(timers().mutex);
    return relative(timers().alarm);
}

int create_posix(const PosixTimer &timer) {
    std::lock_guard<std::mutex> lock(timers().mutex);
    for (int id = 0; id < kMostPosixTimers; ++id)
        if (timers().posix.count(id) == 0) {
            timers().posix[id] = timer;
            g_any.store(true);
            return id;
        }
    return -1;
}

bool set_posix(int id, Setting setting, Setting *old) {
    std::lock_guard<std::mutex> lock(timers().mutex);
    auto timer = timers().posix.find(id);
    if (timer == timers().posix.end()) return false;
    if (old) *old = relative(timer->second.setting);
    timer->second.setting = setting;
    return true;
}

bool get_posix(int id, Setting *setting, int *overrun) {
    std::lock_guard<std::mutex> lock(timers().mutex);
    auto timer = timers().posix.find(id);
    if (timer == timers().posix.end()) return false;
    if (setting) *setting = relative(timer->second.setting);
    if (overrun) *overrun = timer->second.overrun;
    return true;
}

void name_posix(int id, sigval value) {
    std::lock_guard<std::mutex> lock(timers().mutex);
    auto timer = timers().posix.find(id);
    if (timer != timers().posix.end()) timer->second.value = value;
}

bool delete_posix(int id) {
    std::lock_guard<std::mutex> lock(timers().mutex);
    return timers().posix.erase(id) == 1;
}

uint64_t next_due_us() {
    if (!g_any.load()) return UINT64_MAX;
    std::lock_guard<std::mutex> lock(timers().mutex);
    uint64_t next = timers().alarm.value_us ? timers().alarm.value_us : UINT64_MAX;
    for (const auto &timer : timers().descriptors)
        if (timer.second.value_us != 0) next = std::min(next, timer.second.value_us);
    for (const auto &timer : timers().posix)
        if (timer.second.setting.value_us != 0)
            next = std::min(next, timer.second.setting.value_us);
    return next;
}

unsigned fire_due(uint64_t now_us, std::vector<Notice> *notices) {
    if (!g_any.load()) return 0;
    std::lock_guard<std::mutex> lock(timers().mutex);
    for (auto &timer : timers().descriptors) write_expiries(timer.first, &timer.second, now_us);
    for (auto &timer : timers().posix) {
        const uint64_t count = expiries(&timer.second.setting, now_us);
        if (count == 0) continue;
        timer.second.overrun = static_cast<int>(std::min<uint64_t>(count - 1, INT32_MAX));
        if (timer.second.notify != SIGEV_NONE) notices->push_back({timer.first, timer.second});
    }
    // Signals of one kind do not queue: one SIGALRM however many periods passed.
    return expiries(&timers().alarm, now_us) > 0 ? 1 : 0;
}

}  // namespace timers
}  // namespace detail
}  // namespace devsim
