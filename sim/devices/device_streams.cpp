// The C library's opens that do not go through open: creat, and fopen of a device path,
// which would otherwise reach the machine's own file of that name. A device's stream
// reads and writes through the simulator (a refresh written with fputs is a refresh);
// fileno gives -1 for it, as for any stream that is not a plain file's.
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "sim/devices/device_path.h"
#include "sim/devices/next_symbol.h"

namespace {

using fopen_fn = FILE *(*)(const char *, const char *);

NEXT_SYMBOL(next_fopen, fopen, fopen_fn)
NEXT_SYMBOL(next_fopen64, fopen64, fopen_fn)

// The open flags of a stream's mode: "r", "w", "a", with "+", "e" (close on exec) and
// "x" (exclusive) after it.
int flags_of(const char *mode) {
    const bool both = strchr(mode, '+') != nullptr;
    int flags = 0;
    if (mode[0] == 'r') flags = both ? O_RDWR : O_RDONLY;
    if (mode[0] == 'w') flags = (both ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    if (mode[0] == 'a') flags = (both ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    if (strchr(mode, 'e')) flags |= O_CLOEXEC;
    if (strchr(mode, 'x')) flags |= O_EXCL;
    return flags;
}

int descriptor(void *cookie) { return static_cast<int>(reinterpret_cast<intptr_t>(cookie)); }

ssize_t read_device(void *cookie, char *data, size_t size) {
    return read(descriptor(cookie), data, size);
}

ssize_t write_device(void *cookie, const char *data, size_t size) {
    return write(descriptor(cookie), data, size);
}

int seek_device(void *cookie, off64_t *offset, int whence) {
    const off64_t at = lseek64(descriptor(cookie), *offset, whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
}

int close_device(void *cookie) { return close(descriptor(cookie)); }

// The device's stream, opened through the simulator's open; null for a path that names
// no device (in *is_device: false).
FILE *open_device_stream(const char *path, const char *mode, bool *is_device) {
    char room[PATH_MAX];
    *is_device = mode && devsim::detail::device_named(AT_FDCWD, path, room);
    if (!*is_device) return nullptr;
    const int fd = open(path, flags_of(mode), 0666);
    if (fd < 0) return nullptr;
    const cookie_io_functions_t calls = {read_device, write_device, seek_device, close_device};
    FILE *stream = fopencookie(reinterpret_cast<void *>(static_cast<intptr_t>(fd)), mode, calls);
    if (!stream) close(fd);
    return stream;
}

}  // namespace

extern "C" {

int creat(const char *path, mode_t mode) { return open(path, O_CREAT | O_WRONLY | O_TRUNC, mode); }

int creat64(const char *path, mode_t mode) {
    return open64(path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}

FILE *fopen(const char *path, const char *mode) {
    bool is_device;
    FILE *stream = open_device_stream(path, mode, &is_device);
    return is_device ? stream : next_fopen()(path, mode);
}

FILE *fopen64(const char *path, const char *mode) {
    bool is_device;
    FILE *stream = open_device_stream(path, mode, &is_device);
    return is_device ? stream : next_fopen64()(path, mode);
}

}  // extern "C"
