// Descriptors that the simulator keeps for itself, out of a host's reach: a host that
// closes every descriptor it inherited (as daemons do), with close, close_range or
// closefrom, or that puts another one onto such a number with dup2 or dup3, leaves them
// working. The interposers that ask are in device_interposers.cpp.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "sim/devices/state.h"

namespace devsim {
namespace detail {
namespace {

constexpr int kSlots = 4;
std::atomic<std::atomic<int> *> g_guarded[kSlots];

// Where a guarded descriptor moves out of the way of a dup2 onto its number.
constexpr int kFloor = 512;

// The guarded numbers, in order; gives how many.
int guarded_numbers(int numbers[kSlots]) {
    int count = 0;
    for (auto &slot : g_guarded) {
        std::atomic<int> *owner = slot.load();
        const int fd = owner ? owner->load() : -1;
        if (fd >= 0) numbers[count++] = fd;
    }
    std::sort(numbers, numbers + count);
    return count;
}

}  // namespace

void guard_descriptor(std::atomic<int> *fd) {
    for (auto &slot : g_guarded)
        if (slot.load() == fd) return;
    for (auto &slot : g_guarded) {
        std::atomic<int> *expected = nullptr;
        if (slot.compare_exchange_strong(expected, fd)) return;
    }
}

void unguard_descriptor(std::atomic<int> *fd) {
    for (auto &slot : g_guarded) {
        std::atomic<int> *expected = fd;
        slot.compare_exchange_strong(expected, nullptr);
    }
}

bool is_guarded(int fd) {
    int numbers[kSlots];
    const int count = guarded_numbers(numbers);
    return fd >= 0 && std::find(numbers, numbers + count, fd) != numbers + count;
}

// A guarded descriptor on that number moves to another one, so that the number is free.
void make_room(int fd) {
    for (auto &slot : g_guarded) {
        std::atomic<int> *owner = slot.load();
        if (!owner || owner->load() != fd) continue;
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kFloor);
        if (moved < 0) return;
        owner->store(moved);
        real::close(fd);
    }
}

// close_range on the numbers from first to last that are not guarded.
int close_range_around(unsigned first, unsigned last, int flags) {
    int numbers[kSlots];
    const int count = guarded_numbers(numbers);
    unsigned from = first;
    for (int i = 0; i < count && from <= last; ++i) {
        const unsigned guarded = static_cast<unsigned>(numbers[i]);
        if (guarded < from || guarded > last) continue;
        if (guarded > from && syscall(SYS_close_range, from, guarded - 1, flags) != 0) return -1;
        if (guarded == last) return 0;
        from = guarded + 1;
    }
    return static_cast<int>(syscall(SYS_close_range, from, last, flags));
}

}  // namespace detail
}  // namespace devsim
