// The framebuffer device and the panel refresh, seen from the simulated driver.
#include <errno.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "sim/devices/devsim.h"
#include "support/testlog.h"
#include "tavlo.h"

namespace {

using devsim::Fault;
using testlog::Level;
using Calls = std::vector<std::string>;

// Every descriptor is close-on-exec besides.
constexpr int kMappedFlags = 0x1002 | O_CLOEXEC;  // read-write, synchronous writes
constexpr int kPlainFlags = 0x2 | O_CLOEXEC;      // read-write
constexpr const char *kRefreshCommand = "echo \"1\" >/proc/glcd/refresh";

// The simulator's record of an open with these flags.
std::string opened(int flags) {
    char call[32];
    snprintf(call, sizeof call, "open 0x%x", static_cast<unsigned>(flags));
    return call;
}

// An address that no mapping has: shows that an out-parameter was left alone.
uint8_t *untouched() { return reinterpret_cast<uint8_t *>(uintptr_t{0x5A5A5A50}); }

// The only line logged, with its level.
void expect_only_log(Level level, const std::string &text) {
    const std::vector<testlog::Line> lines = testlog::lines();
    ASSERT_EQ(lines.size(), 1u) << "expected just \"" << text << "\"";
    EXPECT_EQ(lines[0].level, level);
    EXPECT_EQ(lines[0].text, text);
}

void expect_no_log() { EXPECT_TRUE(testlog::lines().empty()) << testlog::lines()[0].text; }

TEST(OpenLcd, MapsTheWholeFramebufferShared) {
    devsim::set_fb_size(8192);
    uint8_t *mapping = nullptr;
    ASSERT_EQ(devctrl_open_lcd(&mapping), 0);
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(devsim::fb_calls(),
              (Calls{opened(kMappedFlags), "FBIOGET_FSCREENINFO", "FBIOGET_VSCREENINFO",
                     "mmap 8192 read-write shared offset 0"}));
    EXPECT_EQ(devsim::fb_descriptors_open(), 1);
    EXPECT_EQ(devsim::fb_mappings_live(), 1);
    // Writable, shared with the driver, and as long as the driver said.
    mapping[0] = 0x5A;
    mapping[8191] = 0xA5;
    EXPECT_EQ(devsim::fb_memory()[0], 0x5A);
    EXPECT_EQ(devsim::fb_memory()[8191], 0xA5);
    expect_no_log();
}

TEST(OpenLcd, WhileMappedOpensNothingAndLeavesTheOutParameter) {
    uint8_t *first = nullptr;
    ASSERT_EQ(devctrl_open_lcd(&first), 0);
    uint8_t *second = untouched();
    EXPECT_EQ(devctrl_open_lcd(&second), 0);
    EXPECT_EQ(second, untouched());
    EXPECT_EQ(devctrl_open_lcd(nullptr), 0);
    EXPECT_EQ(devsim::fb_open_flags().size(), 1u);
    EXPECT_EQ(devsim::fb_descriptors_open(), 1);
    EXPECT_EQ(devsim::fb_mappings_live(), 1);
    expect_no_log();
}

TEST(OpenLcd, WithoutOutParameterStillMaps) {
    ASSERT_EQ(devctrl_open_lcd(nullptr), 0);
    EXPECT_EQ(devsim::fb_mappings_live(), 1);
    EXPECT_EQ(devsim::fb_descriptors_open(), 1);
    // The device layer holds the mapping: a close releases it.
    devctrl_close_lcd();
    EXPECT_EQ(devsim::fb_mappings_live(), 0);
    EXPECT_EQ(devsim::fb_descriptors_open(), 0);
}

TEST(CloseLcd, UnmapsAndClosesOnceAndAllowsANewOpen) {
    devctrl_close_lcd();  // before any open: nothing to do
    EXPECT_TRUE(devsim::fb_open_flags().empty());

    uint8_t *mapping = nullptr;
    ASSERT_EQ(devctrl_open_lcd(&mapping), 0);
    devctrl_close_lcd();
    EXPECT_EQ(devsim::fb_mappings_live(), 0);
    EXPECT_EQ(devsim::fb_descriptors_open(), 0);
    devctrl_close_lcd();  // a second close does nothing
    EXPECT_EQ(devsim::fb_mappings_live(), 0);
    // The whole mapping goes, then its descriptor.
    const Calls calls = devsim::fb_calls();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(Calls(calls.begin() + 4, calls.end()), (Calls{"munmap 4096", "close"}));

    uint8_t *again = nullptr;
    ASSERT_EQ(devctrl_open_lcd(&again), 0);
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(devsim::fb_open_flags(), (std::vector<int>{kMappedFlags, kMappedFlags}));
    EXPECT_EQ(devsim::fb_mappings_live(), 1);
    expect_no_log();
}

// A host that closes every descriptor it inherited closes the framebuffer's too, and puts
// files of its own on the numbers. Closing the framebuffer then unmaps it and leaves the
// host's files open.
TEST(CloseLcd, LeavesTheHostsFileOnTheFramebuffersNumberOpen) {
    uint8_t *mapping = nullptr;
    ASSERT_EQ(devctrl_open_lcd(&mapping), 0);
    std::vector<int> numbers;
    DIR *listing = opendir("/proc/self/fd");
    ASSERT_NE(listing, nullptr);
    while (const dirent *entry = readdir(listing))
        if (entry->d_name[0] != '.' && atoi(entry->d_name) > STDERR_FILENO)
            numbers.push_back(atoi(entry->d_name));
    closedir(listing);
    ASSERT_EQ(close_range(STDERR_FILENO + 1, ~0u, 0), 0);
    const int file = open("/dev/null", O_RDONLY);
    ASSERT_GE(file, 0);
    for (int number : numbers) {
        if (number == file) continue;
        ASSERT_EQ(dup2(file, number), number);
    }

    devctrl_close_lcd();
    EXPECT_EQ(devsim::fb_mappings_live(), 0);
    for (int number : numbers) EXPECT_GE(fcntl(number, F_GETFD), 0) << "closed " << number;
}

struct OpenFailure {
    Fault fault;
    const char *message;
    Calls calls;  // up to the failing step, and the close after it
};

// The message without its newline, for the test's name.
void PrintTo(const OpenFailure &f, std::ostream *out) {
    const std::string message = f.message;
    *out << message.substr(0, message.find('\n'));
}

class OpenLcdFails : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(OpenLcdFails, LogsClosesAndLetsALaterOpenTryAgain) {
    devsim::set_fault(GetParam().fault);
    uint8_t *mapping = untouched();
    EXPECT_EQ(devctrl_open_lcd(&mapping), -1);
    EXPECT_EQ(mapping, untouched());
    expect_only_log(Level::Err, GetParam().message);
    EXPECT_EQ(devsim::fb_calls(), GetParam().calls);
    EXPECT_EQ(devsim::fb_descriptors_open(), 0);
    EXPECT_EQ(devsim::fb_mappings_live(), 0);

