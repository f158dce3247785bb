// The simulated devices behind the interposers, and the interface of devsim.h.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <linux/input.h>

#include "sim/devsim.h"
#include "sim/state.h"

namespace devsim {
namespace {

constexpr const char *kFbPath = "/dev/fb0";
constexpr const char *kRefreshPath = "/proc/glcd/refresh";
constexpr const char *kMiscPath = "/dev/misc0";
constexpr const char *kKeypadPath = "/dev/input/event0";
// Commands are matched byte for byte with strcmp, the trailing space of the version command
// included. One that differs in a single character is taken as foreign and ends up in
// foreign_command.
constexpr const char *kRefreshCommand = "echo \"1\" >/proc/glcd/refresh";
constexpr const char *kVersionCommand = "cat /proc/misc/hwver ";

// Benchmarks: the refresh command is taken and counted, and nothing else happens, so
// that a measured frame holds the library's own work only. Outside the state and its
// lock, which the fast path never takes.
bool g_fast_refresh = false;
// Kept apart from the refreshes list: refresh_count adds the two together, and forget_records does
// not reset this one.
int g_fast_refreshes = 0;
// Benchmarks: a real file that stands in for the refresh file, and the refresh command
// with its echo redirected into it. Set once, before the library runs.
std::string *g_refresh_file = nullptr;
std::string *g_refresh_file_command = nullptr;

constexpr unsigned long kMiscGetLed = 0x80044D08;
constexpr unsigned long kMiscSetLed = 0x40044D07;
constexpr unsigned long kMiscGetBklight = 0x80044D0A;
constexpr unsigned long kMiscSetBklight = 0x40044D09;
constexpr unsigned long kMiscSetExtLed = 0x40044D11;

// Measured on the real clock: a reader that has not reacted after 5 seconds ends the run through
// refuse.
constexpr uint64_t kHandOverTimeoutUs = 5000000;
// Under virtual time the reader's own sleeps are cut to this length, 2 ms, so that it comes back
// quickly to take the next record.
constexpr uint64_t kLongestRealSleepUs = 2000;

// The device that stands behind a simulated descriptor. Writes, ioctls, reads and mappings look it
// up in State::descriptors to choose their behaviour, since the descriptor itself is only a
// placeholder, a socket or a memfd.
enum class Kind { Fb, Refresh, Misc, Keypad };

// One record for the keypad reader. schedule sets at_us to the key under which the record is
// stored. key_down marks the records for which delivery also waits until the host has stored the
// key's code, and it is what keys_left counts.
struct Event {
    uint64_t at_us;
    std::string bytes;
    bool key_down;
    uint16_t code;
};

// Everything here is read and written under the mutex. It is recursive because functions that hold
// it call others that take it again, as press_after_keypad_open does with schedule, and because
// some listeners are called while it is held.
struct State {
    std::recursive_mutex mutex;
    bool faults[static_cast<int>(Fault::Count)] = {};
    std::map<int, Kind> descriptors;
    std::map<std::string, std::vector<int>> open_flags;
    std::vector<std::string> inheritable;  // closed while not close-on-exec

    uint32_t fb_size = 4096;
    int fb_memfd = -1;
    uint8_t *fb_view = nullptr;
    std::vector<int> fb_open_flags;
    std::vector<std::string> fb_writes;
    std::vector<std::string> fb_calls;
    // Addresses handed out by mmap_device and not yet unmapped. The simulator's own view, fb_view,
    // is not among them.
    std::set<void *> fb_mappings;

    std::vector<Refresh> refreshes;
    Glass glass;
    // The framebuffer memory as it was at the latest refresh. Later drawing reaches neither this
    // copy nor the glass until the next refresh.
    std::vector<uint8_t> panel = std::vector<uint8_t>(kPanelBytes, 0);

    std::vector<MiscCall> misc_calls;
    std::map<unsigned long, int32_t> misc_words;
    int misc_opens = 0;
    int misc_closes = 0;

    std::string hwver_output = "1.0.0.0.0.0.0.0\n";
    std::vector<std::string> commands;
    std::map<FILE *, int> command_streams;  // each with the status that pclose gives
    CommandHandler command_handler = nullptr;

    bool real_time = false;
    RefreshListener refresh_listener = nullptr;
    ClockGate clock_gate = nullptr;
    // Set by refresh under the lock and taken by announce_refresh once the lock is free, which
    // carries the news from one to the other.
    bool refresh_to_announce = false;
    MiscListener misc_listener = nullptr;
    OpenListener open_listener = nullptr;
    LimitListener limit_listener = nullptr;
    // Presses whose times count from the first open of the keypad, which is not known yet.
    // open_keypad turns them into absolute times and moves them to events.
    std::vector<std::pair<uint64_t, Event>> after_keypad_open;

