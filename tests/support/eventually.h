// What happens on another thread or in another process: wait for it (in real time, with
// a limit) rather than for a guessed while.
#pragma once

#include <chrono>
#include <thread>

// At least `patience` of real time. Counted in real pauses, since the clocks that the
// tests of the library read follow the virtual clock.
template <typename Done>
bool eventually(Done done, std::chrono::milliseconds patience = std::chrono::seconds(5)) {
    for (long pause = 0; !done(); ++pause) {
        if (pause >= patience.count()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
