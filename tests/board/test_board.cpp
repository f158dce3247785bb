// The board's build of the example host under tavlo-sim, through qemu-arm: the ways to run
// it beside the scenarios, and what tavlo-sim says when the run lacks what it needs.
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim_run.h"
#include "support/eventually.h"

namespace {

constexpr const char *kDemoKeys = "2 3 6 444 66 down mode 1234 ok";

struct Said {
    int status;  // the exit status, -1 for a signal
    std::string output;
};

// A shell command line, with its standard error in its output.
Said run_shell(const std::string &command) {
    Said said = {-1, ""};
    FILE *pipe = popen((command + " 2>&1 </dev/null").c_str(), "r");
    if (!pipe) return said;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) said.output.append(buffer, n);
    const int status = pclose(pipe);
    said.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return said;
}

class BoardBuild : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/tavlo-board-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
    }
    void TearDown() override { run_shell("rm -rf " + folder_); }

    std::string folder_;
};

TEST_F(BoardBuild, TypesKeysAndWritesPicturesInAndOutOfTheSandbox) {
    for (const bool sandbox : {true, false}) {
        const std::string pictures = folder_ + (sandbox ? "/sandboxed" : "/bare");
        std::vector<std::string> args = {"--keys", kDemoKeys, "--png", pictures};
        if (!sandbox) args.push_back("--no-sandbox");
        args.insert(args.end(), {"--", TAVLO_BOARD_HOST});
        const Finished run = run_sim(args, true);
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.output;
        EXPECT_TRUE(
            contains(run.output, "form: confirmed, user \"admin\", password of 4 characters"))
            << run.output;
        EXPECT_EQ(access((pictures + "/screen-001.png").c_str(), R_OK), 0) << pictures;
    }
}

// The virtual clock, whichever time_t the host is built with: the names of a 64-bit one
// (__clock_gettime64, __nanosleep64...) are not those of the 32-bit one.
TEST_F(BoardBuild, EveryClockAndSleepIsVirtualWithEitherTime) {
    for (const char *host : {TAVLO_BOARD_TEST_HOST, TAVLO_BOARD_TIME64_TEST_HOST}) {
        const Finished run = run_sim({"--", host, "sleeps"}, true);
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << host << run.output;
        EXPECT_TRUE(contains(run.output,
                             "slept: monotonic 4000 ms, time of day 4000 ms, time 4 s, "
                             "at 2024-01-01 00:00:04\n"))
            << host << run.output;
        for (const char *shown :
             {"screen 2 at 2.000 s", "screen 4 at 2.750 s", "screen 5 at 4.000 s"})
            EXPECT_TRUE(contains(run.output, shown)) << host << ": " << shown;
    }
}

// A board program that the host starts (exec, or fork and exec) runs through the emulator
// with the simulator, where this machine's kernel would refuse it (no binfmt_misc), and a
// program of this machine, which the board's simulator cannot follow, is not run.
TEST_F(BoardBuild, ProgramsThatTheHostStartsAreFollowed) {
    struct Case {
        std::vector<std::string> host;
        int status;
        const char *said;
    } cases[] = {
        {{"exec", TAVLO_BOARD_TEST_HOST, "sleeps"}, 0, "slept: monotonic 4000 ms"},
        {{"spawn", TAVLO_BOARD_TEST_HOST, "sleeps"}, 0, "slept: monotonic 4000 ms"},
        {{"exec", "/bin/true"}, 126, "not run: /bin/true (built for another machine"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"--ascii", "--", TAVLO_BOARD_TEST_HOST};
        args.insert(args.end(), c.host.begin(), c.host.end());
        const Finished run = run_sim(args, true);
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == c.status)
            << c.host[0] << " " << c.host[1] << run.output;
        EXPECT_TRUE(contains(run.output, c.said)) << c.host[0] << " " << c.host[1] << run.output;
    }
}

// Real time, the keyboard as its keypad: the board build's first screen and log come to
// the terminal, and a quit ends the emulated host.
TEST_F(BoardBuild, RunsInTheTerminalUntilAQuit) {
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::vector<std::string> args = {TAVLO_SIM, "--", TAVLO_BOARD_HOST};
        execv(TAVLO_SIM, argv_of(args).data());
        _exit(127);
    }
    std::string output;
    const bool shown = eventually(
        [&] { return contains(output, "Init Tavlo") || !read_some(terminal, &output); }, kPatience);
    EXPECT_TRUE(shown && contains(output, "Init Tavlo")) << without_escapes(output);
    ASSERT_EQ(write(terminal, "q", 1), 1);
    eventually([&] { return !read_some(terminal, &output); }, kPatience);
    int status = -1;
    if (!eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, kPatience)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(terminal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << without_escapes(output);
    EXPECT_TRUE(contains(output, "the host was ended by a quit")) << without_escapes(output);
}

TEST_F(BoardBuild, SaysWhatTheRunLacks) {
    const std::string sim = TAVLO_SIM, host = TAVLO_BOARD_HOST;
    // tavlo-sim with its own simulator beside it, but not the board's.
    const std::string bare = folder_ + "/bare";
    ASSERT_EQ(
        run_shell("mkdir " + bare + " && cp " + sim + " " + TAVLO_SIM_PRELOAD + " " + bare).status,
        0);
    const std::string no_emulator = "PATH=" + folder_ + " " + sim;
    struct Case {
        std::string command;
        int status;
        std::string said;
    } cases[] = {
        {no_emulator + " --ascii -- " + host, 1, "qemu-arm is not installed"},
        {no_emulator + " --scenario " + TAVLO_EXAMPLE_SCENARIO + " -- " + host, 2,
         "qemu-arm is not installed"},
        {sim + " --sysroot " + folder_ + " --ascii -- " + host, 1,
         "the board's runtime has no /lib/ld-linux-armhf.so.3 in " + folder_},
        {sim + " --sysroot " + folder_ + "/none --ascii -- " + host, 2,
         "--sysroot " + folder_ + "/none: no such folder"},
        {bare + "/tavlo-sim --ascii -- " + host, 1,
         "the board's simulator " + bare + "/arm-linux-gnueabihf/libtavlo-devsim.so is missing"},
        {sim + " --ascii -- " + TAVLO_BOARD_STATIC_PROGRAM, 1,
         "it is statically linked, and the simulator cannot follow it"},
    };
    for (const Case &c : cases) {
        const Said said = run_shell(c.command);
        EXPECT_EQ(said.status, c.status) << c.command << "\n" << said.output;
        EXPECT_TRUE(contains(said.output, c.said)) << c.command << "\n" << said.output;
    }
}

}  // namespace
