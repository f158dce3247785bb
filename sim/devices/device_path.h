// Which simulated device a path names, as the kernel would resolve it: "//dev/fb0",
// "/dev/./fb0", "/dev/input/../fb0", "fb0" in /dev or relative to a descriptor of /dev
// name the framebuffer as "/dev/fb0" does. Neither the heap nor locks: an open in the
// child of a vfork asks too.
#pragma once

#include <limits.h>

namespace devsim {
namespace detail {

// The device's own path (one of device::kPaths or device::kEventNodePaths), or null when
// the path names none; dirfd as for openat (AT_FDCWD for open). room holds the path made
// absolute.
const char *device_named(int dirfd, const char *path, char room[PATH_MAX]);
// The number of the event node that a device's own path names, or -1.
int event_node_of(const char *device);

}  // namespace detail
}  // namespace devsim
