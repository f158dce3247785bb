// The simulated devices' state: one record under one lock, a group for each device, so
// that each of the files behind the interposers (device_files.cpp, framebuffer.cpp,
// refresh.cpp, misc_device.cpp, commands.cpp, keypad.cpp, key_events.cpp, clock.cpp)
// keeps to its own group; and what those files call of each other.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/devices/devices.h"
#include "sim/devices/hooks.h"
#include "sim/devices/state.h"

namespace devsim {
namespace detail {

enum class Kind { Fb, Refresh, Misc, Keypad, OtherInput };

// What one read of the keypad gives: a record of the kernel's, or a part of one.
struct Event {
    uint64_t at_us;
    std::string bytes;
    bool key_down;  // a press, which the reader stores as the last key
    uint16_t code;
};

struct FileState {
    std::map<int, Kind> descriptors;
    std::map<std::string, std::vector<int>> open_flags;  // by path
    std::vector<std::string> inheritable;                // closed while not close-on-exec
    OpenListener open_listener = nullptr;
};

struct FramebufferState {
    uint32_t size = 4096;
    int memfd = -1;
    uint8_t *view = nullptr;
    std::vector<int> open_flags;
    std::vector<std::string> writes;
    std::vector<std::string> calls;
    std::set<void *> mappings;
};

struct RefreshState {
    std::vector<Refresh> records;
    Glass glass;
    RefreshListener listener = nullptr;
    bool to_announce = false;
};

struct MiscState {
    std::vector<MiscCall> calls;
    std::map<unsigned long, int32_t> words;  // the answers of the reads
    int opens = 0;
    int closes = 0;
    MiscListener listener = nullptr;
};

struct CommandState {
    std::string version_output = device::kDefaultVersion;  // what the command writes
    std::vector<std::string> log;                          // every command, in order
    std::map<FILE *, int> streams;                         // each with the status that pclose gives
    CommandHandler handler = nullptr;
};

struct KeypadState {
    std::multimap<uint64_t, Event> events;               // scheduled on the clock
    std::vector<std::pair<uint64_t, Event>> after_open;  // offsets from the first open
    bool open = false;                                   // the reader has the device open now
    uint64_t open_us = 0;  // its latest open: events due before it are dropped
    int opens = 0;
    bool unplugged = false;
    std::set<int> gone_fds;  // descriptors of the unplugged device: reads give ENODEV
    int reader_fd = -1;
    std::atomic<int> writer_fd{-1};  // the kernel's end: out of the host's reach
    bool in_read = false;            // the reader is in a read of the keypad
    int reads_interrupted = 0;       // keypad reads that a signal ended with EINTR
    bool read_seen = false;          // the reader has read once: read_mask is its mask
    sigset_t read_mask = {};
    int node = 0;  // the event node that the keypad is on while plugged in
    // Another input device (a mouse, say) on an event node; -1: none. Its reads block.
    int other_node = -1;
    InputDevice other;
    std::atomic<int> other_writer_fd{-1};
    int readers_started = 0;
    int readers_ended = 0;
    bool reader_running = false;
    pthread_t reader_thread = {};
};

struct ClockState {
    bool real_time = false;
    uint64_t now_us = 0;
    uint64_t moves = 0;
    uint64_t ceiling_us = 10ull * 60 * 1000 * 1000;
    ClockGate gate = nullptr;
    LimitListener limit_listener = nullptr;
    uint64_t signal_period_us = 0;  // the host's timer; 0: none
    uint64_t next_signal_us = 0;
    int signal_number = 0;
    std::vector<uint64_t> sleeps;         // those that moved the clock
    std::vector<uint64_t> reader_sleeps;  // the keypad reader's, real and brief
};

struct State {
    std::recursive_mutex mutex;
    bool faults[static_cast<int>(Fault::Count)] = {};
    FileState files;
    FramebufferState fb;
    RefreshState refresh;
    MiscState misc;
    CommandState commands;
    KeypadState keypad;
    ClockState clock;
};

State &state();
using Lock = std::lock_guard<std::recursive_mutex>;
bool fault(Fault fault);
[[noreturn]] void refuse(const char *what, const char *detail);
bool close_on_exec(int fd);
// A line that a command of the board's (its shell, its cat) writes on the host's standard
// error, as the real one would.
void say_as_the_board(const char *line);
// A descriptor for a device without a file of its own, close-on-exec only when the caller
// asked for it, as the device's own open would be.
int placeholder_descriptor(int flags);

// Called without the lock held, so that the reader can open and read meanwhile. On the
// real clock: the host's own clock may be the virtual one.
template <typename Done>
void wait_real_time(Done done, const char *what, uint64_t detail_value) {
    constexpr uint64_t kHandOverTimeoutUs = 5000000;
    const uint64_t deadline = real::monotonic_us() + kHandOverTimeoutUs;
    while (!done()) {
        if (real::monotonic_us() > deadline) {
            char message[160];
            snprintf(message, sizeof message, "%s (%llu)", what,
                     static_cast<unsigned long long>(detail_value));
            refuse("hand-over timed out", message);
        }
        real::sleep_us(50);
    }
}

// device_files.cpp
bool descriptor_is(int fd, Kind kind);  // a descriptor of that device, open

// framebuffer.cpp
int open_framebuffer(State &s, int flags);
ssize_t write_framebuffer(State &s, int fd, const void *data, size_t count);
int framebuffer_ioctl(State &s, unsigned long request, void *arg);
void framebuffer_closed(State &s);

// refresh.cpp
bool open_fast_refresh(int flags, int *fd);  // false: the fast refresh is off
int open_refresh_file(int flags);
ssize_t write_refresh_file(State &s, const void *data, size_t count);
bool fast_refresh_command(const char *command, int *status);  // false: not taken
int refresh_command(State &s);                                // the shell's status
// After a refresh, outside the lock: a listener may wait for its front end, which may
// be handing a key over meanwhile.
void announce_refresh();

// misc_device.cpp
int open_misc(State &s, int flags);
int misc_ioctl(State &s, unsigned long request, void *arg);
void misc_closed(State &s);

// keypad.cpp
// An open of /dev/input/eventN: the keypad's, the other device's, or ENOENT.
int open_input_node(State &s, int node, int flags, Kind *kind);
int input_ioctl(State &s, int fd, Kind kind, unsigned long request, void *arg);
void keypad_closed(State &s, int fd);  // any descriptor; the keypad's among them
void input_descriptor_opened(int fd, int node);
void keypad_after_fork_in_child(State &s);
bool on_reader_thread();
// A reader was started but has neither opened the device nor ended.
bool reader_settling(const State &s);

// clock.cpp
// The clock moves to end_us, in the steps a gate allows, delivering the events due; past
// the ceiling the process stops. Called without the lock held.
void advance_clock_to(uint64_t end_us);

// key_events.cpp
// The next scheduled event due by until_us, taken from the schedule; the clock moves to it.
bool next_event(uint64_t until_us, Event *event);
void deliver(const Event &event);    // to the open keypad, once the reader has taken it
unsigned keys_left(const State &s);  // key presses still to come

}  // namespace detail
}  // namespace devsim
