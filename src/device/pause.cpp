// The library's pauses keep their length under a host's signals: a timer of the host
// would otherwise speed up the cursor's blink and shorten the multi-tap window.
#include "device/pause.h"

#include <errno.h>
#include <stdint.h>
#include <time.h>

namespace {

uint64_t monotonic_us() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

}  // namespace

void pause_fully(useconds_t us) {
    const uint64_t end = monotonic_us() + us;
    while (usleep(us) != 0 && errno == EINTR) {
        const uint64_t now = monotonic_us();
        if (now >= end) break;
        us = static_cast<useconds_t>(end - now);
    }
}
