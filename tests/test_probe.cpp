// The hardware variant probe, fed with the version command's output by the simulator.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/devices/devsim.h"
#include "support/testlog.h"
#include "tavlo.h"

namespace {

using testlog::Level;

constexpr const char *kVersionCommand = "cat /proc/misc/hwver ";

struct Version {
    const char *output;  // everything the command writes
    int gtype;
    const char *logged;  // the one error logged, if any
};

// The output in words, for the test's name: its lines, and whether the last one ends.
void PrintTo(const Version &v, std::ostream *out) {
    std::string output = v.output;
    if (output.empty()) {
        *out << "no output";
        return;
    }
    const bool ended = output.back() == '\n';
    if (ended) output.pop_back();
    if (output.empty()) {
        *out << "an empty line";
        return;
    }
    for (size_t at = output.find('\n'); at != std::string::npos; at = output.find('\n', at))
        output.replace(at, 1, ", then ");
    *out << output << (ended ? "" : " without a newline");
}

class Probe : public ::testing::TestWithParam<Version> {
protected:
    void expect_decision() {
        devsim::set_hwver_output(GetParam().output);
        EXPECT_EQ(lcdGetGtype(), GetParam().gtype);
        EXPECT_EQ(devsim::commands(), std::vector<std::string>{kVersionCommand});
        EXPECT_EQ(devsim::command_streams_open(), 0);  // closed with pclose, also after no line
        const std::vector<testlog::Line> lines = testlog::lines();
        if (GetParam().logged) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].level, Level::Err);
            EXPECT_EQ(lines[0].text, GetParam().logged);
        } else {
            EXPECT_TRUE(lines.empty()) << lines[0].text;
        }
    }
};

TEST_P(Probe, DecidesFromTheFirstLine) { expect_decision(); }

// A host's signal that interrupts the reads of the output, before the first byte and
// in the middle of the line, changes nothing.
class InterruptedProbe : public Probe {};

TEST_P(InterruptedProbe, DecidesAsIfNothingHadInterruptedIt) {
    devsim::set_fault(devsim::Fault::VersionReadInterrupted);
    expect_decision();
}

const Version kVersions[] = {
    Version{"59.0.0.1\n", 1, nullptr},   // the missing numbers count as 0
    Version{"59.0.0.17\n", 1, nullptr},  // low four bits of 17 are 1
    Version{"59.0.0.1.0.0.0.0\n", 1, nullptr},
    Version{"59.0.0.1", 1, nullptr},  // no newline at all
    Version{"59.0.0.2.0.0.0.0\n", 0, nullptr}, Version{"58.0.0.1.0.0.0.0\n", 0, nullptr},
    Version{"1.2.3.4.5.6.7.9\n", 1, nullptr},  // an odd eighth number decides
    Version{"1.2.3.4.5.6.7.-1\n", 1, nullptr}, Version{"1.2.3.4.5.6.7.8\n", 0, nullptr},
    Version{"1.0.0.0.0.0.0.0\n", 0, nullptr},
    Version{"59.0.0.1.0.0.0.0.7\n", 1, nullptr},  // numbers past the eighth are not read
    Version{"1.2.3.4.5.6.7.8.9.11\n", 0, nullptr},
    Version{"1.0.0.0.0.0.0.0\n59.0.0.1\n", 0, nullptr},  // only the first line
    Version{"59.x.0.1\n", 0, nullptr},                   // the parse stops at the second number
    Version{"hwver\n", 0, nullptr},                      // not a number: nothing logged
    // Numbers that do not fit 32 bits count as 0, on every target,
    // and the numbers after them are read as usual.
    Version{"1.2.3.4.5.6.7.2147483647\n", 1, nullptr},
    Version{"1.2.3.4.5.6.7.2147483649\n", 0, nullptr},
    Version{"1.2.3.4.5.6.7.-2147483649\n", 0, nullptr},
    Version{"1.2.3.4.5.6.7.99999999999999999999999\n", 0, nullptr},
    Version{"59.0.0.4294967297\n", 0, nullptr},
    Version{"59.0.0.-2147483647\n", 1, nullptr},  // 0x80000001
    Version{"59.4294967296.0.1\n", 1, nullptr}, Version{"99999999999.0.0.1.0.0.0.1\n", 1, nullptr},
    Version{"  \n", 0, "lcdGetGtype  failed."},  // nothing but blanks
    Version{"\n", 0, "lcdGetGtype  failed."},
    Version{"", 0, "fgets cat /proc/misc/hwver  failed."}};

