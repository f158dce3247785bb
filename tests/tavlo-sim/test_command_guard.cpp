// The guard over the processes of a run: a host's own commands, wrapper scripts, exec
// chains and children, and programs that the simulator cannot follow.
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim_run.h"

namespace {

// The marker is in the working directory, the one folder that the run's sandbox lets the
// host write: what the guard stops is stopped by the guard.
class CommandGuard : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "tavlo-sim-test.XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        folder_ = std::string(here) + "/" + folder;
        marker_ = folder_ + "/ran";
    }
    void TearDown() override {
        unlink(marker_.c_str());
        rmdir(folder_.c_str());
    }
    // It says how long the framebuffer is: 4096 bytes under the simulator.
    std::string command() const { return "touch " + marker_ + "; cat /dev/fb0 | wc -c"; }
    bool ran() const { return access(marker_.c_str(), F_OK) == 0; }

    std::string folder_, marker_;
};

TEST_F(CommandGuard, AHostsOwnCommandIsNotRunByDefault) {
    Finished run = run_sim({"--", TAVLO_SIM_TEST_HOST, "command", command()});
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    EXPECT_FALSE(ran());
    EXPECT_TRUE(contains(run.output, "tavlo-sim: not run: " + command() + "\n")) << run.output;
    EXPECT_TRUE(contains(run.output, "system: 127\n")) << run.output;
    EXPECT_TRUE(contains(run.output, "popen: 127 output \"\"\n")) << run.output;
}

TEST_F(CommandGuard, AllowedCommandsRunUnderTheSimulatorToo) {
    Finished run = run_sim({"--allow-commands", "--", TAVLO_SIM_TEST_HOST, "command", command()});
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    EXPECT_TRUE(ran());
    EXPECT_TRUE(contains(run.output, "tavlo-sim: ran: " + command() + "\n")) << run.output;
    EXPECT_TRUE(contains(run.output, "system: 0\n")) << run.output;
    // The command's own processes open the simulated framebuffer, not a real one.
    EXPECT_TRUE(contains(run.output, "popen: 0 output \"4096\"\n")) << run.output;
}

std::string write_script(const std::string &folder, const std::string &text) {
    const std::string path = folder + "/wrapper.sh";
    std::ofstream(path) << text;
    chmod(path.c_str(), 0755);
    return path;
}

// A wrapper script runs, and the host that it starts is simulated; the script's own
// commands are the host's commands, and are not run.
TEST_F(CommandGuard, AWrapperScriptsHostIsSimulatedAndItsCommandsAreNot) {
    const std::string host = TAVLO_SIM_TEST_HOST;
    const std::string touch = "touch " + marker_ + "\n";
    for (const std::string &script : {
             "#!/bin/sh\n" + touch + "exec " + host + " form\n",
             "#!/bin/sh\n" + touch + host + " form\necho \"wrapper: $?\"\n",
             "#!/usr/bin/env sh\n" + touch + "exec " + host + " form\n",
             "#!/bin/sh\nunset LD_PRELOAD TAVLO_SIM_LINK TAVLO_SIM_MODE\n" + touch + "exec " +
                 host + " form\n",
         }) {
        Finished run = run_sim({"--keys", "2 ok", "--", write_script(folder_, script)});
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << script << run.output;
        EXPECT_TRUE(contains(run.output, "form: 1 user \"a\" password \"\"\n"))
            << script << run.output;
        EXPECT_TRUE(contains(run.output, "tavlo-sim: not run: " + touch)) << script << run.output;
        EXPECT_FALSE(ran()) << script;
        unlink((folder_ + "/wrapper.sh").c_str());
    }
}

TEST_F(CommandGuard, ExecChainsAndChildrenStayUnderTheSimulator) {
    const std::string host = TAVLO_SIM_TEST_HOST;
    struct Case {
        std::vector<std::string> host;
        std::vector<std::string> shown;
        int status;
    } cases[] = {
        {{host, "exec", host, "form"}, {"form: 1 user \"a\""}, 0},
        {{host, "spawn", host, "form"}, {"form: 1 user \"a\"", "child: 0\n"}, 0},
        {{host, "exec", "touch", marker_}, {"not run: touch " + marker_ + "\n"}, 127},
        {{host, "spawn", "touch", marker_}, {"not run: touch " + marker_ + "\n", "child: 127"}, 0},
        {{host, "spawn", "sh", "-c", "touch " + marker_},
         {"not run: sh -c touch " + marker_ + "\n", "child: 127"},
         0},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"--keys", "2 ok", "--"};
        args.insert(args.end(), c.host.begin(), c.host.end());
        Finished run = run_sim(args);
        EXPECT_EQ(WEXITSTATUS(run.status), c.status) << c.host[2] << run.output;
        for (const std::string &shown : c.shown)
            EXPECT_TRUE(contains(run.output, shown)) << shown << run.output;
        EXPECT_FALSE(ran()) << c.host[2];
    }
}

// A statically linked program would open the real devices: it is never started.
TEST_F(CommandGuard, AProgramTheSimulatorCannotFollowIsNotStarted) {
    Finished run = run_sim({"--", TAVLO_SIM_STATIC_PROGRAM, marker_}, true);
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.output;
    EXPECT_TRUE(contains(run.output, "it is statically linked")) << run.output;
    run = run_sim({"--allow-commands", "--", TAVLO_SIM_TEST_HOST, "spawn", TAVLO_SIM_STATIC_PROGRAM,
                   marker_});
    EXPECT_TRUE(contains(run.output, std::string("not run: ") + TAVLO_SIM_STATIC_PROGRAM + " " +
                                         marker_ + " (statically linked"))
        << run.output;
    EXPECT_TRUE(contains(run.output, "child: 126")) << run.output;
    EXPECT_FALSE(ran());
}

}  // namespace
