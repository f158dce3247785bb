// What the keypad reader does happens on its own thread: wait for it (in real time, with
// a limit) rather than for a guessed while.
#pragma once

#include <chrono>
#include <thread>

template <typename Done>
bool eventually(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
