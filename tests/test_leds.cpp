// The LEDs and the backlight: one request on a fresh descriptor of the misc device per call.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "sim/devices/devsim.h"
#include "support/testlog.h"
#include "tavlo.h"

namespace {

using devsim::Fault;
using testlog::Level;

constexpr unsigned long kGetLed = 0x80044D08;
constexpr unsigned long kSetLed = 0x40044D07;
constexpr unsigned long kGetBklight = 0x80044D0A;
constexpr unsigned long kSetBklight = 0x40044D09;
constexpr unsigned long kSetExtLed = 0x40044D11;

// One of the five functions that take or give a word, called with `word` when it writes.
struct Request {
    const char *name;
    int (*call)(int word);
    unsigned long request;
    bool reads;
    const char *refused;  // logged when the driver refuses the request
    int failure;          // the result of every failure
};

const Request kRequests[] = {
    {"devctrl_get_led", [](int) { return devctrl_get_led(); }, kGetLed, true,
     "IOCTL MISC_IOCG_LED failed.", 0},
    {"devctrl_set_led", devctrl_set_led, kSetLed, false, "IOCTL MISC_IOCS_LED failed.", -1},
    {"devctrl_get_bklight", [](int) { return devctrl_get_bklight(); }, kGetBklight, true,
     "IOCTL MISC_IOCG_BKLIGHT failed.", 0},
    {"devctrl_set_bklight", devctrl_set_bklight, kSetBklight, false,
     "IOCTL MISC_IOCS_BKLIGHT failed.", -1},
    {"devctrl_set_ext_led", devctrl_set_ext_led, kSetExtLed, false,
     "IOCTL MISC_IOCS_EXT_LED failed.", -1},
};

void PrintTo(const Request &r, std::ostream *out) { *out << r.name; }

class MiscRequest : public ::testing::TestWithParam<Request> {};

std::string request_name(const ::testing::TestParamInfo<Request> &info) { return info.param.name; }

TEST_P(MiscRequest, PassesTheWordThroughOnOneDescriptor) {
    const Request &r = GetParam();
    const int word = static_cast<int>(0x8000001Du);  // every bit of the word counts
    if (r.reads) devsim::set_misc_word(r.request, word);
    EXPECT_EQ(r.call(word), r.reads ? word : 0);

    const std::vector<devsim::MiscCall> calls = devsim::misc_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].request, r.request);
    EXPECT_EQ(calls[0].arg, r.reads ? 0u : 0x8000001Du);  // the value itself, not an address
    // Read-write, and close-on-exec: any thread may call while another starts a program.
    EXPECT_EQ(devsim::open_flags("/dev/misc0"), std::vector<int>{O_RDWR | O_CLOEXEC});
    EXPECT_EQ(devsim::misc_opens(), 1);
    EXPECT_EQ(devsim::misc_closes(), 1);
    EXPECT_TRUE(testlog::lines().empty());
}

TEST_P(MiscRequest, MissingDevice) {
    const Request &r = GetParam();
    devsim::set_fault(Fault::MiscOpen);
    EXPECT_EQ(r.call(1), r.failure);
    EXPECT_TRUE(devsim::misc_calls().empty());
    ASSERT_EQ(testlog::lines().size(), 1u);
    EXPECT_EQ(testlog::count(Level::Err, "open misc ioctl device failed."), 1);
}

// The refusal is logged first, while the device is still open, and the device closed
// after it.
int g_closes_when_logged = -1;

TEST_P(MiscRequest, RefusedRequestIsLoggedThenTheDeviceClosed) {
    const Request &r = GetParam();
    devsim::set_misc_word(r.request, 77);
    devsim::set_fault(Fault::MiscIoctl);
    testlog::set_listener(
        [](const testlog::Line &) { g_closes_when_logged = devsim::misc_closes(); });
    EXPECT_EQ(r.call(1), r.failure);
    testlog::set_listener(nullptr);
    EXPECT_EQ(g_closes_when_logged, 0);
    EXPECT_EQ(devsim::misc_calls().size(), 1u);
    EXPECT_EQ(devsim::misc_opens(), 1);
    EXPECT_EQ(devsim::misc_closes(), 1);
    ASSERT_EQ(testlog::lines().size(), 1u);
    EXPECT_EQ(testlog::count(Level::Err, r.refused), 1);
}

