// The interactive front end on a pseudo-terminal: the keys it decodes, the glass it draws,
// and the terminal left working after a quit, a signal, a crash or a flood.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/tavlo-sim/terminal/keyboard.h"
#include "sim_run.h"
#include "support/eventually.h"
#include "support/golden.h"

namespace {

TEST(Keyboard, TerminalBytesBecomeKeypadCodes) {
    using tavlosim::kQuit;
    struct Case {
        std::string bytes;
        std::vector<int> codes;
    } cases[] = {
        {"1234567890*#", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"\033[A\033[B\033[D\033[C", {13, 14, 15, 16}},
        {"\033OA\033OB\033OD\033OC", {13, 14, 15, 16}},  // application cursor keys
        {"\r\n\177\b\t", {17, 17, 18, 18, 33}},
        {"\033", {32}},      // Esc on its own
        {"\0331", {32, 1}},  // Esc, then a digit
        {"\033[3~", {34}},
        {"\033[15~x\033[1;5A\033OP", {}},  // F5, Ctrl-up, F1, a letter
        {"2q3", {2, kQuit, 3}},
        {"\003", {kQuit}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tavlosim::decode_keys(c.bytes), c.codes) << without_escapes(c.bytes);
}

// The glass as the front end draws it: quadrant blocks, two by two pixels a character.
const char *const kQuadrants[16] = {
    " ",      "\u2598", "\u259D", "\u2580", "\u2596", "\u258C", "\u259E", "\u259B",
    "\u2597", "\u259A", "\u2590", "\u259C", "\u2584", "\u2599", "\u259F", "\u2588",
};

bool decode_row(const std::string &row, int cell_row, devsim::Glass *glass) {
    const std::string bar = "\u2502";
    if (row.compare(0, bar.size(), bar) != 0) return false;
    size_t at = bar.size();
    for (int column = 0; column < devsim::kWidth / 2; ++column) {
        int cell = -1;
        for (int i = 0; i < 16 && cell < 0; ++i)
            if (row.compare(at, strlen(kQuadrants[i]), kQuadrants[i]) == 0) cell = i;
        if (cell < 0) return false;
        at += strlen(kQuadrants[cell]);
        glass->px[cell_row * 2][column * 2] = cell & 1;
        glass->px[cell_row * 2][column * 2 + 1] = cell & 2;
        glass->px[cell_row * 2 + 1][column * 2] = cell & 4;
        glass->px[cell_row * 2 + 1][column * 2 + 1] = cell & 8;
    }
    return row.compare(at, bar.size(), bar) == 0;
}

// The last whole glass that the terminal was given, if any.
bool last_glass(const std::string &output, devsim::Glass *glass) {
    const std::string top = "\u250C";
    for (size_t at = output.rfind(top); at != std::string::npos && at > 0;
         at = output.rfind(top, at - 1)) {
        std::istringstream lines(output.substr(at));
        std::string line;
        std::getline(lines, line);
        bool whole = true;
        for (int row = 0; row < devsim::kHeight / 2 && whole; ++row)
            whole = std::getline(lines, line) &&
                    decode_row(without_escapes(line.substr(0, line.find('\r'))), row, glass);
        if (whole) return true;
    }
    return false;
}

class Terminal : public ::testing::Test {
protected:
    void start(const std::vector<std::string> &host, const std::vector<std::string> &options = {}) {
        std::vector<std::string> args = {TAVLO_SIM};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("--");
        args.insert(args.end(), host.begin(), host.end());
        winsize size = {50, 80, 0, 0};
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ < 0 && !getenv("TAVLO_NO_SKIP")) {
            fprintf(stderr, "no pseudo-terminal on this machine: skipped\n");
            exit(77);
        }
        ASSERT_GE(pid_, 0) << "no pseudo-terminal";
        if (pid_ == 0) {
            execv(TAVLO_SIM, argv_of(args).data());
            _exit(127);
        }
        termios settings;
        ASSERT_EQ(tcgetattr(master_, &settings), 0);
        ASSERT_TRUE(settings.c_lflag & ICANON);
        cooked_lflag_ = settings.c_lflag;
    }

    // Kills tavlo-sim; gives the wait status of what it left behind (its child, orphaned,
    // comes to this process, a subreaper).
    int status_once_killed() {
        kill(pid_, SIGKILL);
        EXPECT_EQ(waitpid(pid_, &status_, 0), pid_);
        ended_ = true;
        int status = 0;
        EXPECT_TRUE(eventually([&] { return waitpid(-1, &status, WNOHANG) > 0; }, kPatience))
            << "the host goes on";
        return status;
    }

    void TearDown() override {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }

    // Reads what the terminal is given until done() holds; false after the time-out.
    bool wait_for(const std::function<bool()> &done) {
        // A read that fails: tavlo-sim has ended and closed the terminal.
        eventually([&] { return done() || !read_some(master_, &output_); }, kPatience);
        return done();
    }

    bool shows(const devsim::Glass &expected) {
        devsim::Glass glass;
        return last_glass(output_, &glass) && glass == expected;
    }

    bool wait_for_glass(const devsim::Glass &expected) {
        return wait_for([&] { return shows(expected); });
    }

    bool wait_for_text(const std::string &text) {
        return wait_for([&] { return contains(output_, text); });
    }

    void type(const std::string &keys) {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Reads the terminal until tavlo-sim has closed it, then gives its wait status; -1
    // when it has not ended within the patience.
    int finish() {
        wait_for([] { return false; });  // ends when the read gives the end of the terminal
        ended_ = eventually([&] { return waitpid(pid_, &status_, WNOHANG) == pid_; }, kPatience);
        return ended_ ? status_ : -1;
    }

    // The terminal is cooked again and the alternate screen was left.
    void expect_restored() {
        termios settings;
        ASSERT_EQ(tcgetattr(master_, &settings), 0);
        EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG),
                  cooked_lflag_ & (ICANON | ECHO | ISIG));
        EXPECT_TRUE(contains(output_, "\033[?1049l"));
        EXPECT_TRUE(contains(output_, "\033[?25h"));
    }

