// The panel's refresh, by a write on /proc/glcd/refresh or by the shell's echo into it:
// each copies the framebuffer onto the glass. Benchmarks take a fast path that only
// counts.
#include <errno.h>

#include <algorithm>
#include <cstring>

#include "sim/devices/device_state.h"

namespace devsim {
namespace detail {
namespace {

// Benchmarks: the refresh command is taken and counted, and nothing else happens, so
// that a measured frame holds the library's own work only. Outside the state and its
// lock, which the fast path never takes.
bool g_fast_refresh = false;
int g_fast_refreshes = 0;
// Benchmarks: a real file that stands in for the refresh file, and the refresh command
// with its echo redirected into it. Set once, before the library runs.
std::string *g_refresh_file = nullptr;
std::string *g_refresh_file_command = nullptr;

bool fast_refresh() { return __atomic_load_n(&g_fast_refresh, __ATOMIC_RELAXED); }
void count_fast_refresh() { __atomic_add_fetch(&g_fast_refreshes, 1, __ATOMIC_RELAXED); }

void refresh(State &s, bool by_command, const std::string &bytes) {
    s.refresh.records.push_back({by_command, bytes, s.clock.now_us});
    if (!s.fb.view) return;
    uint8_t panel[kPanelBytes] = {};
    std::copy(s.fb.view, s.fb.view + std::min<size_t>(kPanelBytes, s.fb.size), panel);
    s.refresh.glass = Glass::from_panel(panel);
    s.refresh.to_announce = s.refresh.listener != nullptr;
}

}  // namespace

bool open_fast_refresh(int flags, int *fd) {
    if (!fast_refresh()) return false;
    // The write goes straight to the C library, into the stand-in file or into nothing.
    count_fast_refresh();
    *fd = real::open(g_refresh_file ? g_refresh_file->c_str() : "/dev/null", flags, 0);
    return true;
}

int open_refresh_file(int flags) {
    return fault(Fault::RefreshOpen) ? (errno = ENOENT, -1) : placeholder_descriptor(flags);
}

ssize_t write_refresh_file(State &s, const void *data, size_t count) {
    if (fault(Fault::RefreshWrite)) return errno = EIO, -1;
    if (fault(Fault::RefreshWriteTakesNothing)) return 0;
    refresh(s, false, std::string(static_cast<const char *>(data), data ? count : 0));
    return static_cast<ssize_t>(count);
}

bool fast_refresh_command(const char *command, int *status) {
    if (!fast_refresh() || !command || strcmp(command, device::kRefreshCommand) != 0) return false;
    count_fast_refresh();
    *status = g_refresh_file_command ? real::system(g_refresh_file_command->c_str()) : 0;
    return true;
}

int refresh_command(State &s) {
    // The shell's echo cannot write a refresh file that is missing either, and the board's
    // shell (BusyBox's) says so on the host's standard error, every frame.
    if (fault(Fault::RefreshOpen))
        say_as_the_board("sh: can't create /proc/glcd/refresh: nonexistent directory\n");
    if (fault(Fault::RefreshCommand) || fault(Fault::RefreshOpen)) return 1 << 8;
    refresh(s, true, "1\n");
    return 0;
}

void announce_refresh() {
    RefreshListener listener;
    Glass shown;
    uint64_t at_us;
    {
        Lock lock(state().mutex);
        State &s = state();
        if (!s.refresh.to_announce) return;
        s.refresh.to_announce = false;
        listener = s.refresh.listener;
        shown = s.refresh.glass;
        at_us = s.clock.now_us;
    }
    listener(shown, at_us);
}

}  // namespace detail

using detail::Lock;
using detail::state;

std::vector<Refresh> refreshes() {
    Lock lock(state().mutex);
    return state().refresh.records;
}

int refresh_count() {
    Lock lock(state().mutex);
    return static_cast<int>(state().refresh.records.size()) +
           __atomic_load_n(&detail::g_fast_refreshes, __ATOMIC_RELAXED);
}

Glass glass() {
    Lock lock(state().mutex);
    return state().refresh.glass;
}

void set_fast_refresh(bool on) { __atomic_store_n(&detail::g_fast_refresh, on, __ATOMIC_RELAXED); }

void set_refresh_file(const std::string &path) {
    detail::g_refresh_file = new std::string(path);
    detail::g_refresh_file_command = new std::string("echo \"1\" >" + path);
}

void set_refresh_listener(RefreshListener listener) {
    Lock lock(state().mutex);
    state().refresh.listener = listener;
}

}  // namespace devsim
