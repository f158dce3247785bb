// The misc device, /dev/misc0: the LEDs and the backlight, one request each.
#include <errno.h>
#include <string.h>

#include "sim/devices/device_state.h"

namespace devsim {
namespace detail {

// Only an open that yields a descriptor is counted; one failed by the fault leaves the count as it
// was.
int open_misc(State &s, int flags) {
    const int fd = fault(Fault::MiscOpen) ? (errno = ENOENT, -1) : placeholder_descriptor(flags);
    if (fd >= 0) ++s.misc.opens;
    return fd;
}

int misc_ioctl(State &s, unsigned long request, void *arg) {
    MiscState &misc = s.misc;
    // Cut to 32 bits as in set_misc_word, so that both use the same key.
    const uint32_t number = static_cast<uint32_t>(request);
    const bool is_read = number == device::kGetLed || number == device::kGetBacklight;
    // Recorded before any outcome is decided, so failed and unknown requests are listed too. A set
    // request carries its value in the pointer itself; a read's pointer is only an address, so 0
    // is kept.
    misc.calls.push_back(
        {number, is_read ? 0u : static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg))});
    if (fault(Fault::MiscIoctl)) return errno = EIO, -1;
    if (is_read) {
        // A word never set reads as 0; the count check keeps the lookup from adding an entry.
        int32_t word = misc.words.count(number) ? misc.words[number] : 0;
        memcpy(arg, &word, sizeof word);
        return 0;
    }
    if (number == device::kSetLed || number == device::kSetBacklight ||
        number == device::kSetExtLed) {
        if (misc.listener) misc.listener(number, misc.calls.back().arg);
        return 0;
    }
    errno = ENOTTY;
    return -1;
}

void misc_closed(State &s) { ++s.misc.closes; }

}  // namespace detail

using detail::Lock;
using detail::state;

std::vector<MiscCall> misc_calls() {
    Lock lock(state().mutex);
    return state().misc.calls;
}

// Set requests never change these words: a read gives what was stored here, not the last value
// set.
void set_misc_word(unsigned long read_request, int32_t value) {
    Lock lock(state().mutex);
    state().misc.words[static_cast<uint32_t>(read_request)] = value;
}

int misc_opens() {
    Lock lock(state().mutex);
    return state().misc.opens;
}

int misc_closes() {
    Lock lock(state().mutex);
    return state().misc.closes;
}

// Replaces the previous listener; a null one ends the calls.
void set_misc_listener(MiscListener listener) {
    Lock lock(state().mutex);
    state().misc.listener = listener;
}

}  // namespace devsim
