// The keypad, /dev/input/event0: a socket pair whose far end the simulator writes the
// kernel's records into; it can be unplugged under a blocked read. Also the life of the
// library's reader thread, which reads it.
#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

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

// The scripted presses that wait for the first open, due from now on.
void schedule_after_open(State &s) {
    for (auto &timed : s.keypad.after_open) {
        timed.second.at_us = s.clock.now_us + timed.first;
        s.keypad.events.emplace(timed.second.at_us, timed.second);
    }
    s.keypad.after_open.clear();
}

}  // namespace

int open_keypad(State &s, int flags) {
    KeypadState &keypad = s.keypad;
    if (fault(Fault::KeypadOpen) || keypad.unplugged) {
        errno = ENOENT;
        return -1;
    }
    const int close_on_exec = flags & O_CLOEXEC;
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
    if (fault(Fault::KeypadClosed)) {  // the other end is gone: every read returns 0
        real::close(pair[1]);
        keypad.writer_fd = -1;
    }
    return pair[0];
}

void keypad_closed(State &s, int fd) { s.keypad.gone_fds.erase(fd); }

bool on_reader_thread() { return t_reader_thread; }

bool reader_settling(const State &s) {
    const KeypadState &keypad = s.keypad;
    return keypad.readers_started > 0 && keypad.opens == 0 && keypad.readers_ended == 0;
}

// A read of an unplugged keypad fails with ENODEV, also one that was blocked when the
// device went.
bool read_device(int fd, void *data, size_t count, ssize_t *result) {
    if (!descriptor_is(fd, Kind::Keypad)) return false;
    ssize_t n = 0;
    if (!keypad_gone(fd)) n = real::read(fd, data, count);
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
    if (keypad.writer_fd >= 0) detail::real::close(keypad.writer_fd);  // wakes a blocked read
    keypad.reader_fd = -1;
    keypad.writer_fd = -1;
}

void replug_keypad() {
    Lock lock(state().mutex);
    state().keypad.unplugged = false;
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
