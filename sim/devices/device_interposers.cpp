// The definitions that stand in for the C library's device calls. Linked into the executable,
// they come first in the dynamic linker's lookup, so libtavlo's calls reach them; everything
// that is not one of the simulated devices or commands goes on to the C library.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include "sim/devices/device_path.h"
#include "sim/devices/devices.h"
#include "sim/devices/devsim.h"
#include "sim/devices/next_symbol.h"
#include "sim/devices/scheduler.h"
#include "sim/devices/state.h"
#include "sim/devices/timers.h"

namespace {

// Until a device is opened every call goes straight on, so that nothing of the
// simulator's state is touched while the process (or a sanitizer's runtime) starts.
bool g_devices_in_use;

bool devices_in_use() { return __atomic_load_n(&g_devices_in_use, __ATOMIC_ACQUIRE); }

// A null path is the C library's (EFAULT).
bool open_device(int dirfd, const char *path, int flags, int *fd) {
    char room[PATH_MAX];
    const char *device = devsim::detail::device_named(dirfd, path, room);
    if (!device) return false;
    __atomic_store_n(&g_devices_in_use, true, __ATOMIC_RELEASE);
    const bool handled = devsim::detail::open_device(device, flags, fd);
    devsim::detail::announce_open();
    return handled;
}

using open_fn = int (*)(const char *, int, ...);
using close_fn = int (*)(int);
using write_fn = ssize_t (*)(int, const void *, size_t);
using read_fn = ssize_t (*)(int, void *, size_t);
using ioctl_fn = int (*)(int, unsigned long, ...);
using mmap_fn = void *(*)(void *, size_t, int, int, int, off_t);
using munmap_fn = int (*)(void *, size_t);
using system_fn = int (*)(const char *);
using popen_fn = FILE *(*)(const char *, const char *);
using pclose_fn = int (*)(FILE *);
using dup2_fn = int (*)(int, int);
using dup3_fn = int (*)(int, int, int);

REAL(open, open_fn)
REAL(open64, open_fn)
using openat_fn = int (*)(int, const char *, int, ...);
REAL(openat, openat_fn)
REAL(openat64, openat_fn)
REAL(close, close_fn)
REAL(dup2, dup2_fn)
REAL(dup3, dup3_fn)
REAL(write, write_fn)
REAL(read, read_fn)
REAL(ioctl, ioctl_fn)
REAL(mmap, mmap_fn)
REAL(munmap, munmap_fn)
REAL(system, system_fn)
REAL(popen, popen_fn)
REAL(pclose, pclose_fn)
#if __SIZEOF_LONG__ == 4
REAL(__ioctl_time64, ioctl_fn)
using mmap64_fn = void *(*)(void *, size_t, int, int, int, off64_t);
REAL(mmap64, mmap64_fn)
#endif

// O_TMPFILE holds O_DIRECTORY's bit: a plain O_DIRECTORY open passes no mode to read.
mode_t mode_argument(int flags, va_list args) {
    const bool has_mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
    return has_mode ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// Device paths are the simulator's; everything else goes to the C library's own variant.
int open_via(open_fn next_open, const char *path, int flags, mode_t mode) {
    int fd;
    if (open_device(AT_FDCWD, path, flags, &fd)) return fd;
    return next_open(path, flags, mode);
}

int openat_via(openat_fn next_openat, int dirfd, const char *path, int flags, mode_t mode) {
    int fd;
    if (open_device(dirfd, path, flags, &fd)) return fd;
    return next_openat(dirfd, path, flags, mode);
}

// Requests on a device's descriptor are the simulator's; the rest go to the given variant.
int ioctl_via(ioctl_fn next_ioctl, int fd, unsigned long request, void *arg) {
    int result;
    if (devices_in_use() && devsim::detail::ioctl_device(fd, request, arg, &result)) return result;
    return next_ioctl(fd, request, arg);
}

}  // namespace

namespace devsim {
namespace detail {
namespace real {
int open(const char *path, int flags, mode_t mode) { return real_open()(path, flags, mode); }
int close(int fd) { return real_close()(fd); }
ssize_t write(int fd, const void *data, size_t count) { return real_write()(fd, data, count); }
ssize_t read(int fd, void *data, size_t count) { return real_read()(fd, data, count); }
int ioctl(int fd, unsigned long request, void *arg) { return real_ioctl()(fd, request, arg); }
void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset) {
    return real_mmap()(addr, length, prot, flags, fd, offset);
}
int munmap(void *addr, size_t length) { return real_munmap()(addr, length); }
int system(const char *command) { return real_system()(command); }
FILE *popen(const char *command, const char *mode) { return real_popen()(command, mode); }
int pclose(FILE *stream) { return real_pclose()(stream); }
}  // namespace real
}  // namespace detail
}  // namespace devsim

