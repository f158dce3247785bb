// The simulated devices' one record, its lock and the faults that a test sets.
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "sim/devices/device_state.h"

namespace devsim {
namespace detail {

State &state() {
    static State *s = new State;  // never destroyed: the reader thread may outlive main
    return *s;
}

bool fault(Fault f) { return state().faults[static_cast<int>(f)]; }

void refuse(const char *what, const char *detail) {
    fprintf(stderr, "devsim: %s: %s\n", what, detail ? detail : "(null)");
    abort();
}

void say_as_the_board(const char *line) {
    // The host's own stdio buffers stay as they are: the command is another process.
    const ssize_t written = real::write(STDERR_FILENO, line, strlen(line));
    (void)written;
}

bool close_on_exec(int fd) {
    int flags = fcntl(fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC);
}

int placeholder_descriptor(int flags) {
    return real::open("/dev/null", O_RDWR | (flags & O_CLOEXEC), 0);
}

namespace {

// fork copies the record as it stands: no other thread may be changing it meanwhile. The
// child's copy of the lock is held by a thread that the child does not have, so it gets a
// new one. Registered before main, so that these run before the library's own handlers,
// which close the child's copy of the keypad through the simulator.
void before_fork() { state().mutex.lock(); }
void after_fork_in_parent() { state().mutex.unlock(); }
void after_fork_in_child() {
    new (&state().mutex) std::recursive_mutex;
    keypad_after_fork_in_child(state());
}

__attribute__((constructor)) void watch_forks() {
    pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
}

}  // namespace
}  // namespace detail

using detail::Lock;
using detail::state;

void set_fault(Fault f, bool on) {
    Lock lock(state().mutex);
    // fstat reads one of them without the lock
    __atomic_store_n(&state().faults[static_cast<int>(f)], on, __ATOMIC_RELAXED);
}

void forget_records() {
    Lock lock(state().mutex);
    detail::State &s = state();
    s.files.open_flags.clear();
    s.fb.open_flags.clear();
    s.fb.writes.clear();
    s.fb.calls.clear();
    s.refresh.records.clear();
    s.misc.calls.clear();
    s.commands.log.clear();
    s.clock.sleeps.clear();
    s.clock.reader_sleeps.clear();
}

}  // namespace devsim
