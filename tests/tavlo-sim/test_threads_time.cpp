// The virtual clock of a scripted run with several threads: sleeps and every kind of
// timed wait give one output, run after run, even with 20 runs at once on a busy
// machine; and a host that waits for ever with time-outs reaches the ceiling.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sim_run.h"

namespace {

constexpr int kRuns = 20;

// A host that a sanitizer's runtime runs in goes without the system call trap (its runtime
// blocks SIGSYS): the C library's names alone, and the grace for the waits they miss.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kWithoutTrap = true;
#else
constexpr bool kWithoutTrap = false;
#endif

std::vector<std::string> host(const std::vector<std::string> &args) {
    std::vector<std::string> command = {"--", TAVLO_SIM_THREADS_HOST};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

std::vector<Finished> run_at_once(const std::vector<std::string> &args) {
    std::vector<Finished> runs(kRuns);
    std::vector<std::thread> threads;
    for (Finished &run : runs) threads.emplace_back([&] { run = run_sim(args); });
    for (std::thread &thread : threads) thread.join();
    return runs;
}

// The outputs that differ from the first run's, with it.
std::string differences(const std::vector<Finished> &runs) {
    std::string text;
    for (const Finished &run : runs)
        if (run.output != runs[0].output) text += run.output + "\n---- against\n" + runs[0].output;
    return text;
}

std::string name_of(const std::vector<std::string> &args) {
    std::string name;
    for (const std::string &arg : args) name += arg + " ";
    return name;
}

std::string last_lines(const std::string &output) {
    return output.substr(output.size() - std::min<size_t>(output.size(), 600));
}

struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;  // some of what the run must print, in this order
    bool with_time_outs = true;      // waiting for ever, it reaches the ceiling
};

const std::vector<std::string> kWoken = {
    "0.250 s: waiter timed out\n", "0.500 s: waiter timed out\n", "0.600 s: waking the waiter\n",
    "0.600 s: waiter woken\n", "0.600 s: done\n"};

const Case kCases[] = {
    // Ties (0.6 s, 1.2 s) go to the thread created first.
    {{"sleepers", "2"},
     {"0.100 s: thread 0 step 0\n", "0.200 s: thread 1 step 0\n", "0.600 s: thread 0 step 2\n",
      "0.600 s: thread 1 step 2\n", "1.200 s: thread 1 step 5\n", "1.200 s: all 2 threads done\n"}},
    {{"sleepers", "4"},
     {"0.100 s: thread 0 step 0\n0.100 s: thread 3 step 0\n",
      "0.600 s: thread 0 step 2\n0.600 s: thread 1 step 2\n0.600 s: thread 2 step 2\n"
      "0.600 s: thread 3 step 2\n",
      "1.200 s: all 4 threads done\n"}},
    {{"wait", "cond"}, kWoken},
    {{"wait", "cond-monotonic"}, kWoken},
    // The kernel drops an ignored signal: the wait it came to is still the cond's.
    {{"wait", "cond-alarm-ignored"}, kWoken},
    {{"wait", "sem"}, kWoken},
    {{"wait", "poll"}, kWoken},
    {{"wait", "ppoll"}, kWoken},
    {{"wait", "select"}, kWoken},
    {{"wait", "pselect"}, kWoken},
    {{"wait", "epoll"}, kWoken},
    {{"wait", "timerfd"},
     {"0.250 s: timer expired 1 time(s)\n0.500 s: timer expired 1 time(s)\n",
      "0.750 s: timer expired 1 time(s)\n1.000 s: timer expired 1 time(s)\n1.000 s: done\n"}},
    // The first thread blocks SIGALRM: the waiter's sleep takes it.
    {{"wait", "alarm"},
     {"1.000 s: sleep cut short, 4 s left\n", "3.000 s: sleep cut short, 4 s left\n",
      "3.000 s: done\n"}},
    // Blocked unseen, the reader counts as waiting after the grace; it has no time-out.
    {{"wait", "read"},
     {"0.600 s: waking the waiter\n0.600 s: waiter woken\n0.600 s: done\n"},
     false},
    // A new thread waits for its first turn: a spinning thread that yields gives it one.
    {{"spin"}, {"0.000 s: new thread runs\n0.000 s: first thread saw it\n"}, false},
    // A cancellation wakes a sleep without end.
    {{"cancel"}, {"0.100 s: cancelled\n"}, false},
    // A timer descriptor whose number another file took is gone, as the kernel's is.
    {{"timer-reused"}, {"0.350 s: the pipe holds 0 byte(s)\n"}, false},
};

TEST(ThreadsTime, SleepsAndTimedWaitsOfSeveralThreadsGiveOneOutputIn20RunsAtOnce) {
    for (const Case &c : kCases) {
        const std::vector<Finished> runs = run_at_once(host(c.args));
        const std::string &first = runs[0].output;
        EXPECT_TRUE(WIFEXITED(runs[0].status) && WEXITSTATUS(runs[0].status) == 0)
            << name_of(c.args) << last_lines(first);
        size_t at = 0;
        for (const std::string &line : c.lines) {
            at = first.find(line, at);
            EXPECT_NE(at, std::string::npos) << name_of(c.args) << ": " << line << first;
            if (at == std::string::npos) break;
        }
        EXPECT_EQ(differences(runs), "") << name_of(c.args);
    }
}

// A stepped run: the scenario's steps hold the clock and let it go on.
TEST(ThreadsTime, ScenarioRunsOfThreadsThatWaitGiveOneReport) {
    char folder[] = "/tmp/tavlo-threads-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string scenario = std::string(folder) + "/threads.yaml";
    for (const Case &c : kCases) {
        std::string last = c.lines.back();
        last = last.substr(last.rfind('\n', last.size() - 2) + 1);
        last.pop_back();
        std::ofstream(scenario) << "steps:\n  - wait: 5s\n  - expect-log: '^\\Q" << last
                                << "\\E$'\n  - expect-exit: 0\n";
        std::vector<std::string> args = host(c.args);
        args.insert(args.begin(), {"--scenario", scenario});
        std::vector<Finished> runs = run_at_once(args);
        // Everything but the real time that the last line gives.
        for (Finished &run : runs) run.output.erase(run.output.rfind(", "));
        EXPECT_EQ(WEXITSTATUS(runs[0].status), 0) << name_of(c.args) << runs[0].output;
        EXPECT_TRUE(contains(runs[0].output, "passed: 3 steps"))
            << name_of(c.args) << runs[0].output;
        EXPECT_EQ(differences(runs), "") << name_of(c.args);
    }
    unlink(scenario.c_str());
    rmdir(folder);
}

// Every way to wait, raw system calls included, lasts its time on the host's clock, as on
// Linux: alone, and beside a thread that sleeps in steps of 7 ms. The timers' signals reach
// the thread that waits for them, blocked in every thread or not. A busy wait on a clock
// ends too: each read moves the clock. A host that a sanitizer's
// runtime runs in goes without the system call trap (its runtime blocks SIGSYS).
TEST(ThreadsTime, EveryKindOfWaitLastsItsTime) {
    if (kWithoutTrap) GTEST_SKIP() << "the hosts run without the system call trap";
    const char *const kinds[] = {"futex-wait",
                                 "futex-wait-bitset",
                                 "futex-wait-bitset-realtime",
                                 "futex-wait-requeue-pi",
                                 "futex-waitv",
                                 "pi-timedlock",
                                 "pi-clocklock",
                                 "timed-mutex",
                                 "shared-timed-mutex",
                                 "rwlock-timedwrlock",
                                 "future-wait-for",
                                 "async-get",
                                 "cond-wait-for",
                                 "sem-timedwait",
                                 "join",
                                 "mq-timedreceive",
                                 "nanosleep",
                                 "clock-nanosleep",
                                 "clock-nanosleep-absolute",
                                 "sigtimedwait",
                                 "sigsuspend",
                                 "pause",
                                 "timerfd",
                                 "poll",
                                 "ppoll",
                                 "select",
                                 "pselect6",
                                 "epoll-wait",
                                 "epoll-pwait",
                                 "epoll-pwait2",
                                 "read-pipe",
                                 "read-eventfd",
                                 "recv-socket"};
    struct Run {
        std::string kind, beside;
        Finished finished;
    };
    std::vector<Run> runs;
    for (const char *kind : kinds)
        for (const char *beside : {"", "heartbeat"}) runs.push_back({kind, beside, {}});
    std::vector<std::thread> threads;
    for (Run &run : runs)
        threads.emplace_back([&run] {
            run.finished = run_sim({"--", TAVLO_SIM_WAIT_KINDS_HOST, run.kind, run.beside});
        });
    for (std::thread &thread : threads) thread.join();
    for (const Run &run : runs)
        EXPECT_TRUE(contains(run.finished.output, run.kind + " lasted 300 ms\n"))
            << run.kind << " " << run.beside << ": " << last_lines(run.finished.output);
}

// Hosts on GLib's main loop with a GCond, libuv, Boost.Asio, libevent, std::async and a
// pool of 8 threads: each passes the scenario of the form, the progress bar to 100 and the
// success screen, and gives one output in 20 scripted runs at once.
TEST(ThreadsTime, HostsOnEventLoopsAndPoolsPassAScenarioAndGiveOneOutput) {
    if (kWithoutTrap) GTEST_SKIP() << "the hosts run without the system call trap";
    const std::string loop_host = TAVLO_SIM_LOOP_HOST;
    if (loop_host.empty()) GTEST_SKIP() << "GLib, libuv, libevent or Boost is not installed";
    char folder[] = "/tmp/tavlo-loops-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string scenario = std::string(folder) + "/upgrade.yaml";
    std::ofstream(scenario) << "steps:\n  - wait-text: \"User Settings\"\n  - type: \"ab\"\n"
                               "  - press: ok\n  - wait-progress: {percent: 100, timeout: 5s}\n"
                               "  - wait-text: \"Upgrade done\"\n  - expect-exit: 0\n";
    for (const char *kind : {"glib", "libuv", "asio", "libevent", "future", "pool"}) {
        const Finished stepped = run_sim({"--scenario", scenario, "--", loop_host, kind});
        EXPECT_EQ(WEXITSTATUS(stepped.status), 0) << kind << stepped.output;
        EXPECT_TRUE(contains(stepped.output, "passed: 6 steps")) << kind << stepped.output;
        const std::vector<Finished> runs = run_at_once({"--keys", "2 ok", "--", loop_host, kind});
        EXPECT_TRUE(contains(runs[0].output, "upgrade: 100 %\n")) << kind << runs[0].output;
        EXPECT_EQ(differences(runs), "") << kind;
    }
    unlink(scenario.c_str());
    rmdir(folder);
}

// A thread that waits for a command's real work runs meanwhile: the clock holds beside a
// thread with timers, and 10 runs at once give one output.
TEST(ThreadsTime, AChildsRealWorkHoldsTheClock) {
    if (kWithoutTrap) GTEST_SKIP() << "the hosts run without the system call trap";
    std::vector<Finished> runs(10);
    std::vector<std::thread> threads;
    for (Finished &run : runs)
        threads.emplace_back([&run] {
            run = run_sim(
                {"--allow-commands", "--", TAVLO_SIM_WAIT_KINDS_HOST, "child-work", "heartbeat"});
        });
    for (std::thread &thread : threads) thread.join();
    EXPECT_TRUE(contains(runs[0].output, "child-work lasted 0 ms\n")) << runs[0].output;
    EXPECT_EQ(differences(runs), "");
}

TEST(ThreadsTime, AHostThatWaitsForEverWithTimeOutsStopsAtTheCeiling) {
    for (const Case &c : kCases) {
        if (!c.with_time_outs) continue;
        std::vector<std::string> args = c.args;
        args.push_back("forever");
        const Finished run = run_sim(host(args));
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 124)
            << name_of(args) << last_lines(run.output);
        EXPECT_TRUE(contains(run.output, "tavlo-sim: stopped at 600.000 s of virtual time: "))
            << name_of(args) << last_lines(run.output);
    }
}

}  // namespace