// Streams of the simulated commands that were not closed with pclose yet.
static int g_command_streams_open = 0;

int devsim::command_streams_open() {
    return __atomic_load_n(&g_command_streams_open, __ATOMIC_SEQ_CST);
}

extern "C" {

int __open_2(const char *path, int flags);
int __open64_2(const char *path, int flags);

int open(const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    return open_via(real_open(), path, flags, mode);
}

int open64(const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    return open_via(real_open64(), path, flags, mode);
}

int __open_2(const char *path, int flags) { return open_via(real_open(), path, flags, 0); }
int __open64_2(const char *path, int flags) { return open_via(real_open64(), path, flags, 0); }

int openat(int dirfd, const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    return openat_via(real_openat(), dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    return openat_via(real_openat64(), dirfd, path, flags, mode);
}

int close(int fd) {
    // The host believes it closed it; the simulator goes on using it.
    if (devsim::detail::is_guarded(fd)) return 0;
    if (devices_in_use()) devsim::detail::on_close(fd);
    devsim::detail::timers::closed(fd);
    return real_close()(fd);
}

int close_range(unsigned first, unsigned last, int flags) __THROW {
    if (!(flags & CLOSE_RANGE_CLOEXEC) && first <= last) {
        if (devices_in_use()) devsim::detail::on_close_range(first, last);
        devsim::detail::timers::closed_range(first, last);
    }
    return devsim::detail::close_range_around(first, last, flags);
}

void closefrom(int lowest) __THROW {
    if (lowest < 0) lowest = 0;
    if (devices_in_use()) devsim::detail::on_close_range(static_cast<unsigned>(lowest), ~0u);
    devsim::detail::timers::closed_range(static_cast<unsigned>(lowest), ~0u);
    if (devsim::detail::close_range_around(static_cast<unsigned>(lowest), ~0u, 0) == 0) return;
    // A kernel without close_range: one number at a time.
    for (long fd = lowest, end = sysconf(_SC_OPEN_MAX); fd < end; ++fd)
        if (!devsim::detail::is_guarded(static_cast<int>(fd))) real_close()(static_cast<int>(fd));
}

// The descriptor that was on new_fd is closed, a device's included.
static void make_room_for_dup(int old_fd, int new_fd) {
    if (old_fd == new_fd) return;
    devsim::detail::make_room(new_fd);
    if (fcntl(old_fd, F_GETFD) < 0) return;  // the dup fails: new_fd stays as it is
    if (devices_in_use()) devsim::detail::on_close(new_fd);
    devsim::detail::timers::closed(new_fd);
}

int dup2(int old_fd, int new_fd) __THROW {
    make_room_for_dup(old_fd, new_fd);
    return real_dup2()(old_fd, new_fd);
}

int dup3(int old_fd, int new_fd, int flags) __THROW {
    make_room_for_dup(old_fd, new_fd);
    return real_dup3()(old_fd, new_fd, flags);
}

ssize_t write(int fd, const void *data, size_t count) {
    ssize_t result;
    if (devices_in_use() && devsim::detail::write_device(fd, data, count, &result)) return result;
    return real_write()(fd, data, count);
}

ssize_t read(int fd, void *data, size_t count) {
    ssize_t result;
    if (devices_in_use() && devsim::detail::read_device(fd, data, count, &result)) return result;
    if (devsim::detail::timers::read_timer(fd, data, count, &result)) return result;
    namespace scheduler = devsim::detail::scheduler;
    if (scheduler::wait_readable(fd) == scheduler::Woken::Interrupted) return errno = EINTR, -1;
    return real_read()(fd, data, count);
}

int ioctl(int fd, unsigned long request, ...) __THROW {
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    return ioctl_via(real_ioctl(), fd, request, arg);
}

#if __SIZEOF_LONG__ == 4
// 32-bit programs built with a 64-bit time_t call this one.
int __ioctl_time64(int fd, unsigned long request, ...) __THROW {
    va_list args;
    va_start(args, request);
    void *arg = va_arg(args, void *);
    va_end(args);
    return ioctl_via(real___ioctl_time64(), fd, request, arg);
}
#endif

void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset) __THROW {
    void *result;
    if (fd >= 0 && devices_in_use() &&
        devsim::detail::mmap_device(addr, length, prot, flags, fd, offset, &result))
        return result;
    return real_mmap()(addr, length, prot, flags, fd, offset);
}

#if __SIZEOF_LONG__ == 4
// 32-bit programs built with a 64-bit off_t (as a 64-bit time_t needs) map through this one.
void *mmap64(void *addr, size_t length, int prot, int flags, int fd, off64_t offset) __THROW {
    void *result;
    if (fd >= 0 && devices_in_use() && offset == static_cast<off_t>(offset) &&
        devsim::detail::mmap_device(addr, length, prot, flags, fd, static_cast<off_t>(offset),
                                    &result))
        return result;
    return real_mmap64()(addr, length, prot, flags, fd, offset);
}
#else
void *mmap64(void *addr, size_t length, int prot, int flags, int fd, off_t offset) __THROW {
    return mmap(addr, length, prot, flags, fd, offset);
}
#endif

int munmap(void *addr, size_t length) __THROW {
    if (devices_in_use()) devsim::detail::on_munmap(addr, length);
    return real_munmap()(addr, length);
}

int system(const char *command) {
    int status;
    if (devsim::detail::run_command(command, &status)) return status;
    return real_system()(command);
}

FILE *popen(const char *command, const char *mode) {
    FILE *stream;
    if (devsim::detail::open_command(command, mode, &stream)) {
        // The version text is only read.
        bool version = command && strcmp(command, devsim::device::kVersionCommand) == 0;
        if (version && (!mode || strcmp(mode, "r") != 0)) {
            fprintf(stderr, "devsim: the version command is read with the mode \"r\", not %s\n",
                    mode ? mode : "(null)");
            abort();
        }
        if (stream) __atomic_add_fetch(&g_command_streams_open, 1, __ATOMIC_SEQ_CST);
        return stream;
    }
    return real_popen()(command, mode);
}

int pclose(FILE *stream) {
    int status;
    if (devsim::detail::close_command(stream, &status)) {
        __atomic_sub_fetch(&g_command_streams_open, 1, __ATOMIC_SEQ_CST);
        return status;
    }
    return real_pclose()(stream);
}

}  // extern "C"

namespace {

// An interposer that the dynamic linker does not reach fails silently, and the real
// devices and commands are used instead: refuse to run at all in that case.
__attribute__((constructor)) void check_interposition() {
    struct Expected {
        const char *name;
        void *ours;
    } expected[] = {
        {"open", reinterpret_cast<void *>(&open)},
        {"ioctl", reinterpret_cast<void *>(&ioctl)},
        {"mmap", reinterpret_cast<void *>(&mmap)},
        {"write", reinterpret_cast<void *>(&write)},
        {"read", reinterpret_cast<void *>(&read)},
        {"close", reinterpret_cast<void *>(&close)},
        {"system", reinterpret_cast<void *>(&system)},
        {"popen", reinterpret_cast<void *>(&popen)},
        {"usleep", reinterpret_cast<void *>(&usleep)},
        {"pthread_create", reinterpret_cast<void *>(&pthread_create)},
    };
    for (const Expected &e : expected) {
        if (dlsym(RTLD_DEFAULT, e.name) != e.ours) {
            fprintf(stderr,
                    "devsim: %s does not resolve to the simulator; link the program with "
                    "-rdynamic (ENABLE_EXPORTS) or preload the simulator\n",
                    e.name);
            abort();
        }
    }
}

}  // namespace
