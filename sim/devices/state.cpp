// The simulated devices' one record, its lock and the faults that a test sets.
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>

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

bool close_on_exec(int fd) {
    int flags = fcntl(fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC);
}

int placeholder_descriptor(int flags) {
    return real::open("/dev/null", O_RDWR | (flags & O_CLOEXEC), 0);
}

}  // namespace detail

using detail::Lock;
using detail::state;

void set_fault(Fault f, bool on) {
    Lock lock(state().mutex);
    state().faults[static_cast<int>(f)] = on;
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
