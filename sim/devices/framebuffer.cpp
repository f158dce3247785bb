// The framebuffer, /dev/fb0: its memory, its screen information, its writes and mappings,
// and the record of every call on it.
#include <errno.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <stdarg.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "sim/devices/device_state.h"

namespace devsim {
namespace detail {
namespace {

void create_framebuffer(FramebufferState &fb) {
    if (fb.memfd >= 0) return;
    fb.memfd = static_cast<int>(syscall(SYS_memfd_create, "devsim-fb0", MFD_CLOEXEC));
    if (fb.memfd < 0 || ftruncate(fb.memfd, fb.size) != 0) refuse("memfd", strerror(errno));
    if (fb.size == 0) return;  // a driver without memory: there is nothing to view
    void *view = real::mmap(nullptr, fb.size, PROT_READ | PROT_WRITE, MAP_SHARED, fb.memfd, 0);
    if (view == MAP_FAILED) refuse("mmap of the framebuffer", strerror(errno));
    fb.view = static_cast<uint8_t *>(view);
}

// One line of the record of calls on the framebuffer, printf style.
__attribute__((format(printf, 2, 3))) void note_call(FramebufferState &fb, const char *format,
                                                     ...) {
    char line[128];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    fb.calls.push_back(line);
}

// fbdev's write: at the descriptor's offset, cut at the end of the framebuffer memory
// (smem_len), so that it may take fewer bytes than asked. One that can take nothing
// fails: with EFBIG when it starts past the end or asks for more than the whole memory,
// with ENOSPC when it starts at the end. The memory never grows.
ssize_t write_in_memory(const FramebufferState &fb, int fd, const void *data, size_t count) {
    const off_t end = static_cast<off_t>(fb.size);
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at > end) return errno = EFBIG, -1;
    const size_t room = static_cast<size_t>(end - at);
    int refusal = count > fb.size ? EFBIG : count > room ? ENOSPC : 0;
    const size_t taken = std::min(count, room);
    if (taken == 0 && refusal) return errno = refusal, -1;
    return real::write(fd, data, taken);
}

}  // namespace

int open_framebuffer(State &s, int flags) {
    FramebufferState &fb = s.fb;
    fb.open_flags.push_back(flags);
    note_call(fb, "open 0x%x", static_cast<unsigned>(flags));
    if (fault(Fault::FbOpen)) {
        errno = ENOENT;
        return -1;
    }
    create_framebuffer(fb);
    // A new open file description, so that each descriptor has its own offset, and its
    // access mode: a read-only descriptor takes no write and no writable shared mapping.
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fb.memfd);
    return real::open(path, flags, 0);
}

ssize_t write_framebuffer(State &s, int fd, const void *data, size_t count) {
    note_call(s.fb, "write %zu", count);
    s.fb.writes.emplace_back(static_cast<const char *>(data), data ? count : 0);
    if (fault(Fault::FbWrite)) return errno = EIO, -1;
    if (fault(Fault::FbWriteShort) && count > 1) count /= 2;
    return write_in_memory(s.fb, fd, data, count);
}

int framebuffer_ioctl(State &s, unsigned long request, void *arg) {
    if (request == FBIOGET_FSCREENINFO) {
        note_call(s.fb, "FBIOGET_FSCREENINFO");
        if (fault(Fault::FbFixInfo)) return errno = EIO, -1;
        fb_fix_screeninfo info = {};
        snprintf(info.id, sizeof info.id, "devsim");
        info.smem_len = s.fb.size;
        info.type = FB_TYPE_PACKED_PIXELS;
        info.visual = FB_VISUAL_MONO10;
        info.line_length = kPanelBytes / 8;
        memcpy(arg, &info, sizeof info);
        return 0;
    }
    if (request == FBIOGET_VSCREENINFO) {
        note_call(s.fb, "FBIOGET_VSCREENINFO");
        if (fault(Fault::FbVarInfo)) return errno = EIO, -1;
        fb_var_screeninfo info = {};
        info.xres = info.xres_virtual = kWidth;
        info.yres = info.yres_virtual = kHeight;
        info.bits_per_pixel = 1;
        memcpy(arg, &info, sizeof info);
        return 0;
    }
    note_call(s.fb, "ioctl 0x%lx", request);
    errno = EINVAL;
    return -1;
}

void framebuffer_closed(State &s) { note_call(s.fb, "close"); }

bool mmap_device(void *hint, size_t length, int prot, int flags, int fd, off_t offset,
                 void **result) {
    Lock lock(state().mutex);
    if (!descriptor_is(fd, Kind::Fb)) return false;
    FramebufferState &fb = state().fb;
    char access[32], sharing[32];
    if (prot == (PROT_READ | PROT_WRITE))
        snprintf(access, sizeof access, "read-write");
    else if (prot == PROT_READ)
        snprintf(access, sizeof access, "read-only");
    else
        snprintf(access, sizeof access, "prot 0x%x", static_cast<unsigned>(prot));
    if (flags == MAP_SHARED)
        snprintf(sharing, sizeof sharing, "shared");
    else
        snprintf(sharing, sizeof sharing, "flags 0x%x", static_cast<unsigned>(flags));
    note_call(fb, "mmap %zu %s %s offset %lld%s", length, access, sharing,
              static_cast<long long>(offset), hint ? " at a chosen address" : "");
    if (fault(Fault::FbMmap)) {
        errno = ENOMEM;
        *result = MAP_FAILED;
        return true;
    }
    *result = real::mmap(nullptr, length, prot, flags, fd, offset);
    if (*result != MAP_FAILED) fb.mappings.insert(*result);
    return true;
}

void on_munmap(void *addr, size_t length) {
    Lock lock(state().mutex);
    FramebufferState &fb = state().fb;
    if (fb.mappings.erase(addr)) note_call(fb, "munmap %zu", length);
}

}  // namespace detail

using detail::Lock;
using detail::state;

void set_fb_size(uint32_t smem_len) {
    Lock lock(state().mutex);
    state().fb.size = smem_len;
}

uint32_t fb_size() {
    Lock lock(state().mutex);
    return state().fb.size;
}

uint8_t *fb_memory() {
    Lock lock(state().mutex);
    detail::create_framebuffer(state().fb);
    return state().fb.view;
}

std::vector<int> fb_open_flags() {
    Lock lock(state().mutex);
    return state().fb.open_flags;
}

int fb_mappings_live() {
    Lock lock(state().mutex);
    return static_cast<int>(state().fb.mappings.size());
}

std::vector<uint8_t *> fb_mappings() {
    Lock lock(state().mutex);
    std::vector<uint8_t *> addresses;
    for (void *address : state().fb.mappings) addresses.push_back(static_cast<uint8_t *>(address));
    return addresses;
}

std::vector<std::string> fb_writes() {
    Lock lock(state().mutex);
    return state().fb.writes;
}

std::vector<std::string> fb_calls() {
    Lock lock(state().mutex);
    return state().fb.calls;
}

}  // namespace devsim