INSTANTIATE_TEST_SUITE_P(EachFunction, MiscRequest, ::testing::ValuesIn(kRequests), request_name);

struct StateArray {
    uint8_t byte0, byte1;
    uint32_t word;        // what reaches the driver
    uint8_t byte0_after;  // the caller's byte 0 afterwards
};

void PrintTo(const StateArray &a, std::ostream *out) {
    char text[32];
    snprintf(text, sizeof text, "%02X %02X", a.byte0, a.byte1);
    *out << text;
}

class SetLedEx : public ::testing::TestWithParam<StateArray> {};

TEST_P(SetLedEx, SendsTheLedsThatAreOn) {
    const StateArray &a = GetParam();
    uint8_t states[2] = {a.byte0, a.byte1};
    EXPECT_EQ(devctrl_set_led_ex(states), 0);
    const std::vector<devsim::MiscCall> calls = devsim::misc_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].request, kSetLed);
    EXPECT_EQ(calls[0].arg, a.word);
    EXPECT_EQ(states[0], a.byte0_after);
    EXPECT_EQ(states[1], a.byte1);
}

INSTANTIATE_TEST_SUITE_P(
    StateTable, SetLedEx,
    ::testing::Values(StateArray{0x55, 0x01, 0x1F, 0x55},  // all five on
                      StateArray{0x04, 0x00, 0x02, 0x04},  // LED 1 on
                      StateArray{0x0C, 0x00, 0x00, 0x0C},  // state 3 is off for LED 1
                      StateArray{0x03, 0x00, 0x01, 0x01},  // but on for LED 0
                      StateArray{0x02, 0x00, 0x00, 0x00},  // and state 2 off
                      StateArray{0x00, 0xFD, 0x10, 0x00},  // only two bits of byte 1 count
                      StateArray{0xFF, 0xFF, 0x01, 0xFD},
                      StateArray{0x40, 0x00, 0x08, 0x40},  // LED 3
                      StateArray{0x00, 0x00, 0x00, 0x00}));

TEST(SetLedExFails, ByteZeroChangesEvenWhenTheDeviceIsMissing) {
    devsim::set_fault(Fault::MiscOpen);
    uint8_t states[2] = {0x07, 0x00};
    EXPECT_EQ(devctrl_set_led_ex(states), -1);
    EXPECT_EQ(states[0], 0x05);
    EXPECT_EQ(testlog::count(Level::Err, "open misc ioctl device failed."), 1);
}

TEST(SetLedExFails, RefusedRequest) {
    devsim::set_fault(Fault::MiscIoctl);
    uint8_t states[2] = {0x01, 0x00};
    EXPECT_EQ(devctrl_set_led_ex(states), -1);
    EXPECT_EQ(devsim::misc_closes(), 1);
    ASSERT_EQ(testlog::lines().size(), 1u);
    EXPECT_EQ(testlog::count(Level::Err, "IOCTL MISC_IOCS_LED failed."), 1);
}

TEST(SetLedExFails, NullArrayIsRefusedQuietly) {
    EXPECT_EQ(devctrl_set_led_ex(nullptr), -1);
    EXPECT_EQ(devsim::misc_opens(), 0);
    EXPECT_TRUE(testlog::lines().empty());
}

// The host may drive the LEDs from several threads at once.
TEST(MiscThreads, CallsFromSeveralThreadsEachUseTheirOwnDescriptor) {
    constexpr int kThreads = 4, kCalls = 50;
    int failures[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kCalls; ++i) failures[t] += devctrl_set_led(t) != 0;
        });
    for (std::thread &thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0);
    EXPECT_EQ(devsim::misc_opens(), kThreads * kCalls);
    EXPECT_EQ(devsim::misc_closes(), kThreads * kCalls);
}

}  // namespace
