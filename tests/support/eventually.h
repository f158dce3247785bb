// What happens on another thread or in another process: wait for it (in real time, with
// a limit) rather than for a guessed while.
#pragma once

#include <chrono>
#include <thread>

template <typename Done>
bool eventually(Done done, std::chrono::milliseconds patience = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