    uint64_t now_us = 0;
    uint64_t clock_moves = 0;
    // 10 * 60 * 1000 * 1000 is 600,000,000 us, ten virtual minutes.
    uint64_t ceiling_us = 10ull * 60 * 1000 * 1000;
    // Ordered by due time. A multimap keeps equal keys in the order of insertion, so the scan
    // code, key and report of one press stay in sequence although they share one time.
    std::multimap<uint64_t, Event> events;
    int readers_started = 0;
    int readers_ended = 0;
    bool reader_running = false;
    pthread_t reader_thread = {};
    bool keypad_open = false;      // the reader has the device open now
    uint64_t keypad_open_us = 0;   // its latest open: events due before it are dropped
    int keypad_opens = 0;
    bool keypad_unplugged = false;
    std::set<int> keypad_gone_fds;  // descriptors of the unplugged device: reads give ENODEV
    int keypad_reader_fd = -1;
    int keypad_writer_fd = -1;
    std::vector<uint64_t> main_sleeps;
    std::vector<uint64_t> other_sleeps;
};

// Built at the first call, so that it also serves a call that arrives while other static objects
// are still being constructed.
State &state() {
    static State *s = new State;  // never destroyed: the reader thread may outlive main
    return *s;
}

using Lock = std::lock_guard<std::recursive_mutex>;

// Takes no lock itself: the caller holds it.
bool fault(Fault f) { return state().faults[static_cast<int>(f)]; }

[[noreturn]] void refuse(const char *what, const char *detail) {
    fprintf(stderr, "devsim: %s: %s\n", what, detail ? detail : "(null)");
    abort();
}

// The keypad reader's thread: its sleeps are real (and brief), every other thread's move
// the virtual clock.
thread_local bool t_reader_thread = false;

// Close-on-exec only when the caller asked for it, as the device's own open would be.
int placeholder_descriptor(int flags) {
    // A real descriptor gives the caller a number that no other open file has and that fcntl and
    // close accept. Its content never matters, because writes and ioctls are recognised by that
    // number.
    return detail::real::open("/dev/null", O_RDWR | (flags & O_CLOEXEC), 0);
}

const char *path_of(Kind kind) {
    switch (kind) {
    case Kind::Fb: return kFbPath;
    case Kind::Refresh: return kRefreshPath;
    case Kind::Misc: return kMiscPath;
    case Kind::Keypad: return kKeypadPath;
    }
    return "";
}

// Asks the descriptor itself, so it has to run while the descriptor is still open. After a close
// fcntl fails and the answer is false, which would list the descriptor as inheritable.
bool close_on_exec(int fd) {
    int flags = fcntl(fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC);
}

// ---- framebuffer ------------------------------------------------------------------

void create_framebuffer(State &s) {
    // The memory is made once and keeps the size it had then; later opens share it.
    if (s.fb_memfd >= 0) return;
    s.fb_memfd = static_cast<int>(syscall(SYS_memfd_create, "devsim-fb0", MFD_CLOEXEC));
    // A memfd grown by ftruncate reads as zeros, so the framebuffer starts blank.
    if (s.fb_memfd < 0 || ftruncate(s.fb_memfd, s.fb_size) != 0) refuse("memfd", strerror(errno));
    if (s.fb_size == 0) return;  // a driver without memory: there is nothing to view
    void *view = detail::real::mmap(nullptr, s.fb_size, PROT_READ | PROT_WRITE, MAP_SHARED,
                                    s.fb_memfd, 0);
    if (view == MAP_FAILED) refuse("mmap of the framebuffer", strerror(errno));
    s.fb_view = static_cast<uint8_t *>(view);
}

// One line of the record of calls on the framebuffer, printf style.
__attribute__((format(printf, 2, 3))) void note_fb_call(State &s, const char *format, ...) {
    // vsnprintf cuts a longer line to 127 characters and still ends it with a zero.
    char line[128];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    s.fb_calls.push_back(line);
}

int open_framebuffer(State &s, int flags) {
    // Recorded before the fault is looked at, so that a refused open shows up in the records too.
    s.fb_open_flags.push_back(flags);
    note_fb_call(s, "open 0x%x", static_cast<unsigned>(flags));
    if (fault(Fault::FbOpen)) {
        errno = ENOENT;
        return -1;
    }
    create_framebuffer(s);
    // A new open file description, so that each descriptor has its own offset, and its
    // access mode: a read-only descriptor takes no write and no writable shared mapping.
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", s.fb_memfd);
    return detail::real::open(path, flags, 0);
}

// fbdev's write: at the descriptor's offset, cut at the end of the framebuffer memory
// (smem_len), so that it may take fewer bytes than asked. One that can take nothing
// fails: with EFBIG when it starts past the end or asks for more than the whole memory,
// with ENOSPC when it starts at the end. The memory never grows.
ssize_t write_framebuffer(const State &s, int fd, const void *data, size_t count) {
    const off_t end = static_cast<off_t>(s.fb_size);
    // A seek by 0 only reads the offset; the write at the end moves it on by the bytes taken.
    const off_t at = lseek(fd, 0, SEEK_CUR);
    // Checked before the subtraction below, which would otherwise go negative and wrap to a huge
    // room.
    if (at > end) return errno = EFBIG, -1;
    const size_t room = static_cast<size_t>(end - at);
    // With 4096 bytes of memory, 200 bytes at offset 4000 leave room for 96: the refusal is
    // ENOSPC, but 96 bytes are taken and reported as a short write. At offset 4096 the same write
    // takes nothing and fails with ENOSPC, while 5000 bytes there fail with EFBIG.
    int refusal = count > s.fb_size ? EFBIG : count > room ? ENOSPC : 0;
    const size_t taken = std::min(count, room);
    if (taken == 0 && refusal) return errno = refusal, -1;
    return detail::real::write(fd, data, taken);
}

int framebuffer_ioctl(State &s, unsigned long request, void *arg) {
    if (request == FBIOGET_FSCREENINFO) {
        note_fb_call(s, "FBIOGET_FSCREENINFO");
        if (fault(Fault::FbFixInfo)) return errno = EIO, -1;
        // Zeroed first, so that the fields not set below reach the caller as 0. On a fault the
        // caller's structure is left untouched.
        fb_fix_screeninfo info = {};
        snprintf(info.id, sizeof info.id, "devsim");
        info.smem_len = s.fb_size;
        info.type = FB_TYPE_PACKED_PIXELS;
        info.visual = FB_VISUAL_MONO10;
        info.line_length = kPanelBytes / 8;
        memcpy(arg, &info, sizeof info);
        return 0;
    }
    if (request == FBIOGET_VSCREENINFO) {
        note_fb_call(s, "FBIOGET_VSCREENINFO");
        if (fault(Fault::FbVarInfo)) return errno = EIO, -1;
        fb_var_screeninfo info = {};
        info.xres = info.xres_virtual = kWidth;
        info.yres = info.yres_virtual = kHeight;
        info.bits_per_pixel = 1;
        memcpy(arg, &info, sizeof info);
        return 0;
    }
    // Any other request is recorded by its number and then refused with EINVAL; the misc device
    // answers an unknown request with ENOTTY instead.
    note_fb_call(s, "ioctl 0x%lx", request);
    errno = EINVAL;
    return -1;
}

// ---- refresh ------------------------------------------------------------------------

void refresh(State &s, bool by_command, const std::string &bytes) {
    // Recorded even when there is no framebuffer memory, in which case the glass keeps its picture
    // and nothing is announced.
    s.refreshes.push_back({by_command, bytes, s.now_us});
    if (!s.fb_view) return;
    size_t n = std::min<size_t>(kPanelBytes, s.fb_size);
    // Cleared first, because a framebuffer smaller than the panel fills only its beginning, and
    // the rest must not keep bytes of the previous picture.
    std::fill(s.panel.begin(), s.panel.end(), 0);
    std::copy(s.fb_view, s.fb_view + n, s.panel.begin());
    s.glass = Glass::from_panel(s.panel.data());
    s.refresh_to_announce = s.refresh_listener != nullptr;
}

// Outside the lock: a listener may wait for its front end, which may be handing a key
// over meanwhile.
void announce_refresh() {
    // Called after every handled or unhandled write and command. It copies what the listener needs
    // under the lock and calls it afterwards; without a pending refresh it returns at once.
    RefreshListener listener;
    Glass shown;
    uint64_t at_us;
    {
        Lock lock(state().mutex);
        State &s = state();
        if (!s.refresh_to_announce) return;
        // Cleared in the same locked step that reads it, so that two threads arriving together do
        // not announce one refresh twice. Refreshes that come before it is taken are announced as
        // one, with the latest glass.
        s.refresh_to_announce = false;
        listener = s.refresh_listener;
        shown = s.glass;
        at_us = s.now_us;
    }
    listener(shown, at_us);
}

// ---- misc device ----------------------------------------------------------------------

int misc_ioctl(State &s, unsigned long request, void *arg) {
    // Compared in 32 bits: a host that keeps the request in a signed int passes 0x80044D08
    // sign-extended as 0xFFFFFFFF80044D08, and the cast brings it back to the constant.
    const uint32_t number = static_cast<uint32_t>(request);
    const bool is_read = number == kMiscGetLed || number == kMiscGetBklight;
    // For a set request the argument is the value itself and is recorded. For a read it is the
    // address of the caller's word, which would differ from run to run, so 0 is recorded.
    s.misc_calls.push_back({number, is_read ? 0u : static_cast<uint32_t>(
                                                        reinterpret_cast<uintptr_t>(arg))});
    if (fault(Fault::MiscIoctl)) return errno = EIO, -1;
    if (is_read) {
        // The count avoids the insertion that operator[] makes for a missing key; a word that was
        // never set reads as 0.
        int32_t word = s.misc_words.count(number) ? s.misc_words[number] : 0;
        memcpy(arg, &word, sizeof word);
        return 0;
    }
    if (number == kMiscSetLed || number == kMiscSetBklight || number == kMiscSetExtLed) {
        // Unlike the refresh listener, this one runs with the lock held. It may call back into the
        // simulator on the same thread, but must not wait for another thread that needs the lock.
        if (s.misc_listener) s.misc_listener(number, s.misc_calls.back().arg);
        return 0;
    }
    errno = ENOTTY;
    return -1;
}

// ---- keypad -----------------------------------------------------------------------------

int open_keypad(State &s, int flags) {
    if (fault(Fault::KeypadOpen) || s.keypad_unplugged) {
        errno = ENOENT;
        return -1;
    }
    const int close_on_exec = flags & O_CLOEXEC;
    s.keypad_open = true;
    // deliver drops every record due before this moment, as a device has no reader to give them to
    // before it is opened.
    s.keypad_open_us = s.now_us;
    // Only the first open releases the waiting presses. With the clock at 5,000,000 and an offset
    // of 100,000 a record becomes due at 5,100,000. A second open after a replug finds the list
    // empty.
    if (s.keypad_opens++ == 0) {
        for (auto &timed : s.after_keypad_open) {
            timed.second.at_us = s.now_us + timed.first;
            s.events.emplace(timed.second.at_us, timed.second);
        }
        s.after_keypad_open.clear();
    }
    if (fault(Fault::KeypadRead)) {  // every read of a directory fails with EISDIR
        s.keypad_reader_fd = detail::real::open("/", O_RDONLY | O_DIRECTORY | close_on_exec, 0);
        return s.keypad_reader_fd;
    }
    int pair[2];
    // SOCK_SEQPACKET keeps the record boundaries: one write is one read, also for a short record.
    // A stream socket could join two records or hide that one was cut.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | (close_on_exec ? SOCK_CLOEXEC : 0), 0, pair) != 0)
        refuse("socketpair", strerror(errno));
    s.keypad_reader_fd = pair[0];
    s.keypad_writer_fd = pair[1];
    if (fault(Fault::KeypadClosed)) {  // the other end is gone: every read returns 0
        detail::real::close(pair[1]);
        s.keypad_writer_fd = -1;
    }
    return pair[0];
}

// Takes the lock for this question alone, since read_device asks it before and after a read that
// may block.
bool keypad_gone(int fd) {
    Lock lock(state().mutex);
    return state().keypad_gone_fds.count(fd) != 0;
}

// Where the keys sit on the keypad's matrix of 6 rows and 4 columns. Its driver reports
// the position of each key as the scan code row * 4 + column before the key itself.
struct MatrixKey {
    uint16_t code;
    int32_t scan;
};
// Code 17 has scan code 11: row 2, column 3. Positions 19 and 23, the last column of the two
// lowest rows, have no key.
constexpr MatrixKey kMatrix[] = {
    {32, 0},  {35, 1},  {33, 2},  {34, 3},   // cancel, confirm, input mode, delete
    {13, 4},  {14, 5},  {15, 6},  {16, 7},   // up, down, left, right
    {1, 8},   {2, 9},   {3, 10},  {17, 11},  // 1 2 3, OK
    {4, 12},  {5, 13},  {6, 14},  {18, 15},  // 4 5 6, backspace
    {7, 16},  {8, 17},  {9, 18},             // 7 8 9
    {11, 20}, {10, 21}, {12, 22},            // * 0 #
};
constexpr int32_t kOffMatrixScan = 0x100;  // keys a test makes up: past the matrix

// The raw bytes of the kernel's record, as a read of the device returns them. The time stamp stays
// zero.
std::string event_bytes(uint16_t type, uint16_t code, int32_t value) {
    input_event record = {};
    record.type = type;
    record.code = code;
    record.value = value;
    return std::string(reinterpret_cast<const char *>(&record), sizeof record);
}

// One record as the reader takes it: scan codes and reports are never key presses.
Event record_event(uint16_t type, uint16_t code, int32_t value) {
    // Only value 1 is a press; a release (0) and an auto-repeat (2) are not, so delivery does not
    // wait for the host to store their code.
    const bool key_down = type != EV_SYN && type != EV_MSC && value == 1;
    return {0, event_bytes(type, code, value), key_down, code};
}

// The records of one key event as the kernel sends them: the scan code, the key and the
// report; the input core's auto-repeat (value 2) sends no scan code.
std::vector<Event> key_records(uint16_t code, int32_t value) {
    // A press or a release gives three records, an auto-repeat two.
    std::vector<Event> records;
    if (value != 2) records.push_back(record_event(EV_MSC, MSC_SCAN, scan_code(code)));
    records.push_back(record_event(EV_KEY, code, value));
    records.push_back(record_event(EV_SYN, SYN_REPORT, 0));
    return records;
}

// Reads the host's own variable, found by name once. The host has to export it: without the symbol
// this gives 0, and the delivery of a key press with any other code runs into the time-out.
int32_t last_key() {
    static auto *key = static_cast<int32_t *>(dlsym(RTLD_DEFAULT, "g_last_key"));
    return key ? __atomic_load_n(key, __ATOMIC_SEQ_CST) : 0;
}

// An empty queue shows that the record was read, but not yet that it was handled. For a press it
// therefore also waits until the host has stored the code. A descriptor that can no longer be
// asked counts as taken, so that a reader that closed it does not hold up the clock.
bool taken(int reader_fd, const Event &event) {
    int queued = 0;
    if (detail::real::ioctl(reader_fd, FIONREAD, &queued) != 0) return true;
    return queued == 0 && (!event.key_down || last_key() == event.code);
}

// Called without the lock held, so that the reader can open and read meanwhile. On the
// real clock: the host's own clock may be the virtual one.
template <typename Done>
void wait_real_time(Done done, const char *what, uint64_t detail_value) {
    // Asks done every 50 us until it is true. A condition that needs the state takes the lock for
    // itself, so the lock is free between two questions.
    const uint64_t deadline = detail::real::monotonic_us() + kHandOverTimeoutUs;
    while (!done()) {
        if (detail::real::monotonic_us() > deadline) {
            char message[160];
            snprintf(message, sizeof message, "%s (%llu)", what,
                     static_cast<unsigned long long>(detail_value));
            refuse("hand-over timed out", message);
        }
        detail::real::sleep_us(50);
    }
}

void deliver(const Event &event) {
    int reader, writer;
    {
        Lock lock(state().mutex);
        State &s = state();
        // A record without a reader is dropped, not kept for later: the keypad is closed or
        // unplugged, the record was due before the latest open, or there is no writing end.
        if (!s.keypad_open || event.at_us < s.keypad_open_us || s.keypad_writer_fd < 0) return;
        reader = s.keypad_reader_fd;
        writer = s.keypad_writer_fd;
    }
    if (detail::real::write(writer, event.bytes.data(), event.bytes.size()) < 0)
        refuse("keypad write", strerror(errno));
    // The clock stands still until the reader has taken the record, so that the main thread goes
    // on only when the key is visible to it. This is what makes a scripted run repeatable.
    wait_real_time([&] { return taken(reader, event); },
                   "the keypad reader did not take the event with code", event.code);
}

bool next_event(uint64_t until_us, Event *event) {
    Lock lock(state().mutex);
    State &s = state();
    auto first = s.events.begin();
    if (first == s.events.end() || first->first > until_us) return false;
    *event = first->second;
    // The clock reaches the record's due time before the record is handed over. A late one does
    // not turn it back: with the clock at 500 and a record due at 300 it stays at 500.
    s.now_us = std::max(s.now_us, first->first);
    s.events.erase(first);
    return true;
}

uint64_t state_ceiling_us() {
    Lock lock(state().mutex);
    return state().ceiling_us;
}

// True while a reader thread has been started but has neither opened the keypad nor ended. Once
// the keypad has been opened it stays false, so only the start of the first reader is waited for.
bool reader_settling(const State &s) {
    return s.readers_started > 0 && s.keypad_opens == 0 && s.readers_ended == 0;
}

// Keys of the script that are still to come, in the schedule or waiting for the keypad.
unsigned keys_left(const State &s) {
    unsigned keys = 0;
    for (const auto &timed : s.events) keys += timed.second.key_down;
    for (const auto &timed : s.after_keypad_open) keys += timed.second.key_down;
    return keys;
}

// Called with the lock held. The listener hears of it first, while the state can still be
// reported; then the process aborts.
[[noreturn]] void stop_at_ceiling(State &s) {
    if (s.limit_listener) s.limit_listener(s.ceiling_us, s.keypad_open, keys_left(s));
    fprintf(stderr, "devsim: the virtual clock passed %llu us: a loop that cannot end?\n",
            static_cast<unsigned long long>(s.ceiling_us));
    abort();
}

// Sleeps of several threads take their turns: each moves the clock by its own length.
std::mutex g_clock_turn;

// Moves the clock by us and hands over the records that fall due on the way. From 1,000,000 a
// sleep of 50,000 ends at 1,050,000; a record due at 1,020,000 is delivered with the clock at
// 1,020,000, and only then does the clock go on to the end.
void advance_clock(uint64_t us) {
    // Held for the whole sleep, also while waiting for the reader, so a second sleeper starts from
    // the time the first one reached. It is taken before the state's lock, which is let go in
    // between.
    std::lock_guard<std::mutex> turn(g_clock_turn);
    bool reader_pending;
    {
        Lock lock(state().mutex);
        state().main_sleeps.push_back(us);
        ++state().clock_moves;
        reader_pending = reader_settling(state());
    }
    // The first poll sleeps to let the new reader open the device: wait for that open,
    // or, when it fails, for the reader to have reported it and ended.
    if (reader_pending)
        wait_real_time(
            [] {
                Lock lock(state().mutex);
                return !reader_settling(state());
            },
            "the keypad reader never opened the device; readers started", 1);
    uint64_t end;
    ClockGate gate;
    {
        Lock lock(state().mutex);
        // Worked out only now, after the wait above and with the turn held, so that it starts from
        // the current time.
        end = state().now_us + us;
        gate = state().clock_gate;
    }
    const uint64_t ceiling = state_ceiling_us();
    // A sleep of 0 also passes through once when the clock is past 0, and delivers what is already
    // due.
    for (uint64_t reached = 0; reached < end;) {
        uint64_t now;
        {
            Lock lock(state().mutex);
            now = state().now_us;
        }
        // Without a gate the clock goes to the end in one step. A gate may allow less: it is then
        // asked again from the time reached, until it lets the clock come to the end.
        reached = gate && now < end ? std::min(end, gate(now, end)) : end;
        Event event;
        while (next_event(std::min(reached, ceiling), &event)) deliver(event);
        Lock lock(state().mutex);
        // Records due up to the ceiling have been delivered by now. A sleep that ends exactly at
        // the ceiling still passes; one microsecond more stops the run.
        if (reached > ceiling) stop_at_ceiling(state());
        state().now_us = std::max(state().now_us, reached);
    }
}

void schedule(uint64_t at_us, Event event) {
    Lock lock(state().mutex);
    event.at_us = at_us;
    state().events.emplace(at_us, event);
}

}  // namespace

// ---- the interposers' side ----------------------------------------------------------

namespace detail {

// Returns false for a path that is not simulated and leaves result alone. Otherwise result holds a
// descriptor, or -1 with errno set, and the return is true even for a failed open.
bool open_device(const char *path, int flags, int *result) {
    if (!path) return false;
    Lock lock(state().mutex);
    State &s = state();
    Kind kind;
    int fd;
    if (strcmp(path, kFbPath) == 0) {
        kind = Kind::Fb;
        fd = open_framebuffer(s, flags);
    } else if (strcmp(path, kRefreshPath) == 0 &&
               __atomic_load_n(&g_fast_refresh, __ATOMIC_RELAXED)) {
        // Counted at the open; the write goes straight to the C library, into the
        // stand-in file or into nothing.
        __atomic_add_fetch(&g_fast_refreshes, 1, __ATOMIC_RELAXED);
        *result = real::open(g_refresh_file ? g_refresh_file->c_str() : "/dev/null", flags, 0);
        return true;
    } else if (strcmp(path, kRefreshPath) == 0) {
        kind = Kind::Refresh;
        fd = fault(Fault::RefreshOpen) ? (errno = ENOENT, -1) : placeholder_descriptor(flags);
    } else if (strcmp(path, kMiscPath) == 0) {
        kind = Kind::Misc;
        fd = fault(Fault::MiscOpen) ? (errno = ENOENT, -1) : placeholder_descriptor(flags);
        // Failed opens are not counted here, although their flags are recorded below.
        if (fd >= 0) ++s.misc_opens;
    } else if (strcmp(path, kKeypadPath) == 0) {
        kind = Kind::Keypad;
        fd = open_keypad(s, flags);
    } else {
        return false;
    }
    s.open_flags[path].push_back(flags);
    if (fd >= 0) s.descriptors[fd] = kind;
    *result = fd;
    return true;
}

// Has to be called before the descriptor is really closed, because its close-on-exec flag is still
// read. Descriptors that are not simulated are ignored.
void on_close(int fd) {
    Lock lock(state().mutex);
    State &s = state();
    auto found = s.descriptors.find(fd);
    if (found == s.descriptors.end()) return;
    if (!close_on_exec(fd)) s.inheritable.push_back(path_of(found->second));
    if (found->second == Kind::Misc) ++s.misc_closes;
    if (found->second == Kind::Fb) note_fb_call(s, "close");
    // The system gives a closed number out again; left in the set, it would make a newly opened
    // keypad look unplugged.
    s.keypad_gone_fds.erase(fd);
    s.descriptors.erase(found);
}

namespace {

// Separate from write_device so that the lock is free again when the refresh is announced. False
// means that the write is not simulated and result was not set.
bool write_device_locked(int fd, const void *data, size_t count, ssize_t *result) {
    Lock lock(state().mutex);
    State &s = state();
    auto found = s.descriptors.find(fd);
    if (found == s.descriptors.end()) return false;
    const std::string bytes(static_cast<const char *>(data), data ? count : 0);
    switch (found->second) {
    case Kind::Refresh:
        if (fault(Fault::RefreshWrite)) return errno = EIO, *result = -1, true;
        // A write that takes nothing returns 0 and leaves errno alone, unlike the failure above.
        if (fault(Fault::RefreshWriteTakesNothing)) return *result = 0, true;
        refresh(s, false, bytes);
        *result = static_cast<ssize_t>(count);
        return true;
    case Kind::Fb:
        note_fb_call(s, "write %zu", count);
        // Holds all the bytes the caller offered, even when the write then fails or takes only a
        // part.
        s.fb_writes.push_back(bytes);
        if (fault(Fault::FbWrite)) return errno = EIO, *result = -1, true;
        *result = write_framebuffer(s, fd, data, count);
        return true;
    default:
        return false;
    }
}

// A command other than the library's two: with a handler (tavlo-sim) it runs for real or
// not at all; without one (tests) nothing real may ever run.
bool foreign_command(State &s, const char *command) {
    // refuse does not return, so past this line there is a handler. Its true lets the command run
    // for real, for which the callers return false; its false gives the result of a command that
    // was not found.
    if (!s.command_handler) refuse("refused to run a command", command);
    return s.command_handler(command ? command : "");
}

// A wait status holds the exit code in its second byte: 127 << 8 is 32512, from which WEXITSTATUS
// gives 127. The failing refresh command uses 1 << 8 in the same way for exit code 1.
constexpr int kCommandNotFound = 127 << 8;

// What system gives when no shell runs: -1 when no process can be started (fork fails),
// the shell's status 127 when /bin/sh cannot be run. False when a shell runs.
bool shell_cannot_run(int *status) {
    if (fault(Fault::ShellFork)) return errno = EAGAIN, *status = -1, true;
    if (fault(Fault::ShellMissing)) return *status = kCommandNotFound, true;
    return false;
}

bool run_command_locked(const char *command, int *status) {
    Lock lock(state().mutex);
    State &s = state();
    // Recorded before anything can fail or be refused.
    s.commands.push_back(command ? command : "(null)");
    if (command && strcmp(command, kRefreshCommand) == 0) {
        if (shell_cannot_run(status)) return true;
        // The shell's echo cannot write a refresh file that is missing either.
        if (fault(Fault::RefreshCommand) || fault(Fault::RefreshOpen)) {
            *status = 1 << 8;
            return true;
        }
        refresh(s, true, "1\n");
        *status = 0;
        return true;
    }
    if (foreign_command(s, command)) return false;
    *status = kCommandNotFound;
    return true;
}

// A pipe that holds the given output, read as the command's standard output. As popen's,
// its descriptor is close-on-exec only with the mode letter "e".
FILE *stream_of(State &s, const std::string &output, int status, const char *mode) {
    const bool cloexec = mode && strchr(mode, 'e');
    int pipe_fds[2];
    if (pipe2(pipe_fds, cloexec ? O_CLOEXEC : 0) != 0) refuse("pipe", strerror(errno));
    // Written in full before anyone reads, so the output has to fit into the pipe's buffer; a
    // longer one would block here with the lock held.
    if (real::write(pipe_fds[1], output.data(), output.size()) < 0)
        refuse("pipe write", strerror(errno));
    // With the writing end closed, the reader meets the end of file after the output.
    real::close(pipe_fds[1]);
    FILE *stream = fdopen(pipe_fds[0], "r");
    s.command_streams[stream] = status;
    return stream;
}

}  // namespace

bool write_device(int fd, const void *data, size_t count, ssize_t *result) {
    bool handled = write_device_locked(fd, data, count, result);
    announce_refresh();
    return handled;
}

bool ioctl_device(int fd, unsigned long request, void *arg, int *result) {
    Lock lock(state().mutex);
    State &s = state();
    auto found = s.descriptors.find(fd);
    if (found == s.descriptors.end()) return false;
    if (found->second == Kind::Fb) *result = framebuffer_ioctl(s, request, arg);
    else if (found->second == Kind::Misc) *result = misc_ioctl(s, request, arg);
    else return false;
    return true;
}

// The mapping is made on the caller's descriptor of the memfd, so a shared one shows the same
// memory that refresh reads. The chosen address is noted in the record but not passed on.
bool mmap_device(void *hint, size_t length, int prot, int flags, int fd, off_t offset,
                 void **result) {
    Lock lock(state().mutex);
    State &s = state();
    auto found = s.descriptors.find(fd);
    if (found == s.descriptors.end() || found->second != Kind::Fb) return false;
    char access[32], sharing[32];
    if (prot == (PROT_READ | PROT_WRITE)) snprintf(access, sizeof access, "read-write");
    else if (prot == PROT_READ) snprintf(access, sizeof access, "read-only");
    else snprintf(access, sizeof access, "prot 0x%x", static_cast<unsigned>(prot));
    if (flags == MAP_SHARED) snprintf(sharing, sizeof sharing, "shared");
    else snprintf(sharing, sizeof sharing, "flags 0x%x", static_cast<unsigned>(flags));
    note_fb_call(s, "mmap %zu %s %s offset %lld%s", length, access, sharing,
                 static_cast<long long>(offset), hint ? " at a chosen address" : "");
    if (fault(Fault::FbMmap)) {
        errno = ENOMEM;
        *result = MAP_FAILED;
        return true;
    }
    *result = real::mmap(nullptr, length, prot, flags, fd, offset);
    // A failed mapping has no address to give back and is not counted as live.
    if (*result != MAP_FAILED) s.fb_mappings.insert(*result);
    return true;
}

void on_munmap(void *addr, size_t length) {
    Lock lock(state().mutex);
    State &s = state();
    // Known by its start address alone. Unmapping anything else leaves no trace in the record.
    if (s.fb_mappings.erase(addr)) note_fb_call(s, "munmap %zu", length);
}

bool run_command(const char *command, int *status) {
    if (__atomic_load_n(&g_fast_refresh, __ATOMIC_RELAXED) && command &&
        strcmp(command, kRefreshCommand) == 0) {
        __atomic_add_fetch(&g_fast_refreshes, 1, __ATOMIC_RELAXED);
        *status = g_refresh_file_command ? real::system(g_refresh_file_command->c_str()) : 0;
        return true;
    }
    bool handled = run_command_locked(command, status);
    announce_refresh();
    return handled;
}

bool open_command(const char *command, const char *mode, FILE **stream) {
    Lock lock(state().mutex);
    State &s = state();
    s.commands.push_back(command ? command : "(null)");
    if (!command || strcmp(command, kVersionCommand) != 0) {
        // popen itself succeeds for a command that its shell cannot find. A refused command
        // therefore gets a stream without output, and the failure appears only as the status at
        // the close.
        if (foreign_command(s, command)) return false;
        *stream = stream_of(s, "", kCommandNotFound, mode);
        return true;
    }
    // popen starts its shell with posix_spawn, which reports a shell that cannot be run.
    if (fault(Fault::Popen) || fault(Fault::ShellFork) || fault(Fault::ShellMissing)) {
        errno = fault(Fault::ShellMissing) ? ENOENT : EAGAIN;
        *stream = nullptr;
        return true;
    }
    *stream = stream_of(s, s.hwver_output, 0, mode);
    return true;
}

bool close_command(FILE *stream, int *status) {
    Lock lock(state().mutex);
    State &s = state();
    auto found = s.command_streams.find(stream);
    if (found == s.command_streams.end()) return false;
    *status = found->second;
    s.command_streams.erase(found);
    // Read before fclose, which takes the descriptor away.
    if (!close_on_exec(fileno(stream))) s.inheritable.push_back(kVersionCommand);
    fclose(stream);
    return true;
}

void sleep_for(uint64_t us) {
    if (!virtual_time()) {
        real::sleep_us(us);
        return;
    }
    // Only threads other than the reader move the clock. If the reader moved it, it could wait in
    // deliver for a record that it has to take itself.
    if (!t_reader_thread) {
        advance_clock(us);
        return;
    }
    {
        Lock lock(state().mutex);
        state().other_sleeps.push_back(us);
    }
    // A wish for 100,000 us is recorded in full above but lasts 2,000 us here.
    real::sleep_us(std::min<uint64_t>(us, kLongestRealSleepUs));
}

bool virtual_time() {
    Lock lock(state().mutex);
    return !state().real_time;
}

uint64_t clock_moves() {
    Lock lock(state().mutex);
    return state().clock_moves;
}

void announce_open() {
    OpenListener listener;
    {
        Lock lock(state().mutex);
        // Copied under the lock and called without it, so the listener is free to wait for other
        // threads.
        listener = state().open_listener;
    }
    if (listener) listener();
}

bool on_reader_start() {
    Lock lock(state().mutex);
    // A thread that will not start is not counted, or the next sleep would wait for it to open the
    // keypad.
    if (fault(Fault::ReaderStart)) return false;
    ++state().readers_started;
    return true;
}

// A read of an unplugged keypad fails with ENODEV, also one that was blocked when the
// device went.
bool read_device(int fd, void *data, size_t count, ssize_t *result) {
    {
        // The lock covers only the look-up. The read below may block until a record comes, and the
        // thread that delivers it needs the lock.
        Lock lock(state().mutex);
        auto found = state().descriptors.find(fd);
        if (found == state().descriptors.end() || found->second != Kind::Keypad) return false;
    }
    ssize_t n = 0;
    if (!keypad_gone(fd)) n = real::read(fd, data, count);
    // Saved because the second question may change errno. That question is needed: an unplug
    // during the read wakes it with an ordinary end of file, which is turned into ENODEV here.
    const int read_error = errno;
    if (keypad_gone(fd)) return errno = ENODEV, *result = -1, true;
    errno = read_error;
    *result = n;
    return true;
}

void on_reader_running() {
    // Thread-local, so this has to run on the reader's own thread; pthread_self below relies on it
    // too.
    t_reader_thread = true;
    Lock lock(state().mutex);
    state().reader_running = true;
    state().reader_thread = pthread_self();
}

void on_reader_end() {
    Lock lock(state().mutex);
    // Also frees a sleeper in advance_clock when the reader ended without ever opening the keypad.
    ++state().readers_ended;
}

}  // namespace detail

// ---- devsim.h ---------------------------------------------------------------------------

void set_fault(Fault f, bool on) {
    Lock lock(state().mutex);
    state().faults[static_cast<int>(f)] = on;
}

// Clears the records of calls only. Open descriptors, mappings, faults, the clock, the glass, the
// list of inheritable descriptors and the counts of opens and closes stay as they are.
void forget_records() {
    Lock lock(state().mutex);
    State &s = state();
    s.open_flags.clear();
    s.fb_open_flags.clear();
    s.fb_writes.clear();
    s.fb_calls.clear();
    s.refreshes.clear();
    s.misc_calls.clear();
    s.commands.clear();
    s.main_sleeps.clear();
    s.other_sleeps.clear();
}

// To be called before the first open of the framebuffer or the first fb_memory, which create the
// memory with the size set by then.
void set_fb_size(uint32_t smem_len) {
    Lock lock(state().mutex);
    state().fb_size = smem_len;
}

uint32_t fb_size() {
    Lock lock(state().mutex);
    return state().fb_size;
}

// Creates the memory if nobody has opened the device yet, so that it can be filled beforehand.
// Null when the size is 0.
uint8_t *fb_memory() {
    Lock lock(state().mutex);
    create_framebuffer(state());
    return state().fb_view;
}

std::vector<int> fb_open_flags() {
    Lock lock(state().mutex);
    return state().fb_open_flags;
}

static int count_kind(Kind kind) {
    Lock lock(state().mutex);
    int n = 0;
    for (const auto &entry : state().descriptors) n += entry.second == kind;
    return n;
}

int fb_descriptors_open() { return count_kind(Kind::Fb); }

int fb_mappings_live() {
    Lock lock(state().mutex);
    return static_cast<int>(state().fb_mappings.size());
}

std::vector<uint8_t *> fb_mappings() {
    Lock lock(state().mutex);
    std::vector<uint8_t *> addresses;
    for (void *address : state().fb_mappings) addresses.push_back(static_cast<uint8_t *>(address));
    return addresses;
}

std::vector<std::string> fb_writes() {
    Lock lock(state().mutex);
    return state().fb_writes;
}

std::vector<std::string> fb_calls() {
    Lock lock(state().mutex);
    return state().fb_calls;
}

std::vector<int> open_flags(const std::string &path) {
    Lock lock(state().mutex);
    auto found = state().open_flags.find(path);
    // Looked up with find, so that asking for a path that was never opened adds no entry.
    return found == state().open_flags.end() ? std::vector<int>{} : found->second;
}

std::vector<Refresh> refreshes() {
    Lock lock(state().mutex);
    return state().refreshes;
}

int refresh_count() {
    Lock lock(state().mutex);
    return static_cast<int>(state().refreshes.size()) +
           __atomic_load_n(&g_fast_refreshes, __ATOMIC_RELAXED);
}

Glass glass() {
    Lock lock(state().mutex);
    return state().glass;
}

int refresh_descriptors_open() { return count_kind(Kind::Refresh); }

void set_fast_refresh(bool on) { __atomic_store_n(&g_fast_refresh, on, __ATOMIC_RELAXED); }

void set_refresh_file(const std::string &path) {
    // Takes effect only while set_fast_refresh is on. The command is put together here once, so
    // that a measured refresh builds no string; neither string is freed.
    g_refresh_file = new std::string(path);
    g_refresh_file_command = new std::string("echo \"1\" >" + path);
}

std::vector<std::string> inheritable_descriptors() {
    Lock lock(state().mutex);
    // First the descriptors that were inheritable when they were closed, then those that are
    // inheritable now.
    std::vector<std::string> found = state().inheritable;
    for (const auto &entry : state().descriptors)
        if (!close_on_exec(entry.first)) found.push_back(path_of(entry.second));
    return found;
}

std::vector<MiscCall> misc_calls() {
    Lock lock(state().mutex);
    return state().misc_calls;
}

void set_misc_word(unsigned long read_request, int32_t value) {
    Lock lock(state().mutex);
    // Cut to 32 bits like the request in misc_ioctl, or the look-up there would miss the word.
    state().misc_words[static_cast<uint32_t>(read_request)] = value;
}

int misc_opens() {
    Lock lock(state().mutex);
    return state().misc_opens;
}

int misc_closes() {
    Lock lock(state().mutex);
    return state().misc_closes;
}

void set_hwver_output(const std::string &output) {
    Lock lock(state().mutex);
    state().hwver_output = output;
}

std::vector<std::string> commands() {
    Lock lock(state().mutex);
    return state().commands;
}

uint64_t now_us() {
    Lock lock(state().mutex);
    // The virtual clock. While real time is on, sleep_for does not move it.
    return state().now_us;
}

void set_clock_ceiling_us(uint64_t us) {
    Lock lock(state().mutex);
    state().ceiling_us = us;
}

void event_at(uint64_t at_us, uint16_t code, int32_t value, uint16_t type) {
    // A single raw record: no scan code goes before it and no report follows it.
    schedule(at_us, record_event(type, code, value));
}

void key_at(uint64_t at_us, uint16_t code, int32_t value) {
    for (const Event &record : key_records(code, value)) schedule(at_us, record);
}

void press_at(uint64_t at_us, uint16_t code) {
    key_at(at_us, code, 1);
    // The release comes 20 ms later: a press at 1,000,000 is let go at 1,020,000, six records in
    // all.
    key_at(at_us + 20000, code, 0);
}

int32_t scan_code(uint16_t code) {
    for (const MatrixKey &key : kMatrix)
        if (key.code == code) return key.scan;
    // Code 35 is on the matrix and gives 1. Code 30 is not and gives 256 + 30 = 286.
    return kOffMatrixScan + code;
}

void short_record_at(uint64_t at_us, size_t bytes, uint16_t code) {
    std::string record = event_bytes(EV_KEY, code, 1);
    // At least one byte is missing whatever was asked for: with a record of 24 bytes, a request
    // for 100 gives 23. It is scheduled as no key press, so delivery waits only until it has been
    // read.
    record.resize(std::min(bytes, record.size() - 1));
    schedule(at_us, {0, record, false, 0});
}

void unplug_keypad() {
    Lock lock(state().mutex);
    State &s = state();
    s.keypad_unplugged = true;
    s.keypad_open = false;
    // The reader's descriptor stays open, since the reader still owns it, but its reads now give
    // ENODEV until it is closed.
    if (s.keypad_reader_fd >= 0) s.keypad_gone_fds.insert(s.keypad_reader_fd);
    if (s.keypad_writer_fd >= 0) detail::real::close(s.keypad_writer_fd);  // wakes a blocked read
    s.keypad_reader_fd = -1;
    s.keypad_writer_fd = -1;
}

void replug_keypad() {
    Lock lock(state().mutex);
    // Only allows the next open to succeed. The old descriptor stays dead, and records due before
    // that open are dropped.
    state().keypad_unplugged = false;
}

int keypad_opens() {
    Lock lock(state().mutex);
    return state().keypad_opens;
}

bool keypad_close_on_exec() {
    Lock lock(state().mutex);
    const int fd = state().keypad_reader_fd;
    return fd >= 0 && (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

bool keypad_opened() {
    Lock lock(state().mutex);
    return state().keypad_open;
}

std::vector<uint64_t> main_sleeps_us() {
    Lock lock(state().mutex);
    return state().main_sleeps;
}

std::vector<uint64_t> other_sleeps_us() {
    Lock lock(state().mutex);
    return state().other_sleeps;
}

void set_real_time(bool on) {
    Lock lock(state().mutex);
    // While this is on, sleeps do not advance the virtual clock and so deliver none of the
    // scheduled records; keys can then come through write_key_event.
    state().real_time = on;
}

void set_refresh_listener(RefreshListener listener) {
    Lock lock(state().mutex);
    state().refresh_listener = listener;
}

void set_misc_listener(MiscListener listener) {
    Lock lock(state().mutex);
    state().misc_listener = listener;
}

void set_open_listener(OpenListener listener) {
    Lock lock(state().mutex);
    state().open_listener = listener;
}

void set_limit_listener(LimitListener listener) {
    Lock lock(state().mutex);
    state().limit_listener = listener;
}

void set_command_handler(CommandHandler handler) {
    Lock lock(state().mutex);
    state().command_handler = handler;
}

void press_after_keypad_open(uint64_t offset_us, uint16_t code) {
    Lock lock(state().mutex);
    State &s = state();
    for (int value : {1, 0}) {
        const uint64_t at_us = offset_us + (value ? 0 : 20000);
        for (const Event &record : key_records(code, value)) {
            // After the first open the offset counts from the latest one. With the keypad opened
            // at 3,000,000, an offset of 100,000 gives a press at 3,100,000 and a release at
            // 3,120,000.
            if (s.keypad_opens > 0) schedule(s.keypad_open_us + at_us, record);
            else s.after_keypad_open.emplace_back(at_us, record);
        }
    }
}

void set_clock_gate(ClockGate gate) {
    Lock lock(state().mutex);
    state().clock_gate = gate;
}

bool keypad_open_time(uint64_t *at_us) {
    Lock lock(state().mutex);
    // Written only when the keypad is open; otherwise the caller's value stays.
    if (state().keypad_open) *at_us = state().keypad_open_us;
    return state().keypad_open;
}

bool write_key_event(uint16_t code, int32_t value) {
    Lock lock(state().mutex);
    State &s = state();
    // Writes at once, without the schedule and without waiting for the reader as deliver does;
    // keypad_drained tells when the records have been read. A failure halfway leaves the earlier
    // records in the queue.
    if (!s.keypad_open || s.keypad_writer_fd < 0) return false;
    for (const Event &record : key_records(code, value))
        if (detail::real::write(s.keypad_writer_fd, record.bytes.data(), record.bytes.size()) !=
            static_cast<ssize_t>(record.bytes.size()))
            return false;
    return true;
}

bool keypad_drained() {
    Lock lock(state().mutex);
    const State &s = state();
    int queued = 0;
    // A keypad that is closed or cannot be asked counts as drained, so that a caller waiting for
    // this does not wait forever.
    return !s.keypad_open || s.keypad_reader_fd < 0 ||
           detail::real::ioctl(s.keypad_reader_fd, FIONREAD, &queued) != 0 || queued == 0;
}

int reader_threads_started() {
    Lock lock(state().mutex);
    return state().readers_started;
}

bool reader_thread(pthread_t *thread) {
    Lock lock(state().mutex);
    if (state().reader_running) *thread = state().reader_thread;
    return state().reader_running;
}

}  // namespace devsim
