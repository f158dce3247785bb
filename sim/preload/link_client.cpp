#include "sim/preload/link_client.h"

#include <errno.h>
#include <signal.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "sim/devices/devices.h"
#include "sim/devices/devsim.h"
#include "sim/devices/hooks.h"
#include "sim/devices/scheduler.h"
#include "sim/preload/link.h"
#include "sim/devices/state.h"

namespace devsim {
namespace link_client {
namespace {

namespace real = detail::real;

// High, out of the way of the numbers that a host opens and of its dup2 onto 0 to 2.
constexpr int kFloor = 500;

char g_name[sizeof(sockaddr_un::sun_path)];
bool g_interactive = false;
bool g_stepped = false;

struct Link {
    std::mutex sending;  // one record and its acknowledgement at a time
    std::mutex mutex;
    std::condition_variable changed;
    unsigned acks = 0;
    std::deque<uint16_t> keys;
    std::deque<std::string> faults;  // SetFault records not applied yet
    std::atomic<int> fd{-1};
    ino_t inode = 0;
    unsigned generation = 0;   // one more at every new connection
    bool greeted = false;      // the key script has been taken (from the first connection)
    uint64_t clock_limit = 0;  // stepped: as far as the clock may run
    uint64_t idle_sent_at = UINT64_MAX;  // stepped: the Idle sent since the last Advance
};
// Never destroyed: its threads still wait when the host exits. A child after fork gets a
// new one: the parent's locks may have been held by a thread that the child does not have.
Link *g_link = nullptr;

[[noreturn]] void front_end_gone() { _exit(0); }

// The front end is there, but this process cannot reach it (no descriptor is left): the
// run must not look like a success.
[[noreturn]] void link_impossible() {
    fprintf(stderr, "tavlo-sim: the simulator cannot make its link to the front end: %s\n",
            strerror(errno));
    _exit(70);
}

bool still_ours(int fd, ino_t inode) {
    struct stat status;
    return fd >= 0 && fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode) && status.st_ino == inode;
}

// A connected socket; -1 when the front end is gone, -2 when no socket can be made.
int connect_to_front_end() {
    sockaddr_un address;
    const socklen_t length = link::path_address(g_name, &address);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -2;
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), length) == 0) {
        const int high = fcntl(fd, F_DUPFD_CLOEXEC, kFloor);
        if (high < 0) return fd;
        real::close(fd);
        return high;
    }
    const int error = errno;
    real::close(fd);
    errno = error;
    return error == ECONNREFUSED || error == ENOENT ? -1 : -2;
}

template <typename Done>
void wait_briefly(Done done, uint64_t limit_us) {
    const uint64_t deadline = real::monotonic_us() + limit_us;
    while (!done() && real::monotonic_us() < deadline) real::sleep_us(1000);
}

// The keypad reader's sleeps are real, not the clock's: the clock waits until the reader
// has seen the keypad go (its first pause after the loss, which it logs first) or come
// back (its open), so that both happen at the step's virtual time on every run.
void plug_keypad(bool in) {
    constexpr uint64_t kReaderNoticesUs = 1000000;
    const size_t pauses = devsim::other_sleeps_us().size();
    if (in)
        devsim::replug_keypad();
    else
        devsim::unplug_keypad();
    wait_briefly(
        [&] {
            return !devsim::keypad_reader_alive() ||
                   (in ? devsim::keypad_opened() : devsim::other_sleeps_us().size() > pauses);
        },
        kReaderNoticesUs);
}

// A scenario's fault, on the thread that moves the clock (or that connects), never on the
// link's reader: the simulator's lock may be held by a thread that waits for that reader.
void apply_fault(const std::string &record) {
    link::SetFault header;
    memcpy(&header, record.data(), sizeof header);
    const bool on = header.on;
    switch (header.fault) {
    case link::HostFault::KeypadUnplugged:
        plug_keypad(!on);
        break;
    case link::HostFault::ShellMissing:
        devsim::set_fault(Fault::ShellMissing, on);
        break;
    case link::HostFault::RefreshFails:
        devsim::set_fault(Fault::RefreshOpen, on);
        break;
    case link::HostFault::FramebufferShortWrite:
        devsim::set_fault(Fault::FbWriteShort, on);
        break;
    case link::HostFault::MiscFails:
        devsim::set_fault(Fault::MiscIoctl, on);
        break;
    case link::HostFault::VersionMissing:
        devsim::set_fault(Fault::VersionMissing, on);
        break;
    case link::HostFault::HardwareVersion:
        devsim::set_hwver_output(on ? record.substr(sizeof header) : device::kDefaultVersion);
        break;
    case link::HostFault::Count:
        break;
    }
}

