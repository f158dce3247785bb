// The simulator's hooks for the programs that drive it otherwise than a test does: the
// benchmarks, which want a frame to cost the library's own work only, and the preloaded
// form under tavlo-sim (sim/preload/), which shows the host's screens, lights and commands
// to the front end as they happen and lets it drive the clock and the keypad.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <string>

#include "sim/devices/devsim.h"

namespace devsim {

// ---- benchmarks -------------------------------------------------------------------
// Benchmarks: the refresh command is accepted and only counted (refresh_count), without
// a lock, a record or decoding, so that a frame costs the library's own work only. An
// open of the refresh file is counted as a refresh, and its write goes to /dev/null.
void set_fast_refresh(bool on);
// Benchmarks, with the fast refresh: a real file stands in for the refresh file. The
// refresh command then really runs in a shell, its echo redirected into that file, and
// the refresh file's opens open it, so a refresh costs what it costs on the board: a
// process, or an open, a write and a close. Set it once.
void set_refresh_file(const std::string &path);
// The last keypad reader thread started, once it runs (false before): benchmarks look at
// its stack.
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
// A keypad reader thread runs and has not ended: it will notice an unplug and a replug.
bool keypad_reader_alive();

}  // namespace devsim
