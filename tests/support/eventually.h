// What the keypad reader does happens on its own thread: wait for it (in real time, with
// a limit) rather than for a guessed while.
#pragma once

#include <chrono>
#include <thread>

// At least 5 s of real time. Counted in real pauses, since the clocks that the tests
// read follow the virtual clock.
template <typename Done>
bool eventually(Done done) {
    for (int pause = 0; !done(); ++pause) {
        if (pause == 5000) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
