// The simulator preloaded into an unchanged host program by tavlo-sim: it connects to the
// front end, shows it every refresh and the lights, and hands its keys to the keypad.
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "sim/devsim.h"
#include "sim/link.h"

namespace {

namespace link = devsim::link;

constexpr unsigned long kSetLed = 0x40044D07;
constexpr unsigned long kGetLed = 0x80044D08;
constexpr unsigned long kSetBacklight = 0x40044D09;
constexpr unsigned long kGetBacklight = 0x80044D0A;
constexpr unsigned long kSetExtLed = 0x40044D11;

int g_socket = -1;
bool g_allow_commands = false;
bool g_stepped = false;

struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    unsigned acks = 0;
    std::deque<uint16_t> keys;
    link::Lights lights;
    uint64_t clock_limit = 0;               // stepped: as far as the clock may run
    uint64_t idle_sent_at = UINT64_MAX;     // stepped: the time of the Idle sent since the last Advance
};
// Shared with the link's two threads, which are still waiting when the host exits:
// never destroyed. Made on first use: the constructor below may run before the static
// initialisers of this file.
Shared &shared() {
    static Shared *s = new Shared;
    return *s;
}

[[noreturn]] void fail(const char *what) {
    fprintf(stderr, "tavlo-sim: %s\n", what);
    _exit(70);
}

// The front end has gone: nothing is left to show the screens or type keys, so the host
// ends at once (without a message: its standard error went with the front end).
[[noreturn]] void front_end_gone() { _exit(0); }

