// The device simulator: linked into a program (tests, tavlo-sim), it stands in for
// /dev/fb0, /proc/glcd/refresh, /dev/misc0, the version command and /dev/input/event0.
// The library is unchanged: its open, ioctl, mmap, munmap, write, close, system, popen,
// pclose, usleep, read and pthread_create calls reach the definitions in sim/interpose.cpp
// first, and its fstat calls those in sim/device_stat.cpp.
//
// Time: in tests usleep runs a virtual clock on every thread but the keypad reader's (the
// sleeps of two threads take turns, each moving the clock by its length). A sleep
// delivers the key events scheduled up to its end and returns only when the reader has
// taken them; a sleep of the reader (its back-off) is recorded and really sleeps,
// briefly. The first sleep after the reader was started returns once the reader has
// opened the device, or, when the open failed, once the reader has ended (its messages
// are then in the log). A virtual clock past the ceiling, or a hand-over that does not
// complete within 5 s of real time, aborts the program with a message.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <string>
#include <vector>

namespace devsim {

constexpr int kWidth = 132;
constexpr int kHeight = 64;
constexpr int kPanelBytes = 1056;

// What a person sees on the LCD: the panel buffer decoded (page layout, turned back).
struct Glass {
    bool px[kHeight][kWidth] = {};

