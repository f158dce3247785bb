// The virtual clock: every sleep of the host moves it, delivering the key events due on
// the way, and a timer of the host cuts it short; the keypad reader's sleeps are real and
// brief. Real time for an interactive run, steps for a stepped one, and a ceiling that
// stops a loop that cannot end. Under tavlo-sim the scheduler (scheduler.h) decides when
// the clock moves; the tests keep the simpler rule of sleeps that take turns.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include <algorithm>

#include "sim/devices/device_state.h"
#include "sim/devices/scheduler.h"

namespace devsim {
namespace detail {
namespace {

constexpr uint64_t kLongestRealSleepUs = 2000;

// Sleeps of several threads take their turns: each moves the clock by its own length.
std::mutex g_clock_turn;

[[noreturn]] void stop_at_ceiling(State &s) {
    if (s.clock.limit_listener)
        s.clock.limit_listener(s.clock.ceiling_us, s.keypad.open, keys_left(s));
    fprintf(stderr, "devsim: the virtual clock passed %llu us: a loop that cannot end?\n",
            static_cast<unsigned long long>(s.clock.ceiling_us));
    abort();
}

// The first poll sleeps to let the new reader open the device: wait for that open, or,
// when it fails, for the reader to have reported it and ended.
void wait_for_new_reader() {
    wait_real_time(
        [] {
            Lock lock(state().mutex);
            return !reader_settling(state());
        },
        "the keypad reader never opened the device; readers started", 1);
}

// The host timer's next signal, when it falls due by end_us; taken off the timer.
bool next_signal(uint64_t end_us, uint64_t *at_us, int *signal_number) {
    Lock lock(state().mutex);
    ClockState &clock = state().clock;
    if (clock.signal_period_us == 0 || clock.next_signal_us > end_us) return false;
    *at_us = clock.next_signal_us;
    *signal_number = clock.signal_number;
    clock.next_signal_us += clock.signal_period_us;
    return true;
}

}  // namespace

void advance_clock_to(uint64_t end) {
    ClockGate gate;
    uint64_t ceiling;
    {
        Lock lock(state().mutex);
        gate = state().clock.gate;
        ceiling = state().clock.ceiling_us;
    }
    for (uint64_t reached = 0; reached < end;) {
        uint64_t now;
        {
            Lock lock(state().mutex);
            now = state().clock.now_us;
        }
        reached = gate && now < end ? std::min(end, gate(now, end)) : end;
        Event event;
        while (next_event(std::min(reached, ceiling), &event)) deliver(event);
        Lock lock(state().mutex);
        if (reached > ceiling) stop_at_ceiling(state());
        state().clock.now_us = std::max(state().clock.now_us, reached);
    }
}

namespace {

// Where a sleep stopped: at its end, or at a signal of the host timer.
struct Stop {
    uint64_t left_us;
    int signal_number;  // 0: none fell due
};

// A sleep is recorded; the first one after a reader was started lets it open the device.
void note_sleep(uint64_t us) {
    bool reader_pending;
    {
        Lock lock(state().mutex);
        ClockState &clock = state().clock;
        clock.sleeps.push_back(us);
        ++clock.moves;
        reader_pending = reader_settling(state());
    }
    if (reader_pending) wait_for_new_reader();
}

Stop advance_clock(uint64_t us, bool new_sleep) {
    std::lock_guard<std::mutex> turn(g_clock_turn);
    if (new_sleep) note_sleep(us);
    uint64_t start;
    {
        Lock lock(state().mutex);
        start = state().clock.now_us;
    }
    uint64_t end = start + us;
    Stop stop = {0, 0};
    uint64_t signal_at;
    if (next_signal(end, &signal_at, &stop.signal_number)) {
        signal_at = std::max(signal_at, start);
        stop.left_us = end - signal_at;
        end = signal_at;
    }
    advance_clock_to(end);
    return stop;
}

// As the kernel delivers a signal to a thread: not at all while the thread blocks it or
// the process ignores it. True when a handler took it, which ends a sleep.
bool raise_on_this_thread(int signal_number) {
    struct sigaction action = {};
    sigset_t blocked;
    sigaction(signal_number, nullptr, &action);
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    if (sigismember(&blocked, signal_number) || action.sa_handler == SIG_IGN) return false;
    pthread_kill(pthread_self(), signal_number);
    return action.sa_handler != SIG_DFL;
}

// Outside the clock's turn, so that a handler may sleep too. A sleep that a handler ends
// leaves the rest of its time; a signal that nobody takes lets it go on.
uint64_t sleep_virtually(uint64_t us) {
    for (bool new_sleep = true;; new_sleep = false) {
        const Stop stop = advance_clock(us, new_sleep);
        if (stop.signal_number == 0) return 0;
        if (raise_on_this_thread(stop.signal_number) || stop.left_us == 0) return stop.left_us;
        us = stop.left_us;
    }
}

// A sleep among the scheduled threads: it waits for its deadline like any timed wait;
// the scheduler raises the host's alarm on it.
uint64_t sleep_scheduled(uint64_t us) {
    note_sleep(us);
    scheduler::Wait wait;
    wait.deadline_us = now_us() + us;
    if (scheduler::wait(wait) != scheduler::Woken::Interrupted) return 0;
    const uint64_t now = now_us();
    return wait.deadline_us > now ? wait.deadline_us - now : 0;
}

}  // namespace

uint64_t sleep_for(uint64_t us) {
    if (!virtual_time()) {
        real::sleep_us(us);
        return 0;
    }
    if (scheduler::takes_waits()) return sleep_scheduled(us);
    if (!on_reader_thread()) return sleep_virtually(us);
    {
        Lock lock(state().mutex);
        state().clock.reader_sleeps.push_back(us);
    }
    real::sleep_us(std::min<uint64_t>(us, kLongestRealSleepUs));
    return 0;
}

bool virtual_time() {
    Lock lock(state().mutex);
    return !state().clock.real_time;
}

void count_timed_wait() {
    Lock lock(state().mutex);
    ++state().clock.moves;
}

uint64_t clock_moves() {
    Lock lock(state().mutex);
    return state().clock.moves;
}

}  // namespace detail

using detail::Lock;
using detail::state;

uint64_t now_us() {
    Lock lock(state().mutex);
    return state().clock.now_us;
}

void set_clock_ceiling_us(uint64_t us) {
    Lock lock(state().mutex);
    state().clock.ceiling_us = us;
}

std::vector<uint64_t> main_sleeps_us() {
    Lock lock(state().mutex);
    return state().clock.sleeps;
}

std::vector<uint64_t> other_sleeps_us() {
    Lock lock(state().mutex);
    return state().clock.reader_sleeps;
}

void set_real_time(bool on) {
    Lock lock(state().mutex);
    state().clock.real_time = on;
}

void set_clock_gate(ClockGate gate) {
    Lock lock(state().mutex);
    state().clock.gate = gate;
}

void signal_every(uint64_t period_us, int signal_number) {
    Lock lock(state().mutex);
    detail::ClockState &clock = state().clock;
    clock.signal_period_us = period_us;
    clock.signal_number = signal_number;
    clock.next_signal_us = clock.now_us + period_us;
}

void set_limit_listener(LimitListener listener) {
    Lock lock(state().mutex);
    state().clock.limit_listener = listener;
}

}  // namespace devsim
