// Hosts that misbehave: they close every descriptor, send noise on the link, or write a
// line without end.
#include <sys/wait.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim_run.h"

namespace {

// Runs the host afresh for five ways of closing. A second screen in the output shows that a notice
// drawn after the close still arrived, and status 3 shows that the host's own exit status came
// through, not one of the simulator's.
TEST(HostFaults, AHostThatClosesEveryDescriptorKeepsItsLinkAndItsStatus) {
    for (const char *how : {"close", "close_range", "closefrom", "dup2", "syscall"}) {
        Finished run = run_sim({"--", TAVLO_SIM_TEST_HOST, "close-all", how});
        EXPECT_EQ(WEXITSTATUS(run.status), 3) << how << run.output;
        EXPECT_EQ(screens_of(run.output).size(), 2u) << how << ": the notice after the close";
        EXPECT_TRUE(contains(run.output, "tavlo-sim: the host exited with status 3\n")) << how;
    }
}

// A forged record of the clock's ceiling decides nothing: the status is the host's own.
TEST(HostFaults, EmptyUnknownAndForgedRecordsOnTheLinkDecideNothing) {
    Finished run = run_sim({"--", TAVLO_SIM_TEST_HOST, "link-noise"});
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    EXPECT_EQ(screens_of(run.output).size(), 2u) << "the notice after the noise";
}

TEST(HostFaults, ALineWithoutEndComesInPiecesOfBoundedLength) {
    Finished run = run_sim({"--", TAVLO_SIM_TEST_HOST, "flood", "10000"});
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    // Collects the lengths of the lines made of nothing but x, so other output does not count. The
    // 10000 characters come as 4096 + 4096 + 1808: a full piece twice, then the rest.
    std::vector<size_t> pieces;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.find_first_not_of('x') == std::string::npos)
            pieces.push_back(line.size());
    EXPECT_EQ(pieces, (std::vector<size_t>{4096, 4096, 1808}));
}

}  // namespace