    pid_t pid_ = -1;
    int master_ = -1;
    tcflag_t cooked_lflag_ = 0;
    bool ended_ = false;
    int status_ = 0;
    std::string output_;
};

// The screens that a scripted run of the same host with the same keys ends on.
devsim::Glass scripted_end(const std::string &keys) {
    Finished run = run_sim({"--keys", keys, "--", TAVLO_SIM_TEST_HOST, "form"});
    std::vector<devsim::Glass> screens = screens_of(run.output);
    return screens.empty() ? devsim::Glass() : screens.back();
}

TEST_F(Terminal, KeysTypedReachTheFormAndItsScreenIsDrawn) {
    start({TAVLO_SIM_TEST_HOST, "form"});
    ASSERT_TRUE(wait_for_glass(golden_glass("user_form"))) << without_escapes(output_);
    type("2");
    type("\033[B");  // down: to the password line
    type("\t");      // input mode "123"
    type("7");
    type("\r");
    ASSERT_TRUE(wait_for_text("form: 1 user \"a\" password \"7\"")) << without_escapes(output_);
    EXPECT_EQ(WEXITSTATUS(finish()), 0);
    expect_restored();
    // After the terminal is back, the last screen stays in view: the notice of the user.
    EXPECT_TRUE(shows(scripted_end("2 down mode 7 ok")));
    EXPECT_TRUE(contains(output_, "tavlo-sim: the host exited with status 0"));
}