INSTANTIATE_TEST_SUITE_P(Versions, Probe, ::testing::ValuesIn(kVersions));
INSTANTIATE_TEST_SUITE_P(Versions, InterruptedProbe, ::testing::ValuesIn(kVersions));

// The command's output after the first line is never read; however long, the probe
// does not wait for it.
TEST(ProbeOutput, ALongOutputIsNotWaitedFor) {
    devsim::set_hwver_output("59.0.0.1\n" + std::string(100 * 1024, '7') + "\n");
    EXPECT_EQ(lcdGetGtype(), 1);
    EXPECT_EQ(devsim::command_streams_open(), 0);
}

TEST(ProbeFails, ShellCannotBeStarted) {
    devsim::set_fault(devsim::Fault::Popen);
    EXPECT_EQ(lcdGetGtype(), 0);
    ASSERT_EQ(testlog::lines().size(), 1u);
    EXPECT_EQ(testlog::count(Level::Err, "fopen cat /proc/misc/hwver  failed."), 1);
}

TEST(CmdResult, RemovesOneTrailingNewline) {
    devsim::set_hwver_output("59.0.0.1\n\n");
    char line[256];
    ASSERT_EQ(GetCmdResult(kVersionCommand, line, sizeof line), 0);
    EXPECT_STREQ(line, "59.0.0.1");
}

TEST(CmdResult, OnlyNewlineGivesAnEmptyLine) {
    devsim::set_hwver_output("\n");
    char line[256];
    memset(line, 'x', sizeof line);
    ASSERT_EQ(GetCmdResult(kVersionCommand, line, sizeof line), 0);
    EXPECT_STREQ(line, "");
    EXPECT_TRUE(testlog::lines().empty());
}

TEST(CmdResult, LongLineIsCutToTheBuffer) {
    devsim::set_hwver_output(std::string(300, '7') + "\n");
    char line[260];
    memset(line, 'x', sizeof line);
    ASSERT_EQ(GetCmdResult(kVersionCommand, line, 256), 0);
    EXPECT_EQ(std::string(line), std::string(255, '7'));
    EXPECT_EQ(line[256], 'x');  // nothing beyond the given size is written
}

TEST(CmdResult, ShortBufferKeepsItsBound) {
    devsim::set_hwver_output("59.0.0.1.0.0.0.0\n");
    char line[16];
    memset(line, 'x', sizeof line);
    ASSERT_EQ(GetCmdResult(kVersionCommand, line, 8), 0);
    EXPECT_STREQ(line, "59.0.0.");
    EXPECT_EQ(line[8], 'x');
}

TEST(CmdResult, NoOutput) {
    devsim::set_hwver_output("");
    char line[256];
    EXPECT_EQ(GetCmdResult(kVersionCommand, line, sizeof line), -1);
    EXPECT_EQ(testlog::count(Level::Err, "fgets cat /proc/misc/hwver  failed."), 1);
}

TEST(CmdResult, ShellCannotBeStarted) {
    devsim::set_fault(devsim::Fault::Popen);
    char line[256];
    EXPECT_EQ(GetCmdResult(kVersionCommand, line, sizeof line), -1);
    EXPECT_EQ(testlog::count(Level::Err, "fopen cat /proc/misc/hwver  failed."), 1);
}

TEST(CmdResult, NullTextsAreRefusedWithoutStartingAShell) {
    char line[256];
    EXPECT_EQ(GetCmdResult(nullptr, line, sizeof line), -1);
    EXPECT_EQ(GetCmdResult(kVersionCommand, nullptr, 256), -1);
    EXPECT_TRUE(devsim::commands().empty());
    EXPECT_TRUE(testlog::lines().empty());
}

}  // namespace
