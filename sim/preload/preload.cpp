// The simulator preloaded into an unchanged host program by tavlo-sim, and into every
// program that the host's processes start: it judges whether the program may run
// (sim/preload/program_judge.h), carries itself into the programs it starts
// (sim/preload/exec_carrier.h), shows the front end every refresh, the lights and the commands,
// and ends a scripted run that reaches the virtual clock's ceiling with a message.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "sim/devices/devices.h"
#include "sim/devices/devsim.h"
#include "sim/devices/hooks.h"
#include "sim/devices/scheduler.h"
#include "sim/preload/link.h"
#include "sim/preload/link_client.h"
#include "sim/preload/exec_carrier.h"
#include "sim/preload/program_judge.h"
#include "sim/preload/template_lint.h"
#include "sim/preload/screen_watch.h"
#include "sim/preload/syscall_trap.h"

namespace {

namespace link = devsim::link;
using devsim::link_client::send_and_wait;

namespace device = devsim::device;

// The status of a process stopped at the ceiling; tavlo-sim reports its own.
constexpr int kStoppedStatus = 124;

bool g_commands_allowed = false;

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "tavlo-sim: %s\n", what);
    _exit(70);
}

void on_refresh(const devsim::Glass &glass, uint64_t at_us) {
    const link::Screen screen = link::screen_of(glass, at_us);
    send_and_wait(&screen, sizeof screen);
}

void on_misc_write(unsigned long request, uint32_t word) {
    static std::mutex mutex;
    static link::Lights shown;
    std::lock_guard<std::mutex> lock(mutex);
    link::Lights lights = shown;
    if (request == device::kSetLed) {
        lights.led = word;
        devsim::set_misc_word(device::kGetLed, static_cast<int32_t>(word));
    } else if (request == device::kSetBacklight) {
        lights.backlight = word;
        devsim::set_misc_word(device::kGetBacklight, static_cast<int32_t>(word));
    } else if (request == device::kSetExtLed) {
        lights.ext_led = word;
    }
    if (lights.led == shown.led && lights.ext_led == shown.ext_led &&
        lights.backlight == shown.backlight)
        return;
    shown = lights;
    send_and_wait(&lights, sizeof lights);
}

bool on_command(const char *command) {
    std::string message(sizeof(link::Command), '\0');
    link::Command header;
    header.ran = g_commands_allowed;
    memcpy(&message[0], &header, sizeof header);
    message += command;
    if (message.size() > link::kMaxMessage) message.resize(link::kMaxMessage);
    send_and_wait(message.data(), message.size());
    if (g_commands_allowed) devsim::exec_carrier::restore_environment();
    return g_commands_allowed;
}

// The front end learns that the run has reached the simulator.
void on_device_open() {
    static bool told = false;
    if (__atomic_exchange_n(&told, true, __ATOMIC_SEQ_CST)) return;
    const link::Device device;
    send_and_wait(&device, sizeof device);
}

[[noreturn]] void on_limit(uint64_t at_us, bool keypad_opened, unsigned keys_left) {
    link::Limit limit;
    limit.at_us = at_us;
    limit.keypad_opened = keypad_opened;
    limit.keys_left = keys_left;
    send_and_wait(&limit, sizeof limit);
    _exit(kStoppedStatus);
}

bool g_stepped = false;

// The last of the process's clock, which the front end reports the run's end at. On a
// connection of its own, and never ending the process: its exit status stays its own.
__attribute__((destructor)) void report_end() {
    if (!g_stepped) return;
    link::End end;
    end.at_us = devsim::now_us();
    devsim::link_client::report_and_wait(&end, sizeof end);
}

bool has_word(const char *text, const char *word) { return text && strstr(text, word); }

// Host programs, and every program that a process with the filter starts (its C library
// lies elsewhere, where the filter that it inherits does not see its calls); not a wrapper
// script that tavlo-sim starts, nor a program that a sanitizer's runtime runs in, which
// blocks every signal while it starts a thread (a trap while SIGSYS is blocked ends the
// process).
bool traps_waits() {
    for (const char *runtime : {"__asan_init", "__tsan_init", "__msan_init", "__hwasan_init"})
        if (dlsym(RTLD_DEFAULT, runtime)) return false;
    return devsim::program_judge::runs_host_program() || devsim::syscall_trap::filtered();
}

// glibc gives a constructor the program's arguments.
__attribute__((constructor)) void start_simulation(int argc, char **argv, char **) {
    const char *name = getenv(link::kSocketVariable);
    const char *mode = getenv(link::kModeVariable);
    if (!name || !mode) fail("the simulator runs only under tavlo-sim (no link to a front end)");
    const bool interactive = has_word(mode, link::kInteractive);
    const bool stepped = !interactive && has_word(mode, link::kStepped);
    g_commands_allowed = has_word(mode, link::kCommandsAllowed);
    g_stepped = stepped;
    if (has_word(mode, link::kLint)) devsim::template_lint::enable();
    devsim::set_real_time(interactive);
    devsim::link_client::configure(name, interactive, stepped);
    devsim::screen_watch::configure(has_word(mode, link::kCoverage));
    if (stepped) devsim::set_clock_gate(devsim::link_client::stepped_clock);
    if (!interactive) devsim::detail::scheduler::enable();
    devsim::exec_carrier::start();
    devsim::program_judge::judge(argc, argv, g_commands_allowed);
    if (!interactive && traps_waits()) devsim::syscall_trap::install();
    if (!interactive && devsim::syscall_trap::filtered())
        devsim::detail::scheduler::every_wait_seen(devsim::syscall_trap::own_syscall);
    // A pipe would hold the host's printf output back until it exits.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    devsim::set_refresh_listener(on_refresh);
    devsim::set_misc_listener(on_misc_write);
    devsim::set_command_handler(on_command);
    devsim::set_open_listener(on_device_open);
    devsim::set_limit_listener(on_limit);
}

}  // namespace
