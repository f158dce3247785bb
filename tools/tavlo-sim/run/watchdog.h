// The real-time watchdog of a run on the virtual clock (a scripted run, a scenario): a
// run whose clock has not moved for the watchdog's time (--watchdog SECONDS) is ended,
// with what each thread of each of its processes was doing, so that every run ends,
// whatever a host does (it computes for ever, waits beneath the simulator, or stops the
// sandbox's first process). The clock is the one tavlo-sim knows of: the times of the
// records that the processes send. A person's run (the terminal, the web view) runs in
// real time and has none.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace tavlosim {

// Long enough for a slow start under qemu-arm or a sanitizer, short enough for CI.
constexpr double kDefaultWatchdogSeconds = 10;

// --watchdog SECONDS; 0 turns the watchdog off. False with an error text for anything
// but a number of seconds from 0 to a day.
bool set_watchdog(const std::string &seconds, std::string *error);

class Watchdog {
public:
    // From now, as if the clock had just moved.
    void restart();
    // A time that a process's clock has reached.
    void clock_seen(uint64_t at_us);
    bool expired() const;
    // How long a wait may last before the watchdog is due; -1 without one.
    int due_in_ms() const;

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point moved_ = Clock::now();
    uint64_t latest_us_ = 0;
};

// "the virtual clock has not moved for 10 s of real time (--watchdog): the
// run is ended", and a line for each thread of each process of the run (those below
// `first`, the run's first process): its number and name, its state and the kernel
// function it waits in, from /proc.
std::string watchdog_report(pid_t first);

}  // namespace tavlosim
