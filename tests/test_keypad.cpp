// The keypad reader and the key poll, on the simulator's input device and clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "sim/devices/devsim.h"
#include "sim/devices/hooks.h"
#include "support/eventually.h"
#include "support/keys.h"
#include "support/testlog.h"
#include "tavlo.h"

#if defined(__SANITIZE_THREAD__)
// The fork test's child starts a reader thread of its own.
extern "C" const char *__tsan_default_options() { return "die_after_fork=0"; }
#endif

namespace {

const char kNoKeyRead[] = "kpad_thread no key read";

int32_t last_key() { return __atomic_load_n(&g_last_key, __ATOMIC_SEQ_CST); }

class Keypad : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(key_get_keypressed(), 0) << "the first poll"; }
    // Virtual time from now on, in milliseconds.
    uint64_t at_ms(uint64_t ms) const { return devsim::now_us() + ms * 1000; }
};

// The child's status once it has ended.
int status_of(pid_t child) {
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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

// Neither the refresh shell nor a program the host starts inherits the keypad.
TEST(KeypadStart, TheDeviceIsOpenedForReadingAndWritingAndClosedOnExec) {
    key_get_keypressed();
    EXPECT_EQ(devsim::open_flags("/dev/input/event0"), std::vector<int>{O_RDWR | O_CLOEXEC});
    EXPECT_TRUE(devsim::keypad_close_on_exec());
}

// A user may only read the node (0644): the reader never writes to it, so it reads.
TEST(KeypadStart, ANodeThatOnlyTheOwnerMayWriteIsOpenedForReading) {
    devsim::set_fault(devsim::Fault::KeypadReadOnly);
    key_get_keypressed();
    EXPECT_EQ(devsim::open_flags("/dev/input/event0"),
              (std::vector<int>{O_RDWR | O_CLOEXEC, O_RDONLY | O_CLOEXEC}));
    EXPECT_EQ(testlog::count(testlog::Level::Crit, "can't open /dev/input/event0.\n"), 0);
    devsim::press_at(devsim::now_us() + 10000, 4);
    usleep(50000);
    EXPECT_EQ(key_get_keypressed(), 4);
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
    EXPECT_NE(stderr_text.find("failed to open : No such file or directory\n"), std::string::npos)
        << stderr_text;
    EXPECT_EQ(testlog::count(testlog::Level::Crit, "can't open /dev/input/event0.\n"), 1);
    EXPECT_EQ(devsim::open_flags("/dev/input/event0"), std::vector<int>{O_RDWR | O_CLOEXEC})
        << "a missing node is no node that may only be read";

    devsim::press_at(devsim::now_us() + 10000, 2);
    usleep(100000);
    EXPECT_EQ(key_get_keypressed(), 0);
    EXPECT_EQ(devsim::reader_threads_started(), 1) << "no second start";
    EXPECT_EQ(testlog::count(testlog::Level::Crit, "can't open /dev/input/event0.\n"), 1);
}

std::atomic<bool> g_host_reader_ended{false};

void *host_reader(void *) {
    void *result = kpad_thread(nullptr);
    g_host_reader_ended = true;
    return result;
}

// A host may run the reader itself; that its open fails says nothing of the library's
// own reader, which the first poll still starts.
TEST(KeypadStart, AHostsOwnReaderThatCannotOpenLeavesTheFirstPollItsReader) {
    devsim::set_fault(devsim::Fault::KeypadOpen);
    pthread_t thread;  // the reader detaches it when its open fails
    ASSERT_EQ(pthread_create(&thread, nullptr, host_reader, nullptr), 0);
    ASSERT_TRUE(eventually([] { return g_host_reader_ended.load(); }));
    devsim::set_fault(devsim::Fault::KeypadOpen, false);

    EXPECT_EQ(key_get_keypressed(), 0);
    EXPECT_EQ(devsim::reader_threads_started(), 1);
    devsim::press_at(devsim::now_us() + 10000, 4);
    usleep(50000);
    EXPECT_EQ(key_get_keypressed(), 4);
}

TEST_F(Keypad, OfTwoKeysBetweenPollsOnlyTheSecondIsReturnedOnce) {
    devsim::press_at(at_ms(10), 2);
    devsim::press_at(at_ms(40), 3);
    usleep(100000);
    EXPECT_EQ(key_get_keypressed(), 3);
    EXPECT_EQ(key_get_keypressed(), 0) << "a collected key is returned once";
}

TEST_F(Keypad, AHeldKeyIsReportedOnce) {
    devsim::key_at(at_ms(10), 5, 1);
    devsim::key_at(at_ms(30), 5, 2);
    devsim::key_at(at_ms(60), 5, 2);
    devsim::key_at(at_ms(90), 5, 2);
    devsim::key_at(at_ms(200), 5, 0);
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
        {EV_KEY, 352, 1, 352},       // the whole 16-bit code, not its low 8 bits
        {EV_KEY, 65535, 1, 65535},   // widened without a sign
        {EV_LED, 1, 1, 0},           // an LED that lights is not key "1"
        {EV_LED, 35, 1, 0},          // nor confirm
        {EV_SND, 1, 1, 0},           // a sound that is on
        {EV_REP, 1, 1, 0},           // a repeat setting
        {EV_SW, 7, 1, 0},            // a switch that closes
        {EV_ABS, 8, 1, 0},           // an axis of a combined device
        {EV_REL, 8, 1, 0},           // a relative move
        {EV_MSC, MSC_SCAN, 1, 0},    // a scan code of 1 is no key
        {EV_MSC, 9, 1, 0},           // nor any other event of the scan-code type
        {EV_SYN, SYN_REPORT, 1, 0},  // the report that closes a frame
        {EV_SYN, 9, 1, 0},           // nor any other report
        {EV_KEY, 4, 0, 0},           // release
        {EV_KEY, 4, 2, 0},           // auto-repeat
        {EV_KEY, 4, -1, 0},          // no state a key has
    };
    for (const Case &c : cases) {
        devsim::event_at(at_ms(10), c.code, c.value, c.type);
        usleep(50000);
        EXPECT_EQ(key_get_keypressed(), c.polled)
            << "type " << c.type << " code " << c.code << " value " << c.value;
    }
}