bool is_fault(const char *buffer, ssize_t n) {
    return n >= static_cast<ssize_t>(sizeof(link::SetFault)) && buffer[0] == link::kSetFault;
}

// Reads the greeting: the key script and the faults that stand, then Ready. False when
// the front end went away.
template <typename OnPress>
bool take_greeting(int fd, OnPress on_press) {
    for (;;) {
        char buffer[link::kMaxMessage];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (n == 0 && link::peer_gone(fd))) return false;
        if (n > 0 && buffer[0] == link::kReady) return true;
        if (n == static_cast<ssize_t>(sizeof(link::Press)) && buffer[0] == link::kPress) {
            link::Press press;
            memcpy(&press, buffer, sizeof press);
            on_press(press);
        } else if (is_fault(buffer, n)) {
            apply_fault(std::string(buffer, static_cast<size_t>(n)));
        }
    }
}

// Interactive keys go to the keypad one at a time, once it is open: the next waits until
// the host's poll has taken this one (or a second has passed), so that keys typed fast
// are not lost to the reader's "last key wins".
void deliver_keys(Link *link) {
    for (;;) {
        uint16_t code;
        {
            std::unique_lock<std::mutex> lock(link->mutex);
            link->changed.wait(lock, [&] { return !link->keys.empty(); });
            code = link->keys.front();
            link->keys.pop_front();
        }
        while (!devsim::keypad_opened()) real::sleep_us(10000);
        if (!devsim::write_key_event(code, 1) || !devsim::write_key_event(code, 0)) continue;
        // The reader reads the key-up only after it has stored the key, so once both are
        // read the key is the host's to poll; a fast poll may have taken it already.
        wait_briefly([&] { return devsim::keypad_drained() && device::last_key() != code; },
                     2000000);
    }
}

void read_link(Link *link, unsigned generation, ino_t inode) {
    char buffer[link::kMaxMessage];
    for (;;) {
        const int fd = link->fd.load();
        {
            std::lock_guard<std::mutex> lock(link->mutex);
            // A newer connection reads for itself.
            if (link->generation != generation || !still_ours(fd, inode)) return;
        }
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EBADF || errno == ENOTSOCK)) return;  // the next send remakes it
        if (n < 0 || (n == 0 && link::peer_gone(fd))) front_end_gone();
        std::lock_guard<std::mutex> lock(link->mutex);
        if (n > 0 && buffer[0] == link::kAck) {
            ++link->acks;
        } else if (n >= static_cast<ssize_t>(sizeof(link::Key)) && buffer[0] == link::kKey) {
            link::Key key;
            memcpy(&key, buffer, sizeof key);
            link->keys.push_back(key.code);
        } else if (n == static_cast<ssize_t>(sizeof(link::Advance)) &&
                   buffer[0] == link::kAdvance) {
            link::Advance advance;
            memcpy(&advance, buffer, sizeof advance);
            link->clock_limit = advance.until_us;
            // Each Advance has its Idle, also one that holds the clock where it stands.
            link->idle_sent_at = UINT64_MAX;
        } else if (is_fault(buffer, n)) {
            link->faults.emplace_back(buffer, static_cast<size_t>(n));
        }
        link->changed.notify_all();
    }
}

// The descriptor of a working link, made when there is none. Called with `sending` held.
int connected(Link *link) {
    {
        std::lock_guard<std::mutex> lock(link->mutex);
        if (still_ours(link->fd.load(), link->inode)) return link->fd.load();
    }
    const int fd = connect_to_front_end();
    if (fd == -1) front_end_gone();
    if (fd < 0) link_impossible();
    const bool first = !link->greeted;
    if (!take_greeting(fd, [&](const link::Press &press) {
            if (first) devsim::press_after_keypad_open(press.offset_us, press.code);
        }))
        front_end_gone();
    struct stat status;
    fstat(fd, &status);
    unsigned generation;
    {
        std::lock_guard<std::mutex> lock(link->mutex);
        link->fd.store(fd);
        link->inode = status.st_ino;
        link->greeted = true;
        generation = ++link->generation;
    }
    detail::guard_descriptor(&link->fd);
    // The simulator's threads block every signal: the host's signals are the host's threads'.
    sigset_t every, own;
    sigfillset(&every);
    pthread_sigmask(SIG_SETMASK, &every, &own);
    std::thread(read_link, link, generation, status.st_ino).detach();
    if (first && g_interactive) std::thread(deliver_keys, link).detach();
    pthread_sigmask(SIG_SETMASK, &own, nullptr);
    return fd;
}

