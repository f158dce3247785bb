// tavlo-sim's scripted runs end to end: the demo, key scripts reaching a host, the lights,
// pictures, and hosts that cannot run or never reach the simulator.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim_run.h"
#include "support/golden.h"

namespace {

TEST(ScriptedDemo, TypesTheFormAndEndsOnTheSameScreensEveryRun) {
    Finished run = run_sim({});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    EXPECT_TRUE(contains(run.output, "form: confirmed, user \"admin\", password of 4 characters\n"))
        << run.output;
    EXPECT_TRUE(contains(run.output, "tavlo-sim: the host exited with status 0\n"));
    // The form's last picture before OK, the form once OK has masked the password's last
    // digit, and the demo's last screen.
    const std::vector<devsim::Glass> screens = screens_of(run.output);
    ASSERT_GE(screens.size(), 3u);
    EXPECT_GOLDEN("sim_demo_form_filled", screens[screens.size() - 3]);
    EXPECT_NE(screens[screens.size() - 2], screens[screens.size() - 3]);
    EXPECT_GOLDEN("sim_demo_end", screens.back());
    // The virtual clock: the same keys, screens and times on every run.
    EXPECT_EQ(run_sim({}).output, run.output);
}

TEST(ScriptedRun, ScriptedKeysReachAnUnchangedHost) {
    // The form on the main thread, and on a second one while the main one joins it.
    for (const std::vector<std::string> &host :
         {std::vector<std::string>{"form"}, {"worker", "form"}}) {
        std::vector<std::string> args = {"--keys", "2 +1s 2 down mode 9 confirm", "--",
                                         TAVLO_SIM_TEST_HOST};
        args.insert(args.end(), host.begin(), host.end());
        Finished run = run_sim(args);
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
        EXPECT_TRUE(contains(run.output, "form: 1 user \"aa\" password \"9\"\n")) << run.output;
    }
}

// As a shell: 127 for a program that is not there, 126 for one that cannot be executed.
TEST(ScriptedRun, AHostThatCannotRunGivesTheShellsStatus) {
    char plain_file[] = "/tmp/tavlo-sim-not-a-program.XXXXXX";
    const int fd = mkstemp(plain_file);  // mode 0600: executable by nobody, root included
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string plain = plain_file;
    struct Case {
        std::string host;
        int status;
        std::string error;
    } cases[] = {
        {"/nonexistent/host", 127, "cannot run /nonexistent/host: No such file or directory"},
        {"no-such-program-of-tavlo", 127, "cannot run no-such-program-of-tavlo: not found in PATH"},
        {plain, 126, "cannot run " + plain + ": Permission denied"},
        {"/tmp", 126, "cannot run /tmp: Is a directory"},
    };
    for (const Case &c : cases) {
        Finished run = run_sim({"--", c.host}, true);
        EXPECT_EQ(WEXITSTATUS(run.status), c.status) << run.output;
        EXPECT_EQ(run.output, "tavlo-sim: " + c.error + "\n");
    }
    unlink(plain_file);
}

TEST(ScriptedRun, ARunThatNeverReachesTheSimulatorFails) {
    for (const std::vector<std::string> &host :
         {std::vector<std::string>{"/bin/true"}, {"sh", "-c", "exit 0"}}) {
        std::vector<std::string> args = {"--"};
        args.insert(args.end(), host.begin(), host.end());
        Finished run = run_sim(args, true);
        EXPECT_EQ(WEXITSTATUS(run.status), 1) << host[0] << run.output;
        EXPECT_TRUE(contains(run.output, "the host ended before it reached the simulator"))
            << run.output;
    }
}

TEST(ScriptedRun, ShowsTheLightsWhenTheyChangeAndReadsThemBack) {
    Finished run = run_sim({"--", TAVLO_SIM_TEST_HOST, "lights"});
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    const std::string expected =
        "tavlo-sim: LED 00000005  ext LED 00000000  backlight 00000000\n"
        "tavlo-sim: LED 00000005  ext LED 00000030  backlight 00000000\n"
        "tavlo-sim: LED 00000005  ext LED 00000030  backlight 00000001\n"
        "read: LED 5 backlight 1\n";
    EXPECT_TRUE(contains(run.output, expected)) << run.output;
}

TEST(ScriptedRun, WritesEachShownScreenAsAPicture) {
    char folder[] = "/tmp/tavlo-sim-png.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    Finished run = run_sim({"--png", folder, "--keys", "ok", "--", TAVLO_SIM_TEST_HOST, "form"});
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    EXPECT_FALSE(contains(run.output, "screen 1")) << "no text screens with --png alone";
    // The form, then the empty notice of an empty user: two screens.
    for (const char *name : {"/screen-001.png", "/screen-002.png"}) {
        std::ifstream file(std::string(folder) + name, std::ios::binary);
        std::string head(24, '\0');
        ASSERT_TRUE(file.read(&head[0], 24)) << name;
        EXPECT_EQ(head.substr(1, 3), "PNG");
        // IHDR: 132 x 64 pixels at 4 x 4, and a margin of 8 on each side.
        auto word = [&](size_t at) {
            return (static_cast<uint8_t>(head[at]) << 24 |
                    static_cast<uint8_t>(head[at + 1]) << 16 |
                    static_cast<uint8_t>(head[at + 2]) << 8 | static_cast<uint8_t>(head[at + 3]));
        };
        EXPECT_EQ(word(16), 132 * 4 + 16);
        EXPECT_EQ(word(20), 64 * 4 + 16);
        unlink((std::string(folder) + name).c_str());
    }
    EXPECT_NE(access((std::string(folder) + "/screen-003.png").c_str(), F_OK), 0);
    rmdir(folder);
}

}  // namespace
