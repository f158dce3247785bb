// The keypad, /dev/input/event0: a socket pair whose far end the simulator writes the
// kernel's records into; it can be unplugged under a blocked read. Also the life of the
// library's reader thread, which reads it.
#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "sim/devices/device_state.h"

namespace devsim {
namespace detail {
namespace {

// The keypad reader's thread: its sleeps are real (and brief), every other thread's move
// the virtual clock.
thread_local bool t_reader_thread = false;

bool keypad_gone(int fd) {
    Lock lock(state().mutex);
    return state().keypad.gone_fds.count(fd) != 0;
}

void drop_writer(KeypadState &keypad) {
    const int writer = keypad.writer_fd.exchange(-1);
    if (writer < 0) return;
    unguard_descriptor(&keypad.writer_fd);
    real::close(writer);
}

// The reader is in a read (or has left it, ended by a signal or not); errno is the read's.
void note_read(bool entering, bool interrupted) {
    const int read_error = errno;
    sigset_t blocked;
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    {
        Lock lock(state().mutex);
        KeypadState &keypad = state().keypad;
        keypad.in_read = entering;
        keypad.reads_interrupted += interrupted;
        keypad.read_seen = true;
        keypad.read_mask = blocked;
    }
    errno = read_error;
}

// The scripted presses that wait for the first open, due from now on.
void schedule_after_open(State &s) {
    for (auto &timed : s.keypad.after_open) {
        timed.second.at_us = s.clock.now_us + timed.first;
        s.keypad.events.emplace(timed.second.at_us, timed.second);
    }
    s.keypad.after_open.clear();
}

// The descriptors of the event nodes, also without the lock: fstat asks on every thread,
// the simulator's own included, which may ask while another thread holds the lock. Each
// slot holds a descriptor + 1 and, above kNodeShift, its node; 0 when free.
constexpr int kNodeShift = 24;
std::atomic<int> g_input_fds[8];

void input_descriptor_closed(int fd) {
    for (auto &slot : g_input_fds) {
        int held = slot.load();
        if ((held & ((1 << kNodeShift) - 1)) == fd + 1) slot.compare_exchange_strong(held, 0);
    }
}

}  // namespace

void input_descriptor_opened(int fd, int node) {
    for (auto &slot : g_input_fds) {
        int expected = 0;
        if (slot.compare_exchange_strong(expected, (fd + 1) | (node << kNodeShift))) return;
    }
}

int input_node_of_descriptor(int fd) {
    for (const auto &slot : g_input_fds) {
        const int held = slot.load();
        if (fd >= 0 && (held & ((1 << kNodeShift) - 1)) == fd + 1) return held >> kNodeShift;
    }
    return -1;
}

bool keypad_is_fifo() {
    return __atomic_load_n(&state().faults[static_cast<int>(Fault::KeypadFifo)], __ATOMIC_RELAXED);
}

namespace {

// A socket pair whose far end the simulator keeps: reads of the near end block.
int open_other_input(KeypadState &keypad, int flags) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | ((flags & O_CLOEXEC) ? SOCK_CLOEXEC : 0), 0, pair) !=
        0)
        refuse("socketpair", strerror(errno));
    const int writer = keypad.other_writer_fd.exchange(pair[1]);
    if (writer >= 0) {
        unguard_descriptor(&keypad.other_writer_fd);
        real::close(writer);
    }
    guard_descriptor(&keypad.other_writer_fd);
    return pair[0];
}

int open_keypad(State &s, int flags) {
    KeypadState &keypad = s.keypad;
    const int close_on_exec = flags & O_CLOEXEC;
    drop_writer(keypad);
    keypad.open = true;
    keypad.open_us = s.clock.now_us;
    if (keypad.opens++ == 0) schedule_after_open(s);
    if (fault(Fault::KeypadRead)) {  // every read of a directory fails with EISDIR
        keypad.reader_fd = real::open("/", O_RDONLY | O_DIRECTORY | close_on_exec, 0);
        return keypad.reader_fd;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | (close_on_exec ? SOCK_CLOEXEC : 0), 0, pair) != 0)
        refuse("socketpair", strerror(errno));
    keypad.reader_fd = pair[0];
    keypad.writer_fd = pair[1];
    guard_descriptor(&keypad.writer_fd);
    if (fault(Fault::KeypadClosed)) drop_writer(keypad);  // the other end is gone: reads give 0
    if (fault(Fault::KeypadReadsGone)) keypad.gone_fds.insert(pair[0]);
    return pair[0];
}

