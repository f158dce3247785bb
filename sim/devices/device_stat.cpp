// fstat and fstat64 as the library's reader calls them (keypad_stat.h).
#include "sim/devices/keypad_stat.h"
#include "sim/devices/next_symbol.h"

namespace {
using fstat_fn = int (*)(int, struct stat *);
using fstat64_fn = int (*)(int, struct stat64 *);
NEXT(fstat)
NEXT(fstat64)
}  // namespace

extern "C" {

int fstat(int fd, struct stat *record) __THROW {
    return devsim::detail::stat_descriptor(next_fstat(), fd, record);
}

int fstat64(int fd, struct stat64 *record) __THROW {
    return devsim::detail::stat_descriptor(next_fstat64(), fd, record);
}

}  // extern "C"