// The driver frames each press and release with the key's scan code and a report. The
// scan code 1 of confirm, taken for a key, would be code 4 (MSC_SCAN) and, at the
// release, would replace the confirm that no poll had collected yet.
TEST_F(Keypad, TheScanCodeAndTheReportAroundAKeyAreNotKeys) {
    ASSERT_EQ(devsim::scan_code(TAVLO_KEY_CONFIRM), 1);
    for (uint16_t code : {uint16_t(TAVLO_KEY_CONFIRM), uint16_t(4), uint16_t(352)}) {
        devsim::press_at(at_ms(10), code);
        devsim::key_at(at_ms(15), code, 2);  // one auto-repeat before the release
        usleep(50000);
        EXPECT_EQ(key_get_keypressed(), code) << "scan code " << devsim::scan_code(code);
        EXPECT_EQ(key_get_keypressed(), 0);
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

std::atomic<int> g_signals_handled{0};
void count_signal(int) { g_signals_handled.fetch_add(1); }

// A host's signals go to the host's threads: the reader blocks every signal it can, so
// that a host's timer neither ends its reads nor cuts its pauses short, and a handler of
// the host's (one that forks, say) never runs on it. One sent to the reader itself
// waits there, and keys go on coming.
TEST_F(Keypad, TheReaderBlocksTheHostsSignals) {
    ASSERT_TRUE(eventually([] { return devsim::reader_in_read(); }));
    sigset_t blocked;
    ASSERT_TRUE(devsim::reader_blocked_signals(&blocked));
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGCHLD, SIGPIPE,
                       SIGWINCH, SIGRTMIN + 1})
        EXPECT_EQ(sigismember(&blocked, number), 1) << strsignal(number);

    struct sigaction action = {};
    action.sa_handler = count_signal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, nullptr), 0);
    pthread_t reader;
    ASSERT_TRUE(devsim::reader_thread(&reader));
    ASSERT_EQ(pthread_kill(reader, SIGUSR1), 0);
    for (uint16_t code : {uint16_t(2), uint16_t(3)}) {
        devsim::press_at(at_ms(10), code);
        usleep(50000);
        EXPECT_EQ(key_get_keypressed(), code);
    }
    EXPECT_EQ(g_signals_handled, 0);
    EXPECT_EQ(devsim::keypad_reads_interrupted(), 0);
    EXPECT_EQ(devsim::other_sleeps_us(), std::vector<uint64_t>{}) << "the reader paused";
}

// A host that forks after the reader started: the child has no reader thread, so it starts
// from "not started", without the parent's descriptor, and its first poll tries to start a
// reader of its own (here refused, so that the child needs no thread of its own). A host
// without standard input gives the keypad descriptor 0.
class KeypadFork : public ::testing::TestWithParam<bool> {};

TEST_P(KeypadFork, AChildStartsFromNotStartedWithoutTheParentsDescriptor) {
    if (GetParam()) {
        ASSERT_EQ(close(STDIN_FILENO), 0);
    }
    ASSERT_EQ(key_get_keypressed(), 0);
    const int inherited = devsim::keypad_descriptor();
    ASSERT_EQ(inherited == 0, GetParam());
    EXPECT_EQ(testlog::count(testlog::Level::Crit, "can't open /dev/input/event0.\n"), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool closed = fcntl(inherited, F_GETFD) < 0;
        devsim::set_fault(devsim::Fault::ReaderStart);
        key_get_keypressed();
        const bool tried =
            testlog::contains(testlog::Level::Crit,
                              "can't start the keypad reader: Resource temporarily unavailable.\n");
        _exit(closed && tried ? 0 : 1);
    }
    EXPECT_EQ(status_of(child), 0);
    EXPECT_GE(fcntl(inherited, F_GETFD), 0) << "the parent's descriptor stays open";
    devsim::press_at(devsim::now_us() + 10000, 7);
    usleep(50000);
    EXPECT_EQ(key_get_keypressed(), 7);
}