// As the input layer copies a name: as much of it and its NUL as the room takes, so that
// a name as long as the room or longer arrives without its NUL.
size_t copy_name(const std::string &name, unsigned long request, void *arg) {
    const size_t length = std::min<size_t>(_IOC_SIZE(request), name.size() + 1);
    memcpy(arg, name.c_str(), length);
    return length;
}

}  // namespace

int open_input_node(State &s, int node, int flags, Kind *kind) {
    KeypadState &keypad = s.keypad;
    if (fault(Fault::KeypadOpen)) return errno = ENOENT, -1;
    if (fault(Fault::KeypadReadOnly) && (flags & O_ACCMODE) != O_RDONLY) return errno = EACCES, -1;
    if (node == keypad.node && !keypad.unplugged) {
        *kind = Kind::Keypad;
        return open_keypad(s, flags);
    }
    if (node == keypad.other_node) {
        *kind = Kind::OtherInput;
        return open_other_input(keypad, flags);
    }
    return errno = ENOENT, -1;
}

// The input layer's requests for a device's name and id; a FIFO answers neither.
int input_ioctl(State &s, int fd, Kind kind, unsigned long request, void *arg) {
    (void)fd;
    const InputDevice device = kind == Kind::Keypad ? keypad_device() : s.keypad.other;
    if (keypad_is_fifo()) return errno = ENOTTY, -1;
    if ((request & ~(static_cast<unsigned long>(_IOC_SIZEMASK) << _IOC_SIZESHIFT)) ==
        EVIOCGNAME(0)) {
        return static_cast<int>(copy_name(device.name, request, arg));
    }
    if (request == EVIOCGID) {
        input_id id = {device.bustype, device.vendor, device.product, device.version};
        memcpy(arg, &id, sizeof id);
        return 0;
    }
    return errno = EINVAL, -1;
}

// The host closed the reader's descriptor (close, close_range, closefrom, dup2 onto it):
// the device is released, and a read still blocked on it ends.
void keypad_closed(State &s, int fd) {
    KeypadState &keypad = s.keypad;
    input_descriptor_closed(fd);
    keypad.gone_fds.erase(fd);
    if (fd != keypad.reader_fd) return;
    keypad.open = false;
    keypad.reader_fd = -1;
    drop_writer(keypad);
}

// A child of fork has the parent's records, but neither its reader nor its device: its
// copy of the kernel's end is closed, so that nothing it does reaches the parent's keypad,
// and its own reader opens a pair of its own.
void keypad_after_fork_in_child(State &s) {
    KeypadState &keypad = s.keypad;
    drop_writer(keypad);
    keypad.open = false;
    keypad.reader_fd = -1;
    keypad.in_read = false;
    keypad.opens = 0;
    keypad.readers_started = 0;
    keypad.readers_ended = 0;
    keypad.reader_running = false;
}

bool on_reader_thread() { return t_reader_thread; }

bool reader_settling(const State &s) {
    const KeypadState &keypad = s.keypad;
    return keypad.readers_started > 0 && keypad.opens == 0 && keypad.readers_ended == 0;
}

// A read of an unplugged keypad fails with ENODEV, also one that was blocked when the
// device went. A signal ends a blocked read with EINTR, as the kernel's does.
bool read_device(int fd, void *data, size_t count, ssize_t *result) {
    if (!descriptor_is(fd, Kind::Keypad)) return false;
    ssize_t n = 0;
    if (!keypad_gone(fd)) {
        note_read(true, false);
        n = real::read(fd, data, count);
        note_read(false, n < 0 && errno == EINTR);
    }
    const int read_error = errno;
    if (keypad_gone(fd)) return errno = ENODEV, *result = -1, true;
    errno = read_error;
    *result = n;
    return true;
}