    bool at(int x, int y) const { return px[y][x]; }
    // 64 rows of 132 characters, '#' ink and '.' background, each row ending in '\n'.
    std::string text() const;
    static Glass from_text(const std::string &text);
    static Glass from_panel(const uint8_t *panel);
    int ink_count() const;
    bool operator==(const Glass &other) const;
    bool operator!=(const Glass &other) const { return !(*this == other); }
};

// Each step of a device that a caller can see fail.
enum class Fault {
    FbOpen,          // open("/dev/fb0") fails
    FbFixInfo,       // FBIOGET_FSCREENINFO fails
    FbVarInfo,       // FBIOGET_VSCREENINFO fails
    FbMmap,          // mmap of the framebuffer fails
    FbWrite,         // write on a /dev/fb0 descriptor fails
    RefreshOpen,     // /proc/glcd/refresh is missing (the shell's refresh command fails too)
    RefreshWrite,    // write on the refresh file fails
    RefreshCommand,  // the shell's refresh command fails (exit status 1, nothing refreshed)
    MiscOpen,        // open("/dev/misc0") fails
    MiscIoctl,       // every misc request fails
    Popen,           // the shell cannot be started for the version command
    ShellFork,       // no shell can start, as when fork fails: system gives -1, popen null
    ShellMissing,    // /bin/sh cannot be run: system gives the shell's status 127, popen null
    RefreshWriteTakesNothing,  // a write on the refresh file returns 0: nothing taken
    KeypadOpen,                // /dev/input/event0 is missing
    KeypadRead,                // every read of the keypad fails with an error
    KeypadClosed,              // every read of the keypad returns 0 bytes
    ReaderStart,               // pthread_create of the keypad reader fails (EAGAIN)
    KeypadReadsGone,           // the keypad opens, but every read fails with ENODEV
    Count
};
void set_fault(Fault fault, bool on = true);

// Long runs (fuzzing): drops every record kept so far (opens, writes, refreshes, misc
// calls, commands, sleeps), so that memory stays flat. The devices' state stays.
void forget_records();

// ---- framebuffer ------------------------------------------------------------------
// smem_len that the driver reports; set before the first open. Default 4096, so that
// tests see that nothing beyond the first 1056 bytes is touched.
void set_fb_size(uint32_t smem_len);
uint32_t fb_size();
// The simulator's own view of the framebuffer memory (created at the first open).
uint8_t *fb_memory();
std::vector<int> fb_open_flags();  // the flag word of every open of /dev/fb0, in order
// The same for any of the device paths ("/dev/misc0", "/proc/glcd/refresh", ...).
std::vector<int> open_flags(const std::string &path);
int fb_descriptors_open();  // /dev/fb0 descriptors not closed yet
// The library's device descriptors and command streams that a program started with exec
// would inherit (not close-on-exec): the path or command of each, checked at its close,
// and for those still open, now.
std::vector<std::string> inheritable_descriptors();
int fb_mappings_live();                // mappings of /dev/fb0 not unmapped yet
std::vector<uint8_t *> fb_mappings();  // their addresses, lowest first
std::vector<std::string> fb_writes();  // the bytes of every write on /dev/fb0
// Every call on /dev/fb0 and its mapping, in order: "open 0x1002", "FBIOGET_FSCREENINFO",
// "FBIOGET_VSCREENINFO", "mmap 4096 read-write shared offset 0" (or "read-only"),
// "write 5", "munmap 4096", "close". A descriptor keeps the access mode it was opened
// with, as the driver's would: a read-only one fails writes (EBADF) and writable shared
// mappings (EACCES).
std::vector<std::string> fb_calls();

// ---- refresh ----------------------------------------------------------------------
struct Refresh {
    bool by_command;    // true: the shell command; false: a write on the refresh file
    std::string bytes;  // what reached the refresh file: "1\n" or "1"
    uint64_t at_us;     // the virtual clock at the refresh
};
std::vector<Refresh> refreshes();
int refresh_count();
Glass glass();  // the glass at the last refresh (blank before any)
int refresh_descriptors_open();
// Benchmarks: the refresh command is accepted and only counted (refresh_count), without
// a lock, a record or decoding, so that a frame costs the library's own work only. An
// open of the refresh file is counted as a refresh, and its write goes to /dev/null.
void set_fast_refresh(bool on);
// Benchmarks, with the fast refresh: a real file stands in for the refresh file. The
// refresh command then really runs in a shell, its echo redirected into that file, and
// the refresh file's opens open it, so a refresh costs what it costs on the board: a
// process, or an open, a write and a close. Set it once.
void set_refresh_file(const std::string &path);

// ---- misc device ------------------------------------------------------------------
struct MiscCall {
    unsigned long request;
    uint32_t arg;  // the value argument of a write request (low 32 bits); 0 for reads
};
std::vector<MiscCall> misc_calls();
void set_misc_word(unsigned long read_request, int32_t value);  // the answer of a read
int misc_opens();
int misc_closes();

// ---- version command ----------------------------------------------------------------
// Everything the command writes to its standard output ("59.0.0.1\n" and so on).
// The default is "1.0.0.0.0.0.0.0\n".
void set_hwver_output(const std::string &output);
std::vector<std::string> commands();  // every system() and popen() command, in order
int command_streams_open();           // streams of the version command not closed with pclose yet

// ---- keypad and time ----------------------------------------------------------------
uint64_t now_us();                       // the virtual clock
void set_clock_ceiling_us(uint64_t us);  // default 10 virtual minutes
// The keypad speaks as the kernel's matrix keypad driver does: every press and every
// release is three records, EV_MSC/MSC_SCAN with the key's scan code as the value, then
// EV_KEY with value 1 (press) or 0 (release), then EV_SYN/SYN_REPORT; a held key's
// auto-repeat is EV_KEY with value 2 and a report.
// The scan code of a key code: its place on the 6 x 4 matrix, row * 4 + column (confirm,
// code 35, is 1); codes that are not on the keypad get 0x100 + code.
int32_t scan_code(uint16_t code);
// Schedule one raw input record at a virtual time (type EV_KEY unless given).
void event_at(uint64_t at_us, uint16_t code, int32_t value, uint16_t type = 1);
// Schedule the records of one key event: value 1 press, 0 release, 2 auto-repeat.
void key_at(uint64_t at_us, uint16_t code, int32_t value);
// A key press: down at at_us, up 20 ms later.
void press_at(uint64_t at_us, uint16_t code);
// A record shorter than struct input_event, delivered as one read: the first bytes of
// a key-down event of that code (a reader that took it would store the code).
void short_record_at(uint64_t at_us, size_t bytes, uint16_t code = 0);
// The keypad is unplugged while the reader runs: every read of its descriptor, one that
// is blocked included, fails with ENODEV, and opening the device fails with ENOENT until
// it is plugged in again. Events due meanwhile are dropped.
void unplug_keypad();
void replug_keypad();
int keypad_opens();                       // successful opens of /dev/input/event0
bool keypad_close_on_exec();              // the reader's descriptor has FD_CLOEXEC
bool keypad_opened();                     // the reader has the device open now
std::vector<uint64_t> main_sleeps_us();   // sleeps that moved the virtual clock
std::vector<uint64_t> other_sleeps_us();  // usleep arguments of the reader (back-off)
int reader_threads_started();             // threads started on kpad_thread
// The reader's descriptor of the keypad (-1 while it has none). A host that closes it
// ends the reader's hold on the device: a read blocked on it returns 0 bytes, and the
// device stays closed until the reader opens it again. fstat on it gives a character
// device with the input device's numbers (13, 64), as the kernel's would.
int keypad_descriptor();
bool reader_in_read();           // the reader is in a read of the keypad now
int keypad_reads_interrupted();  // keypad reads that a signal ended with EINTR
// The last of them, once it runs (false before): benchmarks look at its stack.
bool reader_thread(pthread_t *thread);

// ---- a host program run under tavlo-sim -----------------------------------------------
// Real time instead of the virtual clock: every usleep really sleeps.
void set_real_time(bool on);
// Called after every decoded refresh with the glass and the virtual clock, outside the
// simulator's lock, so that it may wait for whoever shows the glass.
using RefreshListener = void (*)(const Glass &glass, uint64_t at_us);
void set_refresh_listener(RefreshListener listener);
// Called on every accepted LED, extension-LED and backlight write request.
using MiscListener = void (*)(unsigned long request, uint32_t word);
void set_misc_listener(MiscListener listener);
// Called after every open of a device path (whether it succeeded or not), outside the
// simulator's lock.
using OpenListener = void (*)();
void set_open_listener(OpenListener listener);
// Called, in place of the abort, when the virtual clock would pass its ceiling, with the
// ceiling, whether the keypad was opened, and how many scheduled key presses are left.
// It must not return.
using LimitListener = void (*)(uint64_t at_us, bool keypad_opened, unsigned keys_left);
void set_limit_listener(LimitListener listener);
// Decides about every system() or popen() command other than the library's two: true
// runs it for real, false leaves it unrun with the shell's "command not found" status
// (127). Without a handler such a command aborts the program, so that a test never
// runs anything real.
using CommandHandler = bool (*)(const char *command);
void set_command_handler(CommandHandler handler);
// A key press (down, up 20 ms later) at a virtual time counted from the opening of the
// keypad, so that a script need not know how long the host takes to reach its form.
void press_after_keypad_open(uint64_t offset_us, uint16_t code);
// Real time: the records of one key event (value 1, 0 or 2) written to the open keypad
// at once; false while it is closed.
bool write_key_event(uint16_t code, int32_t value);
// Real time: true once the reader has read every event written to the keypad (or the
// keypad is closed).
bool keypad_drained();
// A stepped run (a tavlo-sim scenario): before the clock moves from now_us towards
// wanted_us, the gate gives how far it may go, waiting first as long as it must; a sleep
// then goes on in steps until it has lasted its time.
using ClockGate = uint64_t (*)(uint64_t now_us, uint64_t wanted_us);
void set_clock_gate(ClockGate gate);
// When the keypad was opened, on the virtual clock; false while it is not open.
bool keypad_open_time(uint64_t *at_us);

}  // namespace devsim
