// The keypad's records as the kernel's matrix keypad driver sends them, their schedule on
// the virtual clock, and their hand-over to the library's reader.
#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "sim/devices/device_state.h"

namespace devsim {
namespace detail {
namespace {

// Where the keys sit on the keypad's matrix of 6 rows and 4 columns. Its driver reports
// the position of each key as the scan code row * 4 + column before the key itself.
struct MatrixKey {
    uint16_t code;
    int32_t scan;
};
constexpr MatrixKey kMatrix[] = {
    {32, 0},  {35, 1},  {33, 2},  {34, 3},   // cancel, confirm, input mode, delete
    {13, 4},  {14, 5},  {15, 6},  {16, 7},   // up, down, left, right
    {1, 8},   {2, 9},   {3, 10},  {17, 11},  // 1 2 3, OK
    {4, 12},  {5, 13},  {6, 14},  {18, 15},  // 4 5 6, backspace
    {7, 16},  {8, 17},  {9, 18},             // 7 8 9
    {11, 20}, {10, 21}, {12, 22},            // * 0 #
};
constexpr int32_t kOffMatrixScan = 0x100;  // keys a test makes up: past the matrix
constexpr uint64_t kKeyUpAfterUs = 20000;

std::string event_bytes(uint16_t type, uint16_t code, int32_t value) {
    input_event record = {};
    record.type = type;
    record.code = code;
    record.value = value;
    return std::string(reinterpret_cast<const char *>(&record), sizeof record);
}

// One record as the reader takes it: only a key going down is a press.
Event record_event(uint16_t type, uint16_t code, int32_t value) {
    const bool key_down = type == EV_KEY && value == 1;
    return {0, event_bytes(type, code, value), key_down, code};
}

// The records of one key event as the kernel sends them: the scan code, the key and the
// report; the input core's auto-repeat (value 2) sends no scan code.
std::vector<Event> key_records(uint16_t code, int32_t value) {
    std::vector<Event> records;
    if (value != 2) records.push_back(record_event(EV_MSC, MSC_SCAN, scan_code(code)));
    records.push_back(record_event(EV_KEY, code, value));
    records.push_back(record_event(EV_SYN, SYN_REPORT, 0));
    return records;
}

bool taken(int reader_fd, const Event &event) {
    int queued = 0;
    if (real::ioctl(reader_fd, FIONREAD, &queued) != 0) return true;
    return queued == 0 && (!event.key_down || device::last_key() == event.code);
}

void schedule(uint64_t at_us, Event event) {
    Lock lock(state().mutex);
    event.at_us = at_us;
    state().keypad.events.emplace(at_us, event);
}

}  // namespace

void deliver(const Event &event) {
    int reader, writer;
    {
        Lock lock(state().mutex);
        const KeypadState &keypad = state().keypad;
        if (!keypad.open || event.at_us < keypad.open_us || keypad.writer_fd < 0) return;
        reader = keypad.reader_fd;
        writer = keypad.writer_fd;
    }
    if (real::write(writer, event.bytes.data(), event.bytes.size()) < 0)
        refuse("keypad write", strerror(errno));
    wait_real_time([&] { return taken(reader, event); },
                   "the keypad reader did not take the event with code", event.code);
}

bool next_event(uint64_t until_us, Event *event) {
    Lock lock(state().mutex);
    State &s = state();
    auto first = s.keypad.events.begin();
    if (first == s.keypad.events.end() || first->first > until_us) return false;
    *event = first->second;
    s.clock.now_us = std::max(s.clock.now_us, first->first);
    s.keypad.events.erase(first);
    return true;
}

unsigned keys_left(const State &s) {
    unsigned keys = 0;
    for (const auto &timed : s.keypad.events) keys += timed.second.key_down;
    for (const auto &timed : s.keypad.after_open) keys += timed.second.key_down;
    return keys;
}

}  // namespace detail

using detail::Event;
using detail::Lock;
using detail::state;

int32_t scan_code(uint16_t code) {
    for (const detail::MatrixKey &key : detail::kMatrix)
        if (key.code == code) return key.scan;
    return detail::kOffMatrixScan + code;
}

void event_at(uint64_t at_us, uint16_t code, int32_t value, uint16_t type) {
    detail::schedule(at_us, detail::record_event(type, code, value));
}

void key_at(uint64_t at_us, uint16_t code, int32_t value) {
    for (const Event &record : detail::key_records(code, value)) detail::schedule(at_us, record);
}

void press_at(uint64_t at_us, uint16_t code) {
    key_at(at_us, code, 1);
    key_at(at_us + detail::kKeyUpAfterUs, code, 0);
}

void short_record_at(uint64_t at_us, size_t bytes, uint16_t code) {
    std::string record = detail::event_bytes(EV_KEY, code, 1);
    record.resize(std::min(bytes, record.size() - 1));
    detail::schedule(at_us, {0, record, false, 0});
}

void press_after_keypad_open(uint64_t offset_us, uint16_t code) {
    Lock lock(state().mutex);
    detail::KeypadState &keypad = state().keypad;
    for (int value : {1, 0}) {
        const uint64_t at_us = offset_us + (value ? 0 : detail::kKeyUpAfterUs);
        for (const Event &record : detail::key_records(code, value)) {
            if (keypad.opens > 0)
                detail::schedule(keypad.open_us + at_us, record);
            else
                keypad.after_open.emplace_back(at_us, record);
        }
    }
}

// The send may block while the reader is behind: it goes on a copy of the writer's end,
// outside the lock, which the reader's reads take. A keypad closed meanwhile makes it
// fail (EPIPE, without the signal).
bool write_key_event(uint16_t code, int32_t value) {
    int writer;
    {
        Lock lock(state().mutex);
        const detail::KeypadState &keypad = state().keypad;
        if (!keypad.open || keypad.writer_fd < 0) return false;
        writer = fcntl(keypad.writer_fd, F_DUPFD_CLOEXEC, 0);
        if (writer < 0) return false;
    }
    bool sent = true;
    for (const Event &record : detail::key_records(code, value))
        sent = sent && send(writer, record.bytes.data(), record.bytes.size(), MSG_NOSIGNAL) ==
                           static_cast<ssize_t>(record.bytes.size());
    detail::real::close(writer);
    return sent;
}

}  // namespace devsim
