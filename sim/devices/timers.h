// The host's timers on the virtual clock of a scripted run: its timer descriptors
// (timerfd), each an eventfd that the scheduler writes the expirations into when the
// clock passes them, so that a read or a poll sees what a timer descriptor gives; and
// the process's one real-time interval timer (alarm, setitimer), whose signal the
// scheduler raises. Times are on the virtual clock (now_us).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <signal.h>
#include <sys/types.h>

#include <vector>

namespace devsim {
namespace detail {
namespace timers {

struct Setting {
    uint64_t value_us;  // the next expiry, absolute; 0: disarmed
    uint64_t interval_us;
};

// A descriptor that stands in for a timer descriptor; -1 with errno.
int create(int flags);
bool is_timer(int fd);
// The new setting, giving the old one (value_us then relative, as the kernel gives it).
void set(int fd, Setting setting, Setting *old);
Setting get(int fd);  // value_us relative to now
// The descriptors are gone (close, close_range, closefrom, or dup2 onto the number): a
// file that gets the number next must not receive a timer's expirations.
void closed(int fd);
void closed_range(unsigned first, unsigned last);
// A read of a timer descriptor that blocks waits on the scheduler (the interposer of read).
bool read_timer(int fd, void *data, size_t count, ssize_t *result);

// The process's timer: SIGALRM at value_us (absolute; 0: off), then every interval_us.
void set_alarm(Setting setting, Setting *old);
Setting get_alarm();  // value_us relative to now

// The process's POSIX timers (timer_create), each numbered as the kernel numbers them.
struct PosixTimer {
    int notify;  // SIGEV_SIGNAL, SIGEV_NONE or SIGEV_THREAD_ID
    int signal_number;
    pid_t tid;  // SIGEV_THREAD_ID's thread
    sigval value;
    Setting setting = {0, 0};
    int overrun = 0;
};
// The number of a new timer, or -1 when the process has as many as it may.
int create_posix(const PosixTimer &timer);
// False for a number that is no timer.
bool set_posix(int id, Setting setting, Setting *old);
bool get_posix(int id, Setting *setting, int *overrun);
void name_posix(int id, sigval value);  // what its signals carry
bool delete_posix(int id);

// A POSIX timer's signal that fell due.
struct Notice {
    int timer_id;
    PosixTimer timer;
};

// The earliest expiry of any timer; UINT64_MAX when none is armed.
uint64_t next_due_us();
// Every expiry due by now_us: written into the descriptors, the POSIX timers' signals into
// notices (one a timer, its overrun counting the others); gives how many SIGALRMs fell due.
unsigned fire_due(uint64_t now_us, std::vector<Notice> *notices);

}  // namespace timers
}  // namespace detail
}  // namespace devsim
