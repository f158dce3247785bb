#include "sim/devices/device_path.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "sim/devices/devices.h"

namespace devsim {
namespace detail {
namespace {

const char *last_name(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Most opens name no device at all: only a path that ends in a device's own name is
// looked at further.
bool may_name_a_device(const char *path) {
    for (const char *device : device::kPaths)
        if (strcmp(last_name(path), last_name(device)) == 0) return true;
    return strncmp(last_name(path), "event", 5) == 0;
}

// The folder that a relative path starts from.
bool start_folder(int dirfd, char room[PATH_MAX]) {
    if (dirfd == AT_FDCWD) return getcwd(room, PATH_MAX) != nullptr;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    const ssize_t n = readlink(link, room, PATH_MAX - 1);
    if (n <= 0) return false;
    room[n] = '\0';
    return true;
}

// "/a//b/./c/../d" as "/a/b/d", in place.
void drop_dots(char *path) {
    char *out = path;
    for (const char *in = path; *in;) {
        while (*in == '/') ++in;
        const size_t length = strcspn(in, "/");
        if (length == 0) break;
        if (length == 1 && in[0] == '.') {
        } else if (length == 2 && in[0] == '.' && in[1] == '.') {
            while (out > path && *--out != '/') {}
        } else {
            *out++ = '/';
            memmove(out, in, length);
            out += length;
        }
        in += length;
    }
    if (out == path) *out++ = '/';
    *out = '\0';
}

const char *device_of(const char *absolute) {
    for (const char *device : device::kPaths)
        if (strcmp(absolute, device) == 0) return device;
    for (const char *node : device::kEventNodePaths.path)
        if (strcmp(absolute, node) == 0) return node;
    return nullptr;
}

}  // namespace

const char *device_named(int dirfd, const char *path, char room[PATH_MAX]) {
    if (!path || !may_name_a_device(path)) return nullptr;
    if (path[0] == '/') {
        snprintf(room, PATH_MAX, "%s", path);
    } else {
        if (!start_folder(dirfd, room)) return nullptr;
        const size_t used = strlen(room);
        if (snprintf(room + used, PATH_MAX - used, "/%s", path) >=
            static_cast<int>(PATH_MAX - used))
            return nullptr;
    }
    drop_dots(room);
    if (const char *device = device_of(room)) return device;
    // A folder on the way that is a link ("/var/devices" to "/dev"), where the machine
    // has it.
    char *slash = strrchr(room, '/');
    char folder[PATH_MAX];
    *slash = '\0';
    if (!realpath(*room ? room : "/", folder)) return nullptr;
    const size_t used = strlen(folder);
    if (snprintf(folder + used, PATH_MAX - used, "/%s", slash + 1) >=
        static_cast<int>(PATH_MAX - used))
        return nullptr;
    return device_of(folder);
}

int event_node_of(const char *device) {
    for (int node = 0; node < device::kEventNodes; ++node)
        if (device == device::kEventNodePaths.path[node]) return node;
    return -1;
}

}  // namespace detail
}  // namespace devsim
