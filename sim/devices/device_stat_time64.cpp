// On 32-bit targets, a program built with a 64-bit time_t (and file offsets) calls fstat
// as __fstat64_time64, whose record is struct stat as such a program sees it.
#define _FILE_OFFSET_BITS 64
#define _TIME_BITS 64

#include "sim/devices/keypad_stat.h"
#include "sim/devices/next_symbol.h"

#if __SIZEOF_LONG__ == 4
namespace {
using fstat_time64_fn = int (*)(int, struct stat *);
NEXT_SYMBOL(next_fstat_time64, __fstat64_time64, fstat_time64_fn)
}  // namespace

extern "C" int __fstat64_time64(int fd, struct stat *record) __THROW {
    return devsim::detail::stat_descriptor(next_fstat_time64(), fd, record);
}
#endif
