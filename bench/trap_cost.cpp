// What the system call trap costs a host, per call: each call below many times, timed on
// the process's processor-time clock (which stays real under tavlo-sim). Run it directly
// and under tavlo-sim (bench/wait_cost.sh does both); the difference is the trap's.
#include <fcntl.h>
#include <linux/futex.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <functional>

namespace {

constexpr int kCalls = 100000;

double us_per_call(const std::function<void()> &call) {
    timespec start, end;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    for (int i = 0; i < kCalls; ++i) call();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
    return ((end.tv_sec - start.tv_sec) * 1e9 + (end.tv_nsec - start.tv_nsec)) / 1e3 / kCalls;
}

}  // namespace

int main() {
    static uint32_t word = 0;
    const int zero = open("/dev/zero", O_RDONLY);
    char byte;
    const struct {
        const char *name;
        std::function<void()> call;
    } calls[] = {
        {"getppid (never trapped)", [] { syscall(SYS_getppid); }},
        {"futex wake, no waiter",
         [] { syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, 1, 0, 0, 0); }},
        {"futex wait, word differs",
         [] { syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, 1, 0, 0, 0); }},
        {"read of /dev/zero",
         [&] {
             if (read(zero, &byte, 1) != 1) _exit(1);
         }},
        {"clock_gettime",
         [] {
             timespec now;
             clock_gettime(CLOCK_MONOTONIC, &now);
         }},
    };
    for (const auto &c : calls) printf("%-26s %8.3f us\n", c.name, us_per_call(c.call));
    return 0;
}
