// The virtual clock of a scripted run: every way to sleep and to read the clock, a host
// that polls without sleeping, and the ceiling where a run stops.
#include <sys/wait.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim_run.h"

namespace {

// "screen N at T s" lines of a scripted run's output.
std::vector<std::string> screen_times(const std::string &output) {
    // Keeps what follows " at " in each line that begins with "screen ", so "screen 2 at 2.000 s"
    // gives "2.000 s". The order of the output is kept.
    std::vector<std::string> times;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 7, "screen ") == 0) times.push_back(line.substr(line.find(" at ") + 4));
    return times;
}

TEST(VirtualTime, EveryWayToSleepAndToReadTheClockIsVirtualOnEveryThread) {
    // The same checks run twice, the second time with "worker" put before the mode; the expected
    // output does not differ.
    for (const std::vector<std::string> &host :
         {std::vector<std::string>{"sleeps"}, {"worker", "sleeps"}}) {
        std::vector<std::string> args = {"--", TAVLO_SIM_TEST_HOST};
        args.insert(args.end(), host.begin(), host.end());
        Finished run = run_sim(args);
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
        // The gaps of 2000, 250, 500 and 1250 ms add up to the 4000 ms that each clock reports in
        // the line below.
        EXPECT_EQ(screen_times(run.output),
                  (std::vector<std::string>{"0.000 s", "2.000 s", "2.250 s", "2.750 s", "4.000 s"}))
            << host[0] << run.output;
        EXPECT_TRUE(contains(run.output,
                             "slept: monotonic 4000 ms, time of day 4000 ms, time 4 s, "
                             "at 2024-01-01 00:00:04\n"))
            << run.output;
        // The whole output is compared, so real time leaking into any printed value would show as
        // a difference between the runs.
        EXPECT_EQ(run_sim(args).output, run.output) << "the same on every run";
    }
}

// A poll that finds no key moves the clock by a millisecond when nothing else has.
TEST(VirtualTime, AHostThatPollsWithoutSleepingGetsItsKeys) {
    for (const std::vector<std::string> &host :
         {std::vector<std::string>{"busy-poll", "3"}, {"worker", "busy-poll", "3"}}) {
        // The third key is due a virtual second after the others, so a host that never sleeps
        // reaches it only because its polls move the clock.
        std::vector<std::string> args = {"--keys", "1 2 +1s 3", "--", TAVLO_SIM_TEST_HOST};
        args.insert(args.end(), host.begin(), host.end());
        Finished run = run_sim(args);
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
        EXPECT_TRUE(contains(run.output, "keys: 1 2 3\n")) << host[0] << run.output;
        EXPECT_EQ(run_sim(args).output, run.output) << "the same on every run";
    }
}

TEST(VirtualTime, ARunStoppedAtTheCeilingSaysWhyWithAStatusOfItsOwn) {
    struct Case {
        std::vector<std::string> args;
        // The end of the message only; the loop puts the fixed words about 600.000 s in front and
        // a line feed behind.
        const char *why;
    } cases[] = {
        {{"--keys", "1", "--", TAVLO_SIM_TEST_HOST, "busy-poll", "2"},
         "the key script has ended and the host still waits for a key"},
        {{"--keys", "2", "--", TAVLO_SIM_TEST_HOST, "form"},
         "the key script has ended and the host still waits for a key"},
        {{"--", TAVLO_SIM_TEST_HOST, "busy-poll", "1"},
         "the host still waits, for a key perhaps (--keys types some)"},
        {{"--keys", "1 2", "--", TAVLO_SIM_TEST_HOST, "sleep-forever"},
         "the host never opened the keypad, and 2 keys of the script went untyped"},
        {{"--keys", "@700s 1", "--", TAVLO_SIM_TEST_HOST, "busy-poll", "1"},
         "1 key of the script would come after that"},
    };
    for (const Case &c : cases) {
        Finished run = run_sim(c.args);
        // WEXITSTATUS means something only after a normal exit, so WIFEXITED is asked first. Every
        // case must end with 124, whatever the reason.
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 124) << run.output;
        // On failure the last 500 characters are shown; the minimum keeps the subtraction from
        // wrapping below zero when the output is shorter.
        EXPECT_TRUE(contains(run.output, std::string("tavlo-sim: stopped at 600.000 s of virtual "
                                                     "time: ") +
                                             c.why + "\n"))
            << run.output.substr(run.output.size() - std::min<size_t>(run.output.size(), 500));
    }
}

}  // namespace