void send_message(const void *data, size_t size) {
    if (send(g_socket, data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) front_end_gone();
}

// The front end has shown the message (and taken the host's earlier output) before the
// host goes on, so that screens, lights, commands and log lines come out in the order
// they happened. Called with the shared lock held.
void send_and_wait(std::unique_lock<std::mutex> &lock, const void *data, size_t size) {
    const unsigned expected = shared().acks + 1;
    send_message(data, size);
    shared().changed.wait(lock, [&] { return shared().acks >= expected; });
}

void on_refresh(const devsim::Glass &glass, uint64_t at_us) {
    link::Screen screen;
    screen.at_us = at_us;
    for (int y = 0; y < devsim::kHeight; ++y)
        for (int x = 0; x < devsim::kWidth; ++x)
            if (glass.at(x, y)) {
                const int bit = x + devsim::kWidth * y;
                screen.pixels[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
            }
    std::unique_lock<std::mutex> lock(shared().mutex);
    send_and_wait(lock, &screen, sizeof screen);
}

void on_misc_write(unsigned long request, uint32_t word) {
    std::unique_lock<std::mutex> lock(shared().mutex);
    link::Lights lights = shared().lights;
    if (request == kSetLed) {
        lights.led = word;
        devsim::set_misc_word(kGetLed, static_cast<int32_t>(word));
    } else if (request == kSetBacklight) {
        lights.backlight = word;
        devsim::set_misc_word(kGetBacklight, static_cast<int32_t>(word));
    } else if (request == kSetExtLed) {
        lights.ext_led = word;
    }
    const link::Lights &shown = shared().lights;
    if (lights.led == shown.led && lights.ext_led == shown.ext_led &&
        lights.backlight == shown.backlight)
        return;
    shared().lights = lights;
    send_and_wait(lock, &lights, sizeof lights);
}

bool on_command(const char *command) {
    std::string message(sizeof(link::Command), '\0');
    link::Command header;
    header.ran = g_allow_commands;
    memcpy(&message[0], &header, sizeof header);
    message += command;
    if (message.size() > link::kMaxMessage) message.resize(link::kMaxMessage);
    std::unique_lock<std::mutex> lock(shared().mutex);
    send_and_wait(lock, message.data(), message.size());
    return g_allow_commands;
}

int32_t last_key() {
    static auto *key = static_cast<int32_t *>(dlsym(RTLD_DEFAULT, "g_last_key"));
    return key ? __atomic_load_n(key, __ATOMIC_SEQ_CST) : 0;
}

template <typename Done>
void wait_briefly(Done done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Interactive keys go to the keypad one at a time: the next waits until the host's poll
// has taken this one (or a second has passed), so that keys typed fast are not lost to
// the reader's "last key wins".
void deliver_keys() {
    for (;;) {
        uint16_t code;
        {
            std::unique_lock<std::mutex> lock(shared().mutex);
            shared().changed.wait(lock, [] { return !shared().keys.empty(); });
            code = shared().keys.front();
            shared().keys.pop_front();
        }
        while (!devsim::keypad_opened()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!devsim::write_key_event(code, 1) || !devsim::write_key_event(code, 0)) continue;
        // The reader reads the key-up only after it has stored the key, so once both are
        // read the key is the host's to poll; a fast poll may have taken it already.
        wait_briefly([&] { return devsim::keypad_drained() && last_key() != code; },
                     std::chrono::seconds(2));
    }
}

// Stepped: the clock stops at the front end's limit, says so, and waits for more time.
uint64_t stepped_clock(uint64_t now_us, uint64_t wanted_us) {
    link::Idle idle;
    idle.at_us = now_us;
    devsim::keypad_open_time(&idle.keypad_open_us);  // before the lock: see on_misc_write
    std::unique_lock<std::mutex> lock(shared().mutex);
    while (shared().clock_limit <= now_us) {
        if (shared().idle_sent_at != now_us) send_message(&idle, sizeof idle);
        shared().idle_sent_at = now_us;
        shared().changed.wait(lock);
    }
    return std::min(wanted_us, shared().clock_limit);
}

void read_link() {
    char buffer[link::kMaxMessage];
    for (;;) {
        ssize_t n = recv(g_socket, buffer, sizeof buffer, 0);
        if (n <= 0) front_end_gone();
        const size_t size = static_cast<size_t>(n);
        link::Key key;
        if (g_stepped && buffer[0] == link::kKey && size >= sizeof key) {
            // The host stands in stepped_clock, its clock at the front end's limit.
            memcpy(&key, buffer, sizeof key);
            devsim::press_at(devsim::now_us(), key.code);
            continue;
        }
        std::lock_guard<std::mutex> lock(shared().mutex);
        if (buffer[0] == link::kAck) {
            ++shared().acks;
        } else if (buffer[0] == link::kKey && size >= sizeof key) {
            memcpy(&key, buffer, sizeof key);
            shared().keys.push_back(key.code);
        } else if (buffer[0] == link::kAdvance && size >= sizeof(link::Advance)) {
            link::Advance advance;
            memcpy(&advance, buffer, sizeof advance);
            shared().clock_limit = advance.until_us;
            // Each Advance has its Idle, also one that holds the clock where it stands.
            shared().idle_sent_at = UINT64_MAX;
        }
        shared().changed.notify_all();
    }
}

template <typename Record>
Record receive(uint8_t type) {
    Record record;
    if (recv(g_socket, &record, sizeof record, 0) != static_cast<ssize_t>(sizeof record) ||
        record.type != type)
        fail("the front end sent no greeting");
    return record;
}

// The host's own children run unsimulated.
void leave_environment() {
    unsetenv(link::kSocketVariable);
    const char *preload = getenv("LD_PRELOAD");
    if (!preload) return;
    std::string kept, entry;
    std::string list = std::string(preload) + ":";
    for (char c : list) {
        if (c != ':' && c != ' ') {
            entry += c;
            continue;
        }
        if (!entry.empty() && entry.find(link::kLibraryName) == std::string::npos)
            kept += (kept.empty() ? "" : ":") + entry;
        entry.clear();
    }
    if (kept.empty()) unsetenv("LD_PRELOAD");
    else setenv("LD_PRELOAD", kept.c_str(), 1);
}

void connect_front_end() {
    const char *path = getenv(link::kSocketVariable);
    if (!path) fail("the simulator runs only under tavlo-sim (no link to a front end)");
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (strlen(path) >= sizeof address.sun_path) fail("the link's path is too long");
    strcpy(address.sun_path, path);
    g_socket = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (g_socket < 0 || connect(g_socket, reinterpret_cast<sockaddr *>(&address),
                                sizeof address) != 0)
        fail("cannot connect to the front end");
}

void receive_setup() {
    const link::Hello hello = receive<link::Hello>(link::kHello);
    g_allow_commands = hello.flags & link::kAllowCommands;
    g_stepped = hello.flags & link::kStepped;
    devsim::set_real_time(hello.flags & link::kRealTime);
    if (g_stepped) devsim::set_clock_gate(stepped_clock);
    for (;;) {
        char buffer[sizeof(link::Press)];
        ssize_t n = recv(g_socket, buffer, sizeof buffer, 0);
        if (n <= 0) fail("the front end went away during the greeting");
        if (buffer[0] == link::kReady) break;
        if (buffer[0] != link::kPress || n != sizeof(link::Press)) fail("bad key script");
        link::Press press;
        memcpy(&press, buffer, sizeof press);
        devsim::press_after_keypad_open(press.offset_us, press.code);
    }
}

__attribute__((constructor)) void start_simulation() {
    connect_front_end();
    receive_setup();
    leave_environment();
    // A pipe would hold the host's printf output back until it exits.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    devsim::set_refresh_listener(on_refresh);
    devsim::set_misc_listener(on_misc_write);
    devsim::set_command_handler(on_command);
    std::thread(read_link).detach();
    std::thread(deliver_keys).detach();
}

}  // namespace
