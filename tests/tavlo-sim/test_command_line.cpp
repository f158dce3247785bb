// tavlo-sim's command line: the key script's words and times, and the options that are
// refused before the host starts.
#include <sys/wait.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/tavlo-sim/keys/key_script.h"
#include "tools/tavlo-sim/manual_page.h"
#include "sim_run.h"
#include "tavlo.h"

namespace {

// Each script must give the exact key codes and start times, in microseconds. A word of digits is
// one press per digit, one kPressGapUs apart. A + pause comes on top of that gap: in "@0.1s 1
// @300ms 2 +0.000001s 3" the last press is at 300000 + 200000 + 1 = 500001, so the row holds only
// while the gap is 200000. An @ time sets the time of the next press outright, with no gap added.
TEST(KeyScript, ParsesKeysPausesAndTimes) {
    using tavlosim::kPressGapUs;
    using tavlosim::kScriptStartUs;
    struct Case {
        const char *script;
        std::vector<tavlosim::ScriptedPress> presses;
    } cases[] = {
        {"444",
         {{kScriptStartUs, 4},
          {kScriptStartUs + kPressGapUs, 4},
          {kScriptStartUs + 2 * kPressGapUs, 4}}},
        {"0 * # ok",
         {{kScriptStartUs, TAVLO_KEY_0},
          {kScriptStartUs + kPressGapUs, TAVLO_KEY_STAR},
          {kScriptStartUs + 2 * kPressGapUs, TAVLO_KEY_HASH},
          {kScriptStartUs + 3 * kPressGapUs, TAVLO_KEY_OK}}},
        {"2 +1.5s 2", {{kScriptStartUs, 2}, {kScriptStartUs + kPressGapUs + 1500000, 2}}},
        {"@3s confirm +250ms cancel",
         {{3000000, TAVLO_KEY_CONFIRM}, {3000000 + kPressGapUs + 250000, TAVLO_KEY_CANCEL}}},
        // A time right where the press before it ends, and one before the first press.
        {"1 @0.8s 2", {{kScriptStartUs, 1}, {800000, 2}}},
        {"@0.1s 1 @300ms 2 +0.000001s 3", {{100000, 1}, {300000, 2}, {500001, 3}}},
        {"up down left right back mode del",
         {{kScriptStartUs, TAVLO_KEY_UP},
          {kScriptStartUs + kPressGapUs, TAVLO_KEY_DOWN},
          {kScriptStartUs + 2 * kPressGapUs, TAVLO_KEY_LEFT},
          {kScriptStartUs + 3 * kPressGapUs, TAVLO_KEY_RIGHT},
          {kScriptStartUs + 4 * kPressGapUs, TAVLO_KEY_BACKSPACE},
          {kScriptStartUs + 5 * kPressGapUs, TAVLO_KEY_INPUT_MODE},
          {kScriptStartUs + 6 * kPressGapUs, TAVLO_KEY_DELETE}}},
    };
    for (const Case &c : cases) {
        std::vector<tavlosim::ScriptedPress> presses;
        std::string error;
        ASSERT_TRUE(tavlosim::parse_key_script(c.script, &presses, &error)) << c.script;
        // The sizes must agree before the loop indexes c.presses; a mismatch ends the test here
        // instead of reading past the end of the shorter list.
        ASSERT_EQ(presses.size(), c.presses.size()) << c.script;
        for (size_t i = 0; i < presses.size(); ++i) {
            EXPECT_EQ(presses[i].offset_us, c.presses[i].offset_us) << c.script << " #" << i;
            EXPECT_EQ(presses[i].code, c.presses[i].code) << c.script << " #" << i;
        }
    }
    // Number forms that strtod would take (nan, inf, an exponent, hex, a dot without digits on
    // both sides) are refused here. +1.0000001s and +1.5555ms (1555.5 microseconds) are finer than
    // a microsecond, and +86401s is one second more than a day. A script of pauses alone has no
    // press, so it fails too. "@3s @2s 1" goes back in time although no key lies between the two
    // times.
    for (const char *bad :
         {"okay", "2a", "+1", "@-1s", "+1m", "", "   ", "+1s", "+nans", "+nan", "+infs", "@1e400s",
          "+1e3s", "+0x10s", "+.5s", "+1.s", "+1.0000001s", "+1.5555ms", "+86401s",
          // Times that go back: a key would land on the one before it, and be lost.
          "@2s 1 @1s 2", "1 @0.7s 2", "@3s @2s 1"}) {
        std::vector<tavlosim::ScriptedPress> presses;
        std::string error;
        EXPECT_FALSE(tavlosim::parse_key_script(bad, &presses, &error)) << bad;
    }
}

// What cannot run is refused before the host starts: the host would print "started".
TEST(CommandLine, BadOnesAreRefusedBeforeTheHostStarts) {
    // The error is a piece of the message, not all of it. For "@2s 1 @1s 2" the press at 2 s takes
    // up the 0.2 s gap, so the message names 2.200 s as the earliest time for the next key, not 2
    // s.
    struct Case {
        std::vector<std::string> options;
        const char *error;
    } cases[] = {
        {{"--keys", "2 bogus"}, "unknown word \"bogus\""},
        {{"--keys", ""}, "the key script has no key"},
        {{"--keys", "+1s"}, "the key script has no key"},
        {{"--keys", "1", "--keys", "2"}, "--keys given twice"},
        {{"--keys", "+nans 1"}, "unknown word \"+nans\""},
        {{"--keys", "@1e400s 1"}, "unknown word \"@1e400s\""},
        {{"--keys", "@2s 1 @1s 2"}, "the time @1s in the key script comes before 2.200 s"},
        {{"--png", "/proc/version/pictures"}, "--png /proc/version/pictures: Not a directory"},
        {{"--png", "/proc"}, "--png /proc: "},
        {{"--png", ""}, "--png needs a folder"},
        {{"--record", "/tmp/session.yaml"}, "--record records a session at the terminal or in"},
        {{"--record", "s.yaml", "--keys", "ok"}, "no --scenario, --keys or --png"},
        {{"--record", "s.yaml", "--scenario", "s.yaml"}, "no --scenario, --keys or --png"},
        {{"--web", "0", "--record", "/proc/version/s.yaml"}, "no folder /proc/version/"},
        {{"--web", "0", "--record", "/dev/stdin"}, "a symbolic link, which is not written"},
        {{"--web", "0", "--record", "/dev/null"}, "/dev/null: not a plain file"},
        {{"--web", "0", "--record", "/tmp/"}, "--record needs a file, not /tmp/"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.options;
        // The host is a plain echo, which would print the word and exit with 0. Status 2 and the
        // missing word together show that the options were refused first, so no expected message
        // may itself contain "started".
        args.insert(args.end(), {"--", "/bin/echo", "started"});
        Finished run = run_sim(args, true);
        EXPECT_EQ(WEXITSTATUS(run.status), 2) << c.error << ": " << run.output;
        EXPECT_TRUE(contains(run.output, c.error)) << run.output;
        EXPECT_FALSE(contains(run.output, "started")) << run.output;
    }
}

// A mistake on the command line is told in one line, whichever option it is.
TEST(CommandLine, MistakesAreToldInOneLine) {
    struct Case {
        std::vector<std::string> args;
        const char *error;
    } cases[] = {
        {{"--bogus"}, "unknown option: --bogus"},
        {{"--lint=warn"}, "unknown option: --lint=warn"},
        {{"--keys"}, "--keys needs a key script"},
        {{"--sysroot", ""}, "--sysroot needs a folder"},
        {{"--web-host", "", "--web", "0"}, "--web-host needs a name"},
        // Every option with one value refuses a second rather than quietly taking it.
        {{"--coverage", "a", "--coverage", "b"}, "--coverage given twice"},
        {{"--sysroot", "a", "--sysroot", "b"}, "--sysroot given twice"},
        {{"--web", "0", "--web", "1"}, "--web given twice"},
        {{"--junit", "a", "--junit", "b"}, "--junit given twice"},
        {{"--coverage-report", "a", "--coverage-report", "b"}, "--coverage-report given twice"},
        {{"--lint=error", "--lint"}, "--lint given twice"},
        {{
             "--",
         },
         "no HOST after --"},
        {{"--report", "r"}, "--report goes with --scenario"},
        // Not the example host, which would fail the scenario for reasons of its own.
        {{"--scenario", "s.yaml"},
         "--scenario needs the program to run it on: tavlo-sim --scenario FILE -- HOST ARGS..."},
        {{"--coverage-report", "c", "--", "/bin/echo"},
         "--coverage-report takes no -- HOST, --scenario, --keys, --web or --coverage: it "
         "prints a table and runs nothing"},
        {{"--web", "0", "--png", "p", "--", "/nonexistent"},
         "--web takes no --keys or --png: it runs in real time with the browser's keys"},
    };
    for (const Case &c : cases) {
        Finished run = run_sim(c.args, true);
        EXPECT_EQ(WEXITSTATUS(run.status), 2) << c.error;
        EXPECT_EQ(run.output, std::string("tavlo-sim: ") + c.error + "\n");
    }
}

// The manual page is made from the table that --help is: every option of one is in the other.
TEST(CommandLine, ManualPageHasEveryOptionOfHelp) {
    const std::string manual = file_text(TAVLO_SIM_MANUAL);
    EXPECT_EQ(manual, tavlosim::manual_page(TAVLO_VERSION)) << TAVLO_SIM_MANUAL << " is stale";
    ASSERT_TRUE(contains(manual, ".SH OPTIONS\n")) << TAVLO_SIM_MANUAL;
    // The options as the page's labels name them: "\\-h, \\-\\-help" gives -h and --help.
    std::set<std::string> in_manual;
    std::istringstream page(manual);
    for (std::string line; std::getline(page, line);) {
        if (line.compare(0, 3, ".B ") != 0) continue;
        std::istringstream words(line.substr(3));
        for (std::string word; words >> word;) {
            std::string plain;
            for (size_t i = 0; i < word.size(); ++i)
                if (word.compare(i, 2, "\\-") == 0)
                    plain += '-', ++i;
                else
                    plain += word[i];
            in_manual.insert(plain.substr(0, plain.find_first_of(",[")));
        }
    }
    Finished help = run_sim({"--help"});
    ASSERT_EQ(WEXITSTATUS(help.status), 0);
    int options = 0;
    std::istringstream lines(help.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 3, "  -") != 0) continue;
        std::istringstream words(line);
        for (std::string word; words >> word && word[0] == '-'; ++options)
            EXPECT_EQ(in_manual.count(word.substr(0, word.find_first_of(",["))), 1u) << word;
    }
    EXPECT_GT(options, 10) << help.output;
}

// The option reference in the documentation is the table's.
TEST(CommandLine, TheOptionReferenceIsTheTable) {
    const std::string reference = tavlosim::option_reference();
    EXPECT_TRUE(contains(file_text(TAVLO_SIM_DOCS), reference))
        << TAVLO_SIM_DOCS << " should hold the option reference:\n"
        << reference;
}

// The whole output is compared, so an extra line fails as well. The literals are joined at compile
// time, which needs TAVLO_VERSION to be a string literal.
TEST(CommandLine, VersionIsTheLibrarysOwn) {
    Finished run = run_sim({"--version"});
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_EQ(run.output, "tavlo-sim " TAVLO_VERSION "\n");
}

}  // namespace
