// The virtual clock: every sleep of the host moves it, delivering the key events due on
// the way; the keypad reader's sleeps are real and brief. Real time for an interactive
// run, steps for a stepped one, and a ceiling that stops a loop that cannot end.
#include <cstdio>
#include <cstdlib>

#include <algorithm>

#include "sim/devices/device_state.h"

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

void advance_clock(uint64_t us) {
    std::lock_guard<std::mutex> turn(g_clock_turn);
    bool reader_pending;
    uint64_t end, ceiling;
    ClockGate gate;
    {
        Lock lock(state().mutex);
        ClockState &clock = state().clock;
        clock.sleeps.push_back(us);
        ++clock.moves;
        reader_pending = reader_settling(state());
    }
    if (reader_pending) wait_for_new_reader();
    {
        Lock lock(state().mutex);
        const ClockState &clock = state().clock;
        end = clock.now_us + us;
        gate = clock.gate;
        ceiling = clock.ceiling_us;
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

}  // namespace

void sleep_for(uint64_t us) {
    if (!virtual_time()) {
        real::sleep_us(us);
        return;
    }
    if (!on_reader_thread()) {
        advance_clock(us);
        return;
    }
    {
        Lock lock(state().mutex);
        state().clock.reader_sleeps.push_back(us);
    }
    real::sleep_us(std::min<uint64_t>(us, kLongestRealSleepUs));
}

bool virtual_time() {
    Lock lock(state().mutex);
    return !state().clock.real_time;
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

void set_limit_listener(LimitListener listener) {
    Lock lock(state().mutex);
    state().clock.limit_listener = listener;
}

}  // namespace devsim
