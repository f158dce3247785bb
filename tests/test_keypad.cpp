// The keypad reader and the key poll, on the simulator's input device and clock.
#include <gtest/gtest.h>
#include <linux/input.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "sim/devsim.h"
#include "support/eventually.h"
#include "support/testlog.h"
#include "tavlo.h"

namespace {

const char kNoKeyRead[] = "kpad_thread no key read";

int32_t last_key() { return __atomic_load_n(&g_last_key, __ATOMIC_SEQ_CST); }

class Keypad : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(key_get_keypressed(), 0) << "the first poll"; }
    // Virtual time from now on, in milliseconds.
    uint64_t at_ms(uint64_t ms) const { return devsim::now_us() + ms * 1000; }
};

TEST(KeypadStart, FirstPollStartsTheReaderAndWaitsHalfASecond) {
    EXPECT_EQ(devsim::reader_threads_started(), 0);
    EXPECT_EQ(key_get_keypressed(), 0);
    EXPECT_EQ(devsim::reader_threads_started(), 1);
    EXPECT_TRUE(devsim::keypad_opened());
    EXPECT_EQ(devsim::main_sleeps_us(), std::vector<uint64_t>{500000});
    EXPECT_EQ(devsim::now_us(), 500000u);

    EXPECT_EQ(key_get_keypressed(), 0);
    EXPECT_EQ(devsim::reader_threads_started(), 1);
    EXPECT_EQ(devsim::main_sleeps_us().size(), 1u) << "only the first poll sleeps";
}

TEST(KeypadStart, ConcurrentFirstPollsStartOneReader) {
    std::atomic<bool> go{false};
    std::vector<std::thread> pollers;
    for (int i = 0; i < 4; ++i)
        pollers.emplace_back([&go] {
            while (!go) std::this_thread::yield();
            key_get_keypressed();
        });
    go = true;
    key_get_keypressed();
    for (std::thread &poller : pollers) poller.join();
    EXPECT_EQ(devsim::reader_threads_started(), 1);
}

TEST(KeypadStart, WithoutTheDeviceTheReaderReportsOnceAndEnds) {
    devsim::set_fault(devsim::Fault::KeypadOpen);
    testing::internal::CaptureStderr();
    EXPECT_EQ(key_get_keypressed(), 0);
    const std::string stderr_text = testing::internal::GetCapturedStderr();
    // The open's own error, though the critical message was logged in between.
    EXPECT_NE(stderr_text.find("failed to open : No such file or directory\n"),
              std::string::npos)
        << stderr_text;
    EXPECT_EQ(testlog::count(testlog::Level::Crit, "can't open /dev/input/event0.\n"), 1);

    devsim::press_at(devsim::now_us() + 10000, 2);
    usleep(100000);
    EXPECT_EQ(key_get_keypressed(), 0);
    EXPECT_EQ(devsim::reader_threads_started(), 1) << "no second start";
    EXPECT_EQ(testlog::count(testlog::Level::Crit, "can't open /dev/input/event0.\n"), 1);
}

TEST_F(Keypad, OfTwoKeysBetweenPollsOnlyTheSecondIsReturnedOnce) {
    devsim::press_at(at_ms(10), 2);
    devsim::press_at(at_ms(40), 3);
    usleep(100000);
    EXPECT_EQ(key_get_keypressed(), 3);
    EXPECT_EQ(key_get_keypressed(), 0) << "a collected key is returned once";
}

TEST_F(Keypad, AHeldKeyIsReportedOnce) {
    devsim::event_at(at_ms(10), 5, 1);
    devsim::event_at(at_ms(30), 5, 2);
    devsim::event_at(at_ms(60), 5, 2);
    devsim::event_at(at_ms(90), 5, 2);
    devsim::event_at(at_ms(200), 5, 0);
    usleep(50000);
    EXPECT_EQ(key_get_keypressed(), 5);
    usleep(250000);
    EXPECT_EQ(key_get_keypressed(), 0) << "auto-repeat and release deliver nothing";
}

TEST_F(Keypad, OnlyAnEventGoingDownDeliversItsCode) {
    struct Case {
        uint16_t type;
        uint16_t code;
        int32_t value;
        int32_t polled;
    } cases[] = {
        {EV_KEY, 352, 1, 352},      // the whole 16-bit code, not its low 8 bits
        {EV_KEY, 65535, 1, 65535},  // widened without a sign
        {EV_MSC, 7, 1, 7},          // the type is not looked at
        {EV_SYN, 9, 1, 9},
        {EV_KEY, 4, 0, 0},   // release
        {EV_KEY, 4, 2, 0},   // auto-repeat
        {EV_KEY, 4, -1, 0},
    };
    for (const Case &c : cases) {
        devsim::event_at(at_ms(10), c.code, c.value, c.type);
        usleep(50000);
        EXPECT_EQ(key_get_keypressed(), c.polled)
            << "type " << c.type << " code " << c.code << " value " << c.value;
    }
}

TEST_F(Keypad, AShortRecordStoresNothingAndTheReaderReadsOn) {
    // All of the event but the last byte of its value: code 9 and value 1 would be taken
    // by a reader that accepted a partial read.
    devsim::short_record_at(at_ms(10), sizeof(input_event) - 1, 9);
    usleep(50000);
    ASSERT_TRUE(eventually([] { return testlog::count(testlog::Level::Info, kNoKeyRead) == 1; }));
    EXPECT_EQ(last_key(), 0);
    EXPECT_EQ(key_get_keypressed(), 0);

    devsim::press_at(at_ms(10), 4);
    usleep(50000);
    EXPECT_EQ(key_get_keypressed(), 4);
    EXPECT_EQ(testlog::count(testlog::Level::Info, kNoKeyRead), 1);
}

// A device that has gone away: every read fails, with an error or with end of file.
class DeadKeypad : public ::testing::TestWithParam<devsim::Fault> {};

TEST_P(DeadKeypad, TheReaderBacksOffUpToOneSecondAndStoresNothing) {
    devsim::set_fault(GetParam());
    EXPECT_EQ(key_get_keypressed(), 0);
    const size_t enough = 16;  // well past the growth to the longest pause
    ASSERT_TRUE(eventually([&] { return devsim::other_sleeps_us().size() >= enough; }));

    const std::vector<uint64_t> pauses = devsim::other_sleeps_us();
    EXPECT_GT(pauses.front(), 0u);
    for (size_t i = 1; i < pauses.size(); ++i) {
        EXPECT_GE(pauses[i], pauses[i - 1]) << "pause " << i;
        EXPECT_LE(pauses[i], 1000000u) << "pause " << i;
    }
    EXPECT_GT(pauses[enough - 1], pauses.front()) << "the pause grows";
    EXPECT_EQ(pauses[enough - 1], 1000000u) << "up to one second";
    EXPECT_GE(testlog::count(testlog::Level::Info, kNoKeyRead), static_cast<int>(enough));
    EXPECT_EQ(key_get_keypressed(), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, DeadKeypad,
                         ::testing::Values(devsim::Fault::KeypadRead,
                                           devsim::Fault::KeypadClosed),
                         [](const ::testing::TestParamInfo<devsim::Fault> &info) {
                             return info.param == devsim::Fault::KeypadRead ? "ReadError"
                                                                            : "EndOfFile";
                         });

}  // namespace
