// On 32-bit targets, a program built with a 64-bit time_t (and file offsets) calls fstat
// as __fstat64_time64, whose record is struct stat as such a program sees it.
#define _FILE_OFFSET_BITS 64
#define _TIME_BITS 64

#include "sim/devices/keypad_stat.h"

#if __SIZEOF_LONG__ == 4
namespace {
using stat_fn = int (*)(int, struct stat *);
stat_fn g_fstat_time64;
}  // namespace

extern "C" int __fstat64_time64(int fd, struct stat *record) __THROW {
    using devsim::detail::next_stat;
    return devsim::detail::stat_descriptor(next_stat("__fstat64_time64", &g_fstat_time64), fd,
                                           record);
}
#endif
