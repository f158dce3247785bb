// The framebuffer device and the panel refresh, seen from the simulated driver.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/devsim.h"
#include "support/testlog.h"
#include "tavlo.h"

namespace {

using devsim::Fault;
using testlog::Level;
using Calls = std::vector<std::string>;

constexpr int kMappedFlags = 0x1002;  // read-write, synchronous writes
constexpr int kPlainFlags = 0x2;      // read-write
constexpr const char *kRefreshCommand = "echo \"1\" >/proc/glcd/refresh";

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
    EXPECT_EQ(devsim::fb_calls(), (Calls{"open 0x1002", "FBIOGET_FSCREENINFO",
                                         "FBIOGET_VSCREENINFO",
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
        OpenFailure{Fault::FbOpen, "Error opening /dev/fb0\n", {"open 0x1002"}},
        OpenFailure{Fault::FbFixInfo, "error: ioctl(FBIOGET_FSCREENINFO) failed\n",
                    {"open 0x1002", "FBIOGET_FSCREENINFO", "close"}},
        OpenFailure{Fault::FbVarInfo, "error: ioctl(FBIOGET_VSCREENINFO) failed\n",
                    {"open 0x1002", "FBIOGET_FSCREENINFO", "FBIOGET_VSCREENINFO", "close"}},
        OpenFailure{Fault::FbMmap, "error: unable to mmap framebuffer\n",
                    {"open 0x1002", "FBIOGET_FSCREENINFO", "FBIOGET_VSCREENINFO",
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

TEST(RefreshLcd, RefusedWriteClosesTheFile) {
    devsim::set_fault(Fault::RefreshWrite);
    EXPECT_EQ(devctrl_refresh_lcd(), -1);
    expect_only_log(Level::Err, "WRITE GLCD_REFRESH_DEV failed.");
    EXPECT_EQ(devsim::refresh_descriptors_open(), 0);
}

TEST(RefreshLcdByCommand, RunsTheShellsEcho) {
    devctrl_refresh_lcd_K44();
    EXPECT_EQ(devsim::commands(), std::vector<std::string>{kRefreshCommand});
    const std::vector<devsim::Refresh> refreshes = devsim::refreshes();
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_TRUE(refreshes[0].by_command);
    EXPECT_EQ(refreshes[0].bytes, "1\n");
    expect_no_log();
}

TEST(RefreshLcdByCommand, FailingCommandIsNotLogged) {
    devsim::set_fault(Fault::RefreshCommand);
    devctrl_refresh_lcd_K44();
    EXPECT_EQ(devsim::commands().size(), 1u);
    expect_no_log();
}

TEST(FlushFbData, WritesAtTheStartOfTheFramebufferOnItsOwnDescriptor) {
    uint8_t *mapping = nullptr;
    ASSERT_EQ(devctrl_open_lcd(&mapping), 0);
    const uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(devctrl_flush_fbdata(bytes, 5), 0);
    EXPECT_EQ(devsim::fb_open_flags(), (std::vector<int>{kMappedFlags, kPlainFlags}));
    const Calls calls = devsim::fb_calls();
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(Calls(calls.begin() + 4, calls.end()), (Calls{"open 0x2", "write 5", "close"}));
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

TEST(FlushFbData, NegativeCountOrMissingBytesFailLikeARefusedWrite) {
    const uint8_t byte = 1;
    EXPECT_EQ(devctrl_flush_fbdata(&byte, -1), -1);
    EXPECT_EQ(devctrl_flush_fbdata(nullptr, 4), -1);
    EXPECT_TRUE(devsim::fb_writes().empty());
    EXPECT_EQ(devsim::fb_descriptors_open(), 0);
    EXPECT_EQ(testlog::count(Level::Err, "write /dev/fb0 failed."), 2);
}

}  // namespace