// The host closed the keypad's descriptor while the reader was blocked in its read (the
// read keeps the device's file alive, so the reader has not noticed), and a file of the
// host's got the number. A child of fork keeps that file.
TEST_P(KeypadFork, AChildKeepsTheHostsFileOnTheKeypadsNumber) {
    if (GetParam()) {
        ASSERT_EQ(close(STDIN_FILENO), 0);
    }
    ASSERT_EQ(key_get_keypressed(), 0);
    const int keypad = devsim::keypad_descriptor();
    ASSERT_TRUE(eventually([] { return devsim::reader_in_read(); }));
    // As the kernel closes it: a read blocked on it goes on.
    ASSERT_EQ(syscall(SYS_close, keypad), 0);
    char path[] = "/tmp/tavlo-host-XXXXXX";
    const int file = mkstemp(path);
    unlink(path);
    ASSERT_EQ(file, keypad) << "the host's file reuses the number";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(fcntl(file, F_GETFD) >= 0 ? 0 : 1);
    EXPECT_EQ(status_of(child), 0) << "the child closed the host's file";
    // The file stays open: the reader's read still blocks on the number's old file.
}

INSTANTIATE_TEST_SUITE_P(Keypad, KeypadFork, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "WithoutStandardInput"
                                                           : "WithStandardInput");
                         });

// A fork that the reader's own thread makes while it opens the device (here from the
// simulator's open listener, as a host's code reached from the open would) does not wait
// for the reader, which is itself.
std::atomic<pid_t> g_reader_fork{-1};

void fork_on_the_reader() {
    pthread_t reader;
    if (g_reader_fork != -1 || !devsim::reader_thread(&reader) ||
        !pthread_equal(reader, pthread_self()))
        return;
    const pid_t child = fork();
    if (child == 0) _exit(0);
    g_reader_fork = child;
}

TEST(KeypadStart, AForkOnTheReaderWhileItOpensTheDeviceGoesThrough) {
    devsim::set_open_listener(fork_on_the_reader);
    EXPECT_EQ(key_get_keypressed(), 0);
    ASSERT_TRUE(eventually([] { return g_reader_fork != -1; }));
    devsim::set_open_listener(nullptr);
    ASSERT_GT(g_reader_fork, 0);
    EXPECT_EQ(status_of(g_reader_fork), 0);
    const pid_t child = fork();  // and later forks still go through
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    EXPECT_EQ(status_of(child), 0);
}

// The child's own reader, on a keypad of its own, answers a form; the parent keeps its
// reader and its keys.
TEST_F(Keypad, AChildOfForkStartsItsOwnReaderAndTheParentKeepsItsKeys) {
    // qemu-user asserts when the child of a multi-threaded process starts a thread.
    if (getenv("TAVLO_EMULATED")) GTEST_SKIP() << "no threads in a forked child under qemu-user";
    tavlo_init();
    ASSERT_TRUE(eventually([] { return devsim::reader_in_read(); }));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        devsim::set_clock_ceiling_us(devsim::now_us() + 60000000);  // a hang ends the child
        devsim::press_after_keypad_open(600000, 2);                 // after the first poll's pause
        devsim::press_after_keypad_open(800000, TAVLO_KEY_CONFIRM);
        char user[8] = {}, password[8] = {};
        const int result = CTavlo().OpenUserSetting(user, sizeof user, password, sizeof password);
        const bool own_reader = devsim::reader_threads_started() == 1 && strcmp(user, "a") == 0;
        _exit(own_reader ? result : 100);
    }
    EXPECT_EQ(status_of(child), TAVLO_RESULT_CONFIRMED);

    EXPECT_EQ(devsim::reader_threads_started(), 1);
    EXPECT_EQ(devsim::keypad_opens(), 1);
    devsim::press_at(at_ms(10), 7);
    usleep(50000);
    EXPECT_EQ(key_get_keypressed(), 7);
}

// A device that has gone away: every read fails, with an error or with end of file.
struct DeadRead {
    const char *name;
    devsim::Fault fault;
};

void PrintTo(const DeadRead &read, std::ostream *out) { *out << read.name; }

class DeadKeypad : public ::testing::TestWithParam<DeadRead> {};

TEST_P(DeadKeypad, TheReaderBacksOffUpToOneSecondAndStoresNothing) {
    devsim::set_fault(GetParam().fault);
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
                         ::testing::Values(DeadRead{"ReadError", devsim::Fault::KeypadRead},
                                           DeadRead{"EndOfFile", devsim::Fault::KeypadClosed}),
                         [](const ::testing::TestParamInfo<DeadRead> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
