// Key presses scripted against the passes of the modal loop, on the virtual clock.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "sim/devices/devsim.h"
#include "tavlo.h"

namespace keys {

constexpr uint64_t kPassUs = 50000;

// The code of a digit key: "1" to "9" are codes 1 to 9, "0" is 10.
constexpr uint16_t digit(int d) { return static_cast<uint16_t>(d == 0 ? int(TAVLO_KEY_0) : d); }

// The first poll of the process starts the reader and waits 500 ms; tests that count
// passes take it out of the way first.
inline void start_reader() { key_get_keypressed(); }

// A waiting call that begins now (with the reader started) sleeps 50 ms before each
// poll, so its pass n polls at now + n * 50 ms.
class Script {
public:
    Script() : start_us_(devsim::now_us()) {}

    uint64_t pass_time(int pass) const { return start_us_ + pass * kPassUs; }

    // Down halfway between two polls (and up 20 ms later): pass n takes it.
    void press_on_pass(int pass, uint16_t code) const {
        devsim::press_at(pass_time(pass) - kPassUs / 2, code);
    }

    // One key on each of the passes first, first + every, ...; gives the next free pass.
    int type_from_pass(int first, std::initializer_list<uint16_t> codes, int every = 1) const {
        int pass = first;
        for (uint16_t code : codes) {
            press_on_pass(pass, code);
            pass += every;
        }
        return pass;
    }

private:
    uint64_t start_us_;
};

// Types "secret" by multi-tap in the "abc" mode, from the given pass on; its "t" is still
// pending (shown in clear) on the pass given back.
inline int type_secret(const Script &script, int first) {
    return script.type_from_pass(first, {7, 7, 7, 7, 3, 3, 2, 2, 2, 7, 7, 7, 3, 3, 8});
}

}  // namespace keys