// Sends one record, connecting first when needed. Called with `sending` held.
void send_record(Link *link, const void *record, size_t size) {
    for (;;) {
        const int fd = connected(link);
        if (send(fd, record, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size)) return;
        if (errno == EINTR) continue;
        if (errno != EBADF && errno != ENOTSOCK) front_end_gone();
        std::lock_guard<std::mutex> lock(link->mutex);
        link->inode = 0;  // lost under the simulator's feet: made again
    }
}

void after_fork_in_child() {
    Link *parent = g_link;
    g_link = new Link;
    // The child's clock is the parent's copy: it may run as far as the parent's.
    g_link->clock_limit = parent->clock_limit;
    detail::unguard_descriptor(&parent->fd);
    // The parent's connection is the parent's: the child makes its own when it needs one.
    const int inherited = parent->fd.load();
    if (inherited >= 0) real::close(inherited);
}

}  // namespace

void configure(const char *name, bool interactive, bool stepped) {
    snprintf(g_name, sizeof g_name, "%s", name);
    g_interactive = interactive;
    g_stepped = stepped;
    g_link = new Link;
    pthread_atfork(nullptr, nullptr, after_fork_in_child);
}

void send_and_wait(const void *record, size_t size) {
    // The front end's answer comes in real time: the thread is not the host's waiter.
    const detail::scheduler::OwnWork own_work;
    Link *link = g_link;
    std::lock_guard<std::mutex> turn(link->sending);
    unsigned expected;
    {
        std::lock_guard<std::mutex> lock(link->mutex);
        expected = link->acks + 1;
    }
    send_record(link, record, size);
    std::unique_lock<std::mutex> lock(link->mutex);
    link->changed.wait(lock, [&] { return link->acks >= expected; });
}

uint64_t stepped_clock(uint64_t now_us, uint64_t wanted_us) {
    link::Idle idle;
    idle.at_us = now_us;
    devsim::keypad_open_time(&idle.keypad_open_us);
    Link *link = g_link;
    for (;;) {
        std::deque<std::string> faults;
        {
            std::lock_guard<std::mutex> lock(link->mutex);
            faults.swap(link->faults);
        }
        // Before the clock moves on: the step after the fault sees it in force.
        for (const std::string &fault : faults) apply_fault(fault);
        std::deque<uint16_t> keys;
        {
            std::unique_lock<std::mutex> lock(link->mutex);
            if (!link->faults.empty()) continue;
            keys.swap(link->keys);
            if (keys.empty() && link->clock_limit > now_us)
                return std::min(wanted_us, link->clock_limit);
            if (keys.empty() && link->idle_sent_at == now_us) {
                link->changed.wait(lock);
                continue;
            }
            if (keys.empty()) link->idle_sent_at = now_us;
        }
        // Pressed here, on the thread that moves the clock, never by the link's reader:
        // that one must stay free to take the acknowledgements that another thread of
        // the process may wait for with the simulator's lock held.
        for (uint16_t code : keys) devsim::press_at(now_us, code);
        if (!keys.empty()) continue;
        std::lock_guard<std::mutex> turn(link->sending);
        send_record(link, &idle, sizeof idle);
    }
}

void report_and_wait(const void *record, size_t size) {
    const detail::scheduler::OwnWork own_work;  // the answer comes in real time
    const int fd = connect_to_front_end();
    if (fd < 0) return;
    if (take_greeting(fd, [](const link::Press &) {}) &&
        send(fd, record, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size)) {
        for (char reply = 0; reply != link::kAck;) {
            const ssize_t n = recv(fd, &reply, 1, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || (n == 0 && link::peer_gone(fd))) break;
        }
    }
    real::close(fd);
}

}  // namespace link_client
}  // namespace devsim