    // Still closed: the next call runs the whole sequence again.
    devsim::set_fault(GetParam().fault, false);
    ASSERT_EQ(devctrl_open_lcd(&mapping), 0);
    EXPECT_NE(mapping, untouched());
    EXPECT_EQ(devsim::fb_open_flags(), (std::vector<int>{kMappedFlags, kMappedFlags}));
    EXPECT_EQ(devsim::fb_descriptors_open(), 1);
    EXPECT_EQ(devsim::fb_mappings_live(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, OpenLcdFails,
    ::testing::Values(
        OpenFailure{Fault::FbOpen, "Error opening /dev/fb0\n", {opened(kMappedFlags)}},
        OpenFailure{Fault::FbFixInfo,
                    "error: ioctl(FBIOGET_FSCREENINFO) failed\n",
                    {opened(kMappedFlags), "FBIOGET_FSCREENINFO", "close"}},
        OpenFailure{Fault::FbVarInfo,
                    "error: ioctl(FBIOGET_VSCREENINFO) failed\n",
                    {opened(kMappedFlags), "FBIOGET_FSCREENINFO", "FBIOGET_VSCREENINFO", "close"}},
        OpenFailure{Fault::FbMmap,
                    "error: unable to mmap framebuffer\n",
                    {opened(kMappedFlags), "FBIOGET_FSCREENINFO", "FBIOGET_VSCREENINFO",
                     "mmap 4096 read-write shared offset 0", "close"}}));

TEST(RefreshLcd, WritesOneByteWithoutNewline) {
    EXPECT_EQ(devctrl_refresh_lcd(), 0);
    const std::vector<devsim::Refresh> refreshes = devsim::refreshes();
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_FALSE(refreshes[0].by_command);
    EXPECT_EQ(refreshes[0].bytes, "1");
    EXPECT_EQ(devsim::open_flags("/proc/glcd/refresh"), std::vector<int>{kPlainFlags});
    EXPECT_EQ(devsim::refresh_descriptors_open(), 0);
    EXPECT_TRUE(devsim::commands().empty());
    expect_no_log();
}

TEST(RefreshLcd, MissingRefreshFile) {
    devsim::set_fault(Fault::RefreshOpen);
    EXPECT_EQ(devctrl_refresh_lcd(), -1);
    expect_only_log(Level::Err, "open glcd refresh procfs device failed.");
    EXPECT_EQ(devsim::refresh_count(), 0);
}

// A refused write, and one that takes nothing: neither reached the driver.
TEST(RefreshLcd, WriteThatFailsOrTakesNothingClosesTheFile) {
    for (Fault fault : {Fault::RefreshWrite, Fault::RefreshWriteTakesNothing}) {
        testlog::clear();
        devsim::set_fault(fault);
        EXPECT_EQ(devctrl_refresh_lcd(), -1);
        expect_only_log(Level::Err, "WRITE GLCD_REFRESH_DEV failed.");
        EXPECT_EQ(devsim::refresh_descriptors_open(), 0);
        EXPECT_EQ(devsim::refresh_count(), 0);
        devsim::set_fault(fault, false);
    }
}

// The request as the shell's echo writes it, by the library itself.
void expect_direct_requests(size_t count) {
    const std::vector<devsim::Refresh> refreshes = devsim::refreshes();
    ASSERT_EQ(refreshes.size(), count);
    for (const devsim::Refresh &refresh : refreshes) {
        EXPECT_FALSE(refresh.by_command);
        EXPECT_EQ(refresh.bytes, "1\n");
    }
    EXPECT_EQ(devsim::open_flags("/proc/glcd/refresh"),
              std::vector<int>(count, O_WRONLY | O_CLOEXEC));
    EXPECT_EQ(devsim::refresh_descriptors_open(), 0);
}

#ifndef TAVLO_REFRESH_BY_WRITE

TEST(RefreshLcdByCommand, RunsTheShellsEcho) {
    devctrl_refresh_lcd_K44();
    EXPECT_EQ(devsim::commands(), std::vector<std::string>{kRefreshCommand});
    const std::vector<devsim::Refresh> refreshes = devsim::refreshes();
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_TRUE(refreshes[0].by_command);
    EXPECT_EQ(refreshes[0].bytes, "1\n");
    EXPECT_TRUE(devsim::open_flags("/proc/glcd/refresh").empty());
    expect_no_log();
}

// The shell ran and failed: the library does not write the file in its place.
TEST(RefreshLcdByCommand, FailingCommandIsNotLogged) {
    devsim::set_fault(Fault::RefreshCommand);
    devctrl_refresh_lcd_K44();
    EXPECT_EQ(devsim::commands().size(), 1u);
    EXPECT_EQ(devsim::refresh_count(), 0);
    expect_no_log();
}

// No process could start (system gives -1), or no shell could run (status 127): the
// library writes the request itself, every time, and says so once.
struct NoShell {
    const char *name;
    Fault fault;
};

void PrintTo(const NoShell &no_shell, std::ostream *out) { *out << no_shell.name; }

class ShellCannotRun : public ::testing::TestWithParam<NoShell> {};

TEST_P(ShellCannotRun, RefreshFallsBackToTheWrite) {
    devsim::set_fault(GetParam().fault);
    for (int i = 0; i < 3; i++) devctrl_refresh_lcd_K44();
    EXPECT_EQ(devsim::commands(), std::vector<std::string>(3, kRefreshCommand));
    expect_direct_requests(3);
    expect_only_log(Level::Err,
                    "refresh shell could not run; writing /proc/glcd/refresh directly.");
}

INSTANTIATE_TEST_SUITE_P(RefreshLcdByCommand, ShellCannotRun,
                         ::testing::Values(NoShell{"ForkFails", Fault::ShellFork},
                                           NoShell{"NoShell", Fault::ShellMissing}),
                         [](const ::testing::TestParamInfo<NoShell> &info) {
                             return std::string(info.param.name);
                         });

// A host that ignores SIGCHLD, or has the kernel reap its children, makes system give
// -1 with ECHILD once the shell has run: the refresh was made, and only once.
TEST(RefreshLcdByCommand, AShellWhoseStatusWasReapedAwayRan) {
    struct Host {
        void (*handler)(int);
        int flags;
    } hosts[] = {{SIG_IGN, 0}, {[](int) {}, SA_NOCLDWAIT}};
    for (const Host &host : hosts) {
        struct sigaction action = {};
        action.sa_handler = host.handler;
        action.sa_flags = host.flags;
        sigaction(SIGCHLD, &action, nullptr);
        errno = 0;
        EXPECT_EQ(system(kRefreshCommand), -1);
        EXPECT_EQ(errno, ECHILD) << "as the C library's system gives it";
        devctrl_refresh_lcd_K44();
    }
    signal(SIGCHLD, SIG_DFL);
    EXPECT_EQ(devsim::commands(), std::vector<std::string>(4, kRefreshCommand));
    for (const devsim::Refresh &refresh : devsim::refreshes()) EXPECT_TRUE(refresh.by_command);
    EXPECT_EQ(devsim::refresh_count(), 4) << "no fall-back write";
    expect_no_log();
}

TEST(RefreshLcdByCommand, FallBackWithoutARefreshFileIsQuiet) {
    devsim::set_fault(Fault::ShellMissing);
    devsim::set_fault(Fault::RefreshOpen);
    devctrl_refresh_lcd_K44();
    devctrl_refresh_lcd_K44();
    EXPECT_EQ(devsim::refresh_count(), 0);
    EXPECT_EQ(testlog::lines().size(), 1u) << "only the fall-back, once";
}

#else  // the refresh file is written directly, without a shell

TEST(RefreshLcdByCommand, WritesTheRequestWithoutAShell) {
    devctrl_refresh_lcd_K44();
    devctrl_refresh_lcd_K44();
    EXPECT_TRUE(devsim::commands().empty());
    expect_direct_requests(2);
    expect_no_log();
}

#endif

TEST(FlushFbData, WritesAtTheStartOfTheFramebufferOnItsOwnDescriptor) {
    uint8_t *mapping = nullptr;
    ASSERT_EQ(devctrl_open_lcd(&mapping), 0);
    const uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(devctrl_flush_fbdata(bytes, 5), 0);
    EXPECT_EQ(devsim::fb_open_flags(), (std::vector<int>{kMappedFlags, kPlainFlags}));
    const Calls calls = devsim::fb_calls();
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(Calls(calls.begin() + 4, calls.end()),
              (Calls{opened(kPlainFlags), "write 5", "close"}));
    EXPECT_EQ(devsim::fb_writes(), std::vector<std::string>{"\x11\x22\x33\x44\x55"});
    EXPECT_EQ(memcmp(mapping, bytes, sizeof bytes), 0);
    // Its descriptor is closed again; the mapping's stays.
    EXPECT_EQ(devsim::fb_descriptors_open(), 1);
    EXPECT_EQ(devsim::fb_mappings_live(), 1);
    expect_no_log();
}

TEST(FlushFbData, ZeroBytesIsAZeroLengthWrite) {
    EXPECT_EQ(devctrl_flush_fbdata(nullptr, 0), 0);
    EXPECT_EQ(devsim::fb_writes(), std::vector<std::string>{""});
    EXPECT_EQ(devsim::fb_descriptors_open(), 0);
    expect_no_log();
}

TEST(FlushFbData, OpenFails) {
    devsim::set_fault(Fault::FbOpen);
    const uint8_t byte = 1;
    EXPECT_EQ(devctrl_flush_fbdata(&byte, 1), -1);
    EXPECT_EQ(devsim::fb_open_flags(), std::vector<int>{kPlainFlags});
    expect_only_log(Level::Err, "open /dev/fb0 failed.");
}

TEST(FlushFbData, WriteFailsAndTheDescriptorIsClosed) {
    devsim::set_fault(Fault::FbWrite);
    const uint8_t byte = 1;
    EXPECT_EQ(devctrl_flush_fbdata(&byte, 1), -1);
    expect_only_log(Level::Err, "write /dev/fb0 failed.");
    EXPECT_EQ(devsim::fb_descriptors_open(), 0);
}

// A short write leaves the rest of the frame as it was, and counts as a failure.
TEST(FlushFbData, AShortWriteFailsAndKeepsTheRestOfTheFrame) {
    uint8_t *mapping = nullptr;
    ASSERT_EQ(devctrl_open_lcd(&mapping), 0);
    memset(mapping, 0x0F, 8);
    devsim::set_fault(Fault::FbWriteShort);
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(devctrl_flush_fbdata(bytes, 5), -1);
    const uint8_t expected[8] = {1, 2, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F};
    EXPECT_EQ(memcmp(mapping, expected, sizeof expected), 0);
    expect_only_log(Level::Err, "write /dev/fb0 failed.");
    EXPECT_EQ(devsim::fb_descriptors_open(), 1);
}

// fbdev cuts a write at the end of its memory (smem_len) and refuses one that can take
// nothing: fewer bytes than asked is a failed write all the same.
struct Flush {
    uint32_t smem_len;
    int count;
    int result;
};

void PrintTo(const Flush &f, std::ostream *out) { *out << f.count << " bytes into " << f.smem_len; }

class FlushInto : public ::testing::TestWithParam<Flush> {};

TEST_P(FlushInto, FramebufferThatTakesLessFails) {
    const Flush &f = GetParam();
    devsim::set_fb_size(f.smem_len);
    const std::vector<uint8_t> bytes(static_cast<size_t>(f.count), 0xA5);
    EXPECT_EQ(devctrl_flush_fbdata(bytes.data(), f.count), f.result);
    EXPECT_EQ(testlog::count(Level::Err, "write /dev/fb0 failed."), f.result < 0 ? 1 : 0);
    EXPECT_EQ(devsim::fb_descriptors_open(), 0);
    // What fitted was written.
    const uint8_t *memory = devsim::fb_memory();
    for (uint32_t i = 0; i < f.smem_len; i++)
        ASSERT_EQ(memory[i], i < uint32_t(f.count) ? 0xA5 : 0) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(FlushFbData, FlushInto,
                         ::testing::Values(Flush{4096, 4096, 0},   // the whole memory
                                           Flush{4096, 4097, -1},  // cut to 4096
                                           Flush{512, 1056, -1},   // a panel into less
                                           Flush{0, 1, -1},        // no memory: refused
                                           Flush{0, 0, 0}));

TEST(FlushFbData, NegativeCountOrMissingBytesFailLikeARefusedWrite) {
    const uint8_t byte = 1;
    EXPECT_EQ(devctrl_flush_fbdata(&byte, -1), -1);
    EXPECT_EQ(devctrl_flush_fbdata(nullptr, 4), -1);
    EXPECT_TRUE(devsim::fb_writes().empty());
    EXPECT_EQ(devsim::fb_descriptors_open(), 0);
    EXPECT_EQ(testlog::count(Level::Err, "write /dev/fb0 failed."), 2);
}

}  // namespace
