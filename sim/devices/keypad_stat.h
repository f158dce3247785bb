// fstat on the simulated keypad's descriptor: the character device that the kernel's
// input layer gives its first event device (major 13, minor 64). The descriptor is a
// socket (or, for a failing device, a directory); everything else of its record is the
// C library's answer.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "sim/devices/state.h"

namespace devsim {
namespace detail {

constexpr unsigned kInputMajor = 13;
constexpr unsigned kFirstEventMinor = 64;

template <typename Stat>
int stat_descriptor(int (*next)(int, Stat *), int fd, Stat *record) {
    const int result = next(fd, record);
    if (result != 0 || !(S_ISSOCK(record->st_mode) || S_ISDIR(record->st_mode))) return result;
    const int node = input_node_of_descriptor(fd);
    if (node < 0) return result;
    if (keypad_is_fifo()) {
        record->st_mode = (record->st_mode & ~S_IFMT) | S_IFIFO;
        record->st_rdev = 0;
        record->st_size = 0;
        return result;
    }
    record->st_mode = (record->st_mode & ~S_IFMT) | S_IFCHR;
    record->st_rdev = makedev(kInputMajor, kFirstEventMinor + static_cast<unsigned>(node));
    record->st_size = 0;
    return result;
}

}  // namespace detail
}  // namespace devsim
