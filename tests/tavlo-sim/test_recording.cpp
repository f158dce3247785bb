// The recorder of --record on the virtual clock, where the keys can be put where the
// multi-tap window is in doubt: a second press of a key 0.5 to 1.05 s after the first
// changes the letter or starts a new one as the host's cursor blink stands, which the
// recorder does not see. Its type steps must give what the host took all the same, and
// the scenario must replay.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "sim_run.h"
#include "tools/tavlo-sim/keys/key_script.h"
#include "tools/tavlo-sim/host/launch.h"
#include "tools/tavlo-sim/run/recorder.h"
#include "tools/tavlo-sim/scenario/stepped_host.h"

namespace {

using namespace tavlosim;

std::string folder_of(const std::string &path) { return path.substr(0, path.rfind('/')); }

// The user and the password that the form host printed.
std::vector<std::string> form_result(const std::vector<std::string> &log) {
    const std::string start = "form: 1 user \"", middle = "\" password \"";
    for (const std::string &line : log) {
        if (line.compare(0, start.size(), start) != 0) continue;
        const size_t split = line.find(middle);
        return {line.substr(start.size(), split - start.size()),
                line.substr(split + middle.size(), line.size() - split - middle.size() - 1)};
    }
    return {};
}

struct Recorded {
    std::string scenario;
    std::vector<std::string> result;
};

// The form host typed the script on the virtual clock, with the recorder hearing every
// key and screen as a live run's would.
Recorded record(const std::string &script, bool secrets_as_typed) {
    Recorded recorded;
    std::vector<ScriptedPress> presses;
    std::string error;
    EXPECT_TRUE(parse_key_script(script, &presses, &error)) << error;
    const std::vector<std::string> host = {TAVLO_SIM_TEST_HOST, "form"};
    SessionRecorder recorder(host, 0, secrets_as_typed);
    SteppedHost run(false);
    if (!run.start(host, folder_of(TAVLO_SIM), false, &error))
        return ADD_FAILURE() << error, recorded;
    recorder.screen(run.glass());  // the form, which came while the host started
    const auto heard = [&](const devsim::Glass &glass) { return recorder.screen(glass), false; };
    uint64_t opened = 0;
    while (!run.keypad_open(&opened) &&
           run.run_until(run.now_us() + 100000, heard) == SteppedHost::Reached) {}
    for (const ScriptedPress &press : presses) {
        run.run_until(opened + press.offset_us, heard);
        recorder.key(press.code, run.now_us());
        run.press(press.code);
    }
    EXPECT_EQ(run.run_until(run.now_us() + 10000000, heard), SteppedHost::Ended) << script;
    recorded.scenario = recorder.scenario(false, exit_code_of(run.wait_status()), run.now_us());
    recorded.result = form_result(run.log().last(100));
    return recorded;
}

TEST(Recording, TypeStepsGiveWhatTheHostTookWhereverTheBlinkStood) {
    char folder[] = "/tmp/tavlo-recording.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/session.yaml";
    std::set<std::string> users;
    for (const char *pause : {"+0.3s", "+0.45s", "+0.6s", "+0.75s", "+0.9s"}) {
        // Twice "2" in the user line, twice "7" in the password line, each pair the pause
        // apart; a mode change between two presses of one key; and a change of mode left
        // for the next line.
        const std::string script =
            std::string("2 ") + pause + " 2 3 mode mode 3 mode mode down 7 " + pause + " 7 mode ok";
        const Recorded recorded = record(script, true);
        ASSERT_EQ(recorded.result.size(), 2u) << script;
        EXPECT_EQ(typed_steps(recorded.scenario), recorded.result) << script << "\n"
                                                                   << recorded.scenario;
        users.insert(recorded.result[0][0] == 'b' ? "b" : recorded.result[0].substr(0, 2));
        std::ofstream(file) << recorded.scenario;
        const Finished replay = run_sim({"--scenario", file, "--", TAVLO_SIM_TEST_HOST, "form"});
        EXPECT_EQ(WEXITSTATUS(replay.status), 0) << recorded.scenario << replay.output;
    }
    // The pauses put the second press on both sides of the window's end.
    EXPECT_EQ(users, (std::set<std::string>{"aa", "b"}));
    unlink(file.c_str());
    rmdir(folder);
}

// A password is recorded as a reference to the environment, which the replay reads; a
// replay without the variable is refused before the host starts.
TEST(Recording, APasswordIsWrittenAsAVariableAndReadAtTheReplay) {
    char folder[] = "/tmp/tavlo-recording.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/session.yaml";
    const Recorded recorded = record("2 3 down 7 +1.2s 7 8 ok", false);
    ASSERT_EQ(recorded.result, (std::vector<std::string>{"ad", "ppt"}));
    EXPECT_EQ(typed_steps(recorded.scenario), (std::vector<std::string>{"ad", "${TAVLO_SECRET_1}"}))
        << recorded.scenario;
    EXPECT_FALSE(contains(recorded.scenario, "ppt")) << recorded.scenario;
    EXPECT_TRUE(contains(recorded.scenario, "# with TAVLO_SECRET_1 set to the password typed\n"))
        << recorded.scenario;
    std::ofstream(file) << recorded.scenario;

    unsetenv("TAVLO_SECRET_1");
    const Finished missing = run_sim({"--scenario", file, "--", TAVLO_SIM_TEST_HOST, "form"}, true);
    EXPECT_EQ(WEXITSTATUS(missing.status), 2) << missing.output;
    EXPECT_TRUE(contains(missing.output,
                         ": type: the environment has no TAVLO_SECRET_1 for "
                         "${TAVLO_SECRET_1}\n"))
        << missing.output;
    EXPECT_FALSE(contains(missing.output, "form:")) << missing.output;

    setenv("TAVLO_SECRET_1", "s3cret", 1);
    const Finished replay =
        run_sim({"--ascii", "--scenario", file, "--", TAVLO_SIM_TEST_HOST, "form"}, true);
    unsetenv("TAVLO_SECRET_1");
    EXPECT_EQ(WEXITSTATUS(replay.status), 0) << replay.output;
    EXPECT_TRUE(contains(replay.output, "form: 1 user \"ad\" password \"s3cret\""))
        << replay.output;
    // The reports name the step as written, never the password.
    EXPECT_FALSE(contains(replay.output.substr(0, replay.output.find("form: 1")), "s3cret"))
        << replay.output;
    unlink(file.c_str());
    rmdir(folder);
}

}  // namespace
