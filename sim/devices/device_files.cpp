// The device files: which descriptor is which simulated device, their opens and closes,
// and the calls on a descriptor handed to the device behind it.
#include <errno.h>
#include <string.h>

#include "sim/devices/device_path.h"
#include "sim/devices/device_state.h"

namespace devsim {
namespace detail {
namespace {

const char *path_of(Kind kind) {
    switch (kind) {
    case Kind::Fb:
        return device::kFbPath;
    case Kind::Refresh:
        return device::kRefreshPath;
    case Kind::Misc:
        return device::kMiscPath;
    case Kind::Keypad:
        return device::kKeypadPath;
    case Kind::OtherInput:
        return "/dev/input/event (another device)";
    }
    return "";
}

// The descriptor of a new open, or -1 with errno; false when the path is no device.
bool open_kind(State &s, const char *path, int flags, Kind *kind, int *fd) {
    if (strcmp(path, device::kFbPath) == 0) {
        *kind = Kind::Fb;
        *fd = open_framebuffer(s, flags);
    } else if (strcmp(path, device::kRefreshPath) == 0) {
        *kind = Kind::Refresh;
        *fd = open_refresh_file(flags);
    } else if (strcmp(path, device::kMiscPath) == 0) {
        *kind = Kind::Misc;
        *fd = open_misc(s, flags);
    } else if (event_node_of(path) >= 0) {
        *fd = open_input_node(s, event_node_of(path), flags, kind);
    } else {
        return false;
    }
    return true;
}

// The device behind a descriptor; false for one the simulator did not open.
bool kind_of(const State &s, int fd, Kind *kind) {
    auto found = s.files.descriptors.find(fd);
    if (found == s.files.descriptors.end()) return false;
    *kind = found->second;
    return true;
}

// A write on a device, under the lock; the refresh it makes is announced after it.
bool write_simulated(int fd, const void *data, size_t count, ssize_t *result) {
    Lock lock(state().mutex);
    State &s = state();
    Kind kind;
    // False leaves *result as it was; so does a write on the misc device or the keypad, further
    // down.
    if (!kind_of(s, fd, &kind)) return false;
    if (kind == Kind::Refresh)
        *result = write_refresh_file(s, data, count);
    else if (kind == Kind::Fb)
        *result = write_framebuffer(s, fd, data, count);
    else
        return false;
    return true;
}

// Counts descriptors, not devices: a framebuffer opened three times and closed once gives 2.
int count_kind(Kind kind) {
    Lock lock(state().mutex);
    int n = 0;
    for (const auto &entry : state().files.descriptors) n += entry.second == kind;
    return n;
}

}  // namespace

bool open_device(const char *path, int flags, int *result) {
    if (!path) return false;
    Lock lock(state().mutex);
    // Counted at the open; the write goes straight to the C library.
    if (strcmp(path, device::kRefreshPath) == 0 && open_fast_refresh(flags, result)) return true;
    State &s = state();
    Kind kind;
    int fd;
    if (!open_kind(s, path, flags, &kind, &fd)) return false;
    s.files.open_flags[path].push_back(flags);
    if (fd >= 0) s.files.descriptors[fd] = kind;
    if (fd >= 0 && (kind == Kind::Keypad || kind == Kind::OtherInput))
        input_descriptor_opened(fd, event_node_of(path));
    *result = fd;
    return true;
}

// To be called while fd is still open: the close-on-exec flag belongs to the descriptor and goes
// with it. A number not in the map is ignored.
void on_close(int fd) {
    Lock lock(state().mutex);
    State &s = state();
    auto found = s.files.descriptors.find(fd);
    if (found == s.files.descriptors.end()) return;
    if (!close_on_exec(fd)) s.files.inheritable.push_back(path_of(found->second));
    if (found->second == Kind::Misc) misc_closed(s);
    if (found->second == Kind::Fb) framebuffer_closed(s);
    keypad_closed(s, fd);
    // Last, since the lines above still read the kind through found, which the erase makes
    // invalid.
    s.files.descriptors.erase(found);
}

void on_close_range(unsigned first, unsigned last) {
    Lock lock(state().mutex);
    // Collected first, because on_close erases from the map that the loop walks. With 5 and 9
    // open, a range of 3 to 7 closes 5 only. on_close takes the lock again, which the recursive
    // mutex allows.
    std::vector<int> closing;
    for (const auto &entry : state().files.descriptors)
        if (static_cast<unsigned>(entry.first) >= first &&
            static_cast<unsigned>(entry.first) <= last)
            closing.push_back(entry.first);
    for (int fd : closing) on_close(fd);
}

bool write_device(int fd, const void *data, size_t count, ssize_t *result) {
    bool handled = write_simulated(fd, data, count, result);
    announce_refresh();
    return handled;
}

bool ioctl_device(int fd, unsigned long request, void *arg, int *result) {
    Lock lock(state().mutex);
    State &s = state();
    Kind kind;
    if (!kind_of(s, fd, &kind)) return false;
    if (kind == Kind::Fb)
        *result = framebuffer_ioctl(s, request, arg);
    else if (kind == Kind::Misc)
        *result = misc_ioctl(s, request, arg);
    else
        *result = input_ioctl(s, fd, kind, request, arg);
    return true;
}

bool descriptor_is(int fd, Kind kind) {
    Lock lock(state().mutex);
    Kind found;
    return kind_of(state(), fd, &found) && found == kind;
}

void announce_open() {
    // Copied under the lock and called without it, so that a listener that waits for another
    // thread does not keep that thread from the devices. A listener replaced in between may still
    // get this one call.
    OpenListener listener;
    {
        Lock lock(state().mutex);
        listener = state().files.open_listener;
    }
    if (listener) listener();
}

}  // namespace detail

using detail::Lock;
using detail::state;

std::vector<int> open_flags(const std::string &path) {
    Lock lock(state().mutex);
    const auto &flags = state().files.open_flags;
    auto found = flags.find(path);
    // A path with no recorded open gives an empty list.
    return found == flags.end() ? std::vector<int>{} : found->second;
}

std::vector<std::string> inheritable_descriptors() {
    Lock lock(state().mutex);
    // A copy, so that the descriptors still open are added to the answer alone and asking twice
    // does not list them twice. One path can appear several times: once for each inheritable
    // descriptor closed, and once for each still open.
    std::vector<std::string> found = state().files.inheritable;
    for (const auto &entry : state().files.descriptors)
        if (!detail::close_on_exec(entry.first)) found.push_back(detail::path_of(entry.second));
    return found;
}

int fb_descriptors_open() { return detail::count_kind(detail::Kind::Fb); }
int refresh_descriptors_open() { return detail::count_kind(detail::Kind::Refresh); }

// Null turns the announcements off: announce_open checks before it calls.
void set_open_listener(OpenListener listener) {
    Lock lock(state().mutex);
    state().files.open_listener = listener;
}

}  // namespace devsim
