// fstat and fstat64 as the library's reader calls them (keypad_stat.h).
#include "sim/devices/keypad_stat.h"

namespace {
using stat_fn = int (*)(int, struct stat *);
using stat64_fn = int (*)(int, struct stat64 *);
stat_fn g_fstat;
stat64_fn g_fstat64;
}  // namespace

extern "C" {

int fstat(int fd, struct stat *record) __THROW {
    using devsim::detail::next_stat;
    return devsim::detail::stat_descriptor(next_stat("fstat", &g_fstat), fd, record);
}

int fstat64(int fd, struct stat64 *record) __THROW {
    using devsim::detail::next_stat;
    return devsim::detail::stat_descriptor(next_stat("fstat64", &g_fstat64), fd, record);
}

}  // extern "C"