TEST_F(Terminal, ASessionIsRecordedAndItsScenarioReplays) {
    char folder[] = "/tmp/tavlo-record.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/session.yaml";
    start({TAVLO_SIM_TEST_HOST, "form"}, {"--record", file, "--record-secrets"});
    ASSERT_TRUE(wait_for_glass(golden_glass("user_form"))) << without_escapes(output_);
    // Multi-tap words: "admin" in the user line, "ke" in the password line; the keys of
    // one letter come together, so they cycle.
    for (const char *keys : {"2", "3", "6", "444", "66", "\033[B", "55", "3", "\r"}) type(keys);
    ASSERT_TRUE(wait_for_text("form: 1 user")) << without_escapes(output_);
    EXPECT_EQ(WEXITSTATUS(finish()), 0);
    const std::string scenario = file_text(file);
    std::string user, password;
    const size_t result = output_.find("form: 1 user \"");
    ASSERT_NE(result, std::string::npos);
    std::istringstream fields(output_.substr(result + 13));
    fields >> std::quoted(user);
    fields.ignore(10, '"');
    fields.unget();
    fields >> std::quoted(password);
    // Each line's typing is one step of what the host was given, whatever the timing of
    // the keys made of it.
    EXPECT_EQ(typed_steps(scenario), (std::vector<std::string>{user, password})) << scenario;
    EXPECT_TRUE(contains(scenario, "- wait-text: \"User Settings\"\n")) << scenario;
    EXPECT_TRUE(contains(scenario, "- expect-exit: 0\n  - expect-text: \"" + user + "\"\n"))
        << scenario;
    const Finished replay = run_sim({"--scenario", file, "--", TAVLO_SIM_TEST_HOST, "form"});
    EXPECT_EQ(WEXITSTATUS(replay.status), 0) << scenario << replay.output;
    unlink(file.c_str());
    rmdir(folder);
}

TEST_F(Terminal, QuitEndsTheHostAndRestoresTheTerminal) {
    start({TAVLO_SIM_TEST_HOST, "form"});
    ASSERT_TRUE(wait_for_glass(golden_glass("user_form"))) << without_escapes(output_);
    type("q");
    const int status = finish();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    expect_restored();
    EXPECT_TRUE(contains(output_, "tavlo-sim: the host was ended by a quit"));
    EXPECT_FALSE(contains(output_, "form: ")) << "the form never returned";
}

TEST_F(Terminal, ASignalToTheFrontEndRestoresTheTerminal) {
    start({TAVLO_SIM_TEST_HOST, "form"});
    ASSERT_TRUE(wait_for_glass(golden_glass("user_form"))) << without_escapes(output_);
    kill(pid_, SIGTERM);
    const int status = finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    expect_restored();
}

TEST_F(Terminal, AHostThatCrashesLeavesTheTerminalWorking) {
    start({TAVLO_SIM_TEST_HOST, "crash"});
    const int status = finish();
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGSEGV);
    expect_restored();
    EXPECT_TRUE(contains(output_, "tavlo-sim: the host was killed by signal 11"))
        << without_escapes(output_);
}

TEST_F(Terminal, AHostThatFloodsItsOutputStillLetsAQuitThrough) {
    start({TAVLO_SIM_TEST_HOST, "flood"});
    ASSERT_TRUE(wait_for_text("xxxxxxxx")) << "the flood in the log";
    type("q");
    const int status = finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    expect_restored();
    EXPECT_TRUE(contains(output_, "tavlo-sim: the host was ended by a quit"));
}

// Without the sandbox the host sees its link close and ends by itself.
TEST_F(Terminal, AHostWhoseFrontEndIsKilledEndsCleanly) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    start({TAVLO_SIM_TEST_HOST, "form"}, {"--no-sandbox"});
    ASSERT_TRUE(wait_for_glass(golden_glass("user_form"))) << without_escapes(output_);
    const int status = status_once_killed();
    EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// In the sandbox tavlo-sim takes every process of the run with it, at once.
TEST_F(Terminal, AKilledFrontEndEndsTheSandboxedRun) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    start({TAVLO_SIM_TEST_HOST, "form"});
    ASSERT_TRUE(wait_for_glass(golden_glass("user_form"))) << without_escapes(output_);
    const int status = status_once_killed();
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
                (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << status;
}

}  // namespace