bool on_reader_start() {
    Lock lock(state().mutex);
    if (fault(Fault::ReaderStart)) return false;
    ++state().keypad.readers_started;
    return true;
}

void on_reader_running() {
    t_reader_thread = true;
    Lock lock(state().mutex);
    state().keypad.reader_running = true;
    state().keypad.reader_thread = pthread_self();
}

void on_reader_end() {
    Lock lock(state().mutex);
    ++state().keypad.readers_ended;
}

}  // namespace detail

using detail::Lock;
using detail::state;

void unplug_keypad() {
    Lock lock(state().mutex);
    detail::KeypadState &keypad = state().keypad;
    keypad.unplugged = true;
    keypad.open = false;
    if (keypad.reader_fd >= 0) keypad.gone_fds.insert(keypad.reader_fd);
    detail::drop_writer(keypad);  // wakes a blocked read
    keypad.reader_fd = -1;
}

void replug_keypad(int node) {
    Lock lock(state().mutex);
    state().keypad.unplugged = false;
    state().keypad.node = node;
}

InputDevice keypad_device() { return {"matrix-keypad", BUS_HOST, 0x0001, 0x0001, 0x0100}; }

InputDevice usb_mouse() { return {"USB Optical Mouse", BUS_USB, 0x1234, 0x0001, 0x0111}; }

void plug_other_input(int node, const InputDevice &device) {
    Lock lock(state().mutex);
    state().keypad.other_node = node;
    state().keypad.other = device;
}

int reader_node() {
    Lock lock(state().mutex);
    const detail::KeypadState &keypad = state().keypad;
    return keypad.open ? keypad.node : -1;
}

int keypad_opens() {
    Lock lock(state().mutex);
    return state().keypad.opens;
}

bool keypad_close_on_exec() {
    Lock lock(state().mutex);
    const int fd = state().keypad.reader_fd;
    return fd >= 0 && (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

bool keypad_opened() {
    Lock lock(state().mutex);
    return state().keypad.open;
}

bool keypad_open_time(uint64_t *at_us) {
    Lock lock(state().mutex);
    const detail::KeypadState &keypad = state().keypad;
    if (keypad.open) *at_us = keypad.open_us;
    return keypad.open;
}

bool keypad_drained() {
    Lock lock(state().mutex);
    const detail::KeypadState &keypad = state().keypad;
    int queued = 0;
    return !keypad.open || keypad.reader_fd < 0 ||
           detail::real::ioctl(keypad.reader_fd, FIONREAD, &queued) != 0 || queued == 0;
}

int reader_threads_started() {
    Lock lock(state().mutex);
    return state().keypad.readers_started;
}

int keypad_descriptor() {
    Lock lock(state().mutex);
    return state().keypad.reader_fd;
}

bool reader_in_read() {
    Lock lock(state().mutex);
    return state().keypad.in_read;
}

bool reader_blocked_signals(sigset_t *blocked) {
    Lock lock(state().mutex);
    const detail::KeypadState &keypad = state().keypad;
    if (keypad.read_seen) *blocked = keypad.read_mask;
    return keypad.read_seen;
}

int keypad_reads_interrupted() {
    Lock lock(state().mutex);
    return state().keypad.reads_interrupted;
}

bool keypad_reader_alive() {
    Lock lock(state().mutex);
    const detail::KeypadState &keypad = state().keypad;
    return keypad.reader_running && keypad.readers_started > keypad.readers_ended;
}

bool reader_thread(pthread_t *thread) {
    Lock lock(state().mutex);
    const detail::KeypadState &keypad = state().keypad;
    if (keypad.reader_running) *thread = keypad.reader_thread;
    return keypad.reader_running;
}

}  // namespace devsim
