// The device simulator: linked into a program (tests, tavlo-sim), it stands in for
// /dev/fb0, /proc/glcd/refresh, /dev/misc0, the version command and /dev/input/event0.
// The library is unchanged: its open, ioctl, mmap, munmap, write, close, system, popen,
// pclose and read calls reach the definitions in sim/devices/device_interposers.cpp first, its
// usleep and pthread_create calls those in sim/devices/thread_interposers.cpp, and its fstat
// calls those in sim/devices/device_stat.cpp.
//
// Time: in tests usleep runs a virtual clock on every thread but the keypad reader's (the
// sleeps of two threads take turns, each moving the clock by its length). A sleep
// delivers the key events scheduled up to its end and returns only when the reader has
// taken them; a sleep of the reader (its back-off) is recorded and really sleeps,
// briefly. The first sleep after the reader was started returns once the reader has
// opened the device, or, when the open failed, once the reader has ended (its messages
// are then in the log). A virtual clock past the ceiling, or a hand-over that does not
// complete within 5 s of real time, aborts the program with a message.
//
// This header is the tests' view: the faults to set and the records to check. What the
// benchmarks and the preloaded form of tavlo-sim set besides is in sim/devices/hooks.h.
#pragma once

#include <signal.h>

#include <cstdint>
#include <string>
#include <vector>

#include "glass/glass.h"

namespace devsim {

constexpr int kWidth = 132;
constexpr int kHeight = 64;
constexpr int kPanelBytes = 1056;

// What a person sees on the LCD (glass/glass.h).
using Glass = glass::Glass;
static_assert(kWidth == glass::kWidth && kHeight == glass::kHeight, "the glass is the panel's");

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
    // A signal (a handler without SA_RESTART) interrupts the reads of the version
    // command's output: the first one, and the one that waits for the rest after a first
    // part of 3 bytes, give EINTR.
    VersionReadInterrupted,
    KeypadReadsGone,  // the keypad opens, but every read fails with ENODEV
    // A write on /dev/fb0 takes only the first half of its bytes (at least one), as fbdev
    // cuts a write at the end of the driver's memory: the count it gives is short, and
    // the rest of the frame stays as it was.
    FbWriteShort,
    // /proc/misc/hwver is missing: the version command's cat says so on standard error,
    // prints nothing and exits with 1.
    VersionMissing,
    // /dev/input/event0 may only be read: an open for writing fails with EACCES, as a
    // user's open of a 0644 node does.
    KeypadReadOnly,
    // The keypad is a FIFO, as on a test rig: fstat on it gives a FIFO (device number 0),
    // the type and number that every pipe has.
    KeypadFifo,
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
// Plugged in again on /dev/input/event<node>, as the kernel does when the node it had is
// taken meanwhile.
void replug_keypad(int node = 0);
// An input device's name (EVIOCGNAME) and id (EVIOCGID).
struct InputDevice {
    std::string name;
    uint16_t bustype, vendor, product, version;
};
InputDevice keypad_device();  // the keypad's: "matrix-keypad" on the host bus
InputDevice usb_mouse();      // a USB mouse's, whose buttons are codes 272 to 274
// Another input device on /dev/input/event<node> (one at a time): it opens, answers its
// name and id, and its reads block. node -1 unplugs it.
void plug_other_input(int node, const InputDevice &device);
// The event node that the reader holds open now (-1: none).
int reader_node();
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
// The signals that the reader thread blocked at its latest read of the keypad; false
// before its first read.
bool reader_blocked_signals(sigset_t *blocked);

// A timer of the host on the virtual clock (as setitimer's): the signal falls due every
// period_us from now on; 0 stops it. It is raised on the thread whose sleep the clock
// passes it in. When that thread takes it with a handler, the sleep ends there as a real
// one does: usleep gives -1 with EINTR (SA_RESTART or not), the clock at the signal's
// time. A signal that the thread blocks or the process ignores lets the sleep go on.
void signal_every(uint64_t period_us, int signal_number);

}  // namespace devsim
