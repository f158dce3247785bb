// tavlo-sim end to end: the scripted demo, key scripts, the command guard, pictures, and
// the interactive front end driven through a pseudo-terminal. Every wait is on what the
// program has shown, bounded by a generous real time-out; none sleeps and hopes.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/devsim.h"
#include "sim/tavlo-sim/drawing.h"
#include "sim/tavlo-sim/key_script.h"
#include "sim/tavlo-sim/keyboard.h"
#include "support/golden.h"
#include "tavlo.h"

namespace {

// The bound on each real-time wait here: run_sim, wait_for, finish and status_once_killed set a
// deadline this far ahead when they start. A wait ends as soon as its condition holds, so a
// generous value costs time only in a failing test. finish waits twice in a row, so it may take up
// to twice this long.
constexpr auto kPatience = std::chrono::seconds(30);

// The status is the raw value from waitpid, to be taken apart with WIFEXITED, WEXITSTATUS and
// WTERMSIG. It is not an exit code by itself.
struct Finished {
    int status;  // the wait status of tavlo-sim
    std::string output;
};

// Declared ahead of its definition because the keyboard and drawing tests use it before the
// terminal section defines it.
std::string without_escapes(const std::string &line);

// Builds the null-terminated array that execv expects. The pointers lead into the strings of args,
// so args must outlive the array and stay unchanged while it is in use; two arguments give three
// pointers.
std::vector<char *> argv_of(std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    return argv;
}

// tavlo-sim with the given arguments, standard input from /dev/null (not a terminal);
// its standard error joins the output when errors_too. A run that has not ended within
// the patience is killed, and its status says so.
Finished run_sim(std::vector<std::string> args, bool errors_too = false) {
    // The program's own name goes first, as argv[0]. args is a copy, so a test can pass the same
    // vector twice, as the virtual-time tests do to compare two runs.
    args.insert(args.begin(), TAVLO_SIM);
    int pipe_fds[2];
    EXPECT_EQ(pipe(pipe_fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        int null_input = open("/dev/null", O_RDONLY);
        dup2(null_input, 0);
        dup2(pipe_fds[1], 1);
        // Without errors_too the child keeps the test program's own standard error, so exact
        // matches on the output see standard output alone.
        if (errors_too) dup2(pipe_fds[1], 2);
        execv(TAVLO_SIM, argv_of(args).data());
        // Reached when execv fails. _exit skips the exit handlers and the buffered output that the
        // child copied from the test program; 127 is the shell's status for a command that was not
        // found.
        _exit(127);
    }
    // The parent has to give up its copy of the write end. While it stayed open, read would not
    // report the end of the output and each run would last until the deadline.
    close(pipe_fds[1]);
    Finished finished;
    char buffer[65536];
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        pollfd ready = {pipe_fds[0], POLLIN, 0};
        // Checked on every pass, not just when poll comes back empty, so a run that keeps printing
        // is bounded as well.
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            finished.output += "\n[tavlo-sim did not end within the patience]\n";
            break;
        }
        // Waits at most 100 ms at a time, so that the deadline is looked at even while the program
        // is silent.
        if (poll(&ready, 1, 100) <= 0) continue;
        const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        // Zero means that the last holder of the write end has closed it, which includes host
        // processes that inherited it. The output is therefore complete before the status is
        // collected.
        if (n <= 0) break;
        finished.output.append(buffer, static_cast<size_t>(n));
    }
    close(pipe_fds[0]);
    // Also reaps a run that was just killed; its status then carries SIGKILL.
    waitpid(pid, &finished.status, 0);
    return finished;
}

// The screens of a scripted run's text output, in order.
std::vector<devsim::Glass> screens_of(const std::string &run_output) {
    std::vector<devsim::Glass> screens;
    // The added newline lets a header on the very first line match the same search, which accepts
    // "screen " at the start of a line and nowhere else.
    const std::string output = "\n" + run_output;
    for (size_t at = 0; (at = output.find("\nscreen ", at)) != std::string::npos;) {
        // The index just past the header line, where the picture starts. Its text is 64 rows of
        // 132 characters and a newline each, hence 133 * 64 = 8512 characters.
        size_t rows = output.find('\n', at + 1) + 1;
        screens.push_back(devsim::Glass::from_text(output.substr(rows, 133 * 64)));
        at = rows;
    }
    return screens;
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

TEST(ScriptedDemo, TypesTheFormAndEndsOnTheSameScreensEveryRun) {
    // With no arguments at all, tavlo-sim plays its built-in demo.
    Finished run = run_sim({});
    // Asserted before the exit status is read, since WEXITSTATUS has a meaning only for a process
    // that exited.
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    EXPECT_TRUE(contains(run.output, "form: confirmed, user \"admin\", password of 4 characters\n"))
        << run.output;
    EXPECT_TRUE(contains(run.output, "tavlo-sim: the host exited with status 0\n"));
    // The form's last picture before OK, the form once OK has masked the password's last
    // digit, and the demo's last screen.
    const std::vector<devsim::Glass> screens = screens_of(run.output);
    // Guards the indexes below: size() is unsigned, so size() - 3 on a shorter list would wrap
    // round to a huge number.
    ASSERT_GE(screens.size(), 3u);
    EXPECT_GOLDEN("sim_demo_form_filled", screens[screens.size() - 3]);
    // The two pictures must differ, which shows that OK produced a screen of its own rather than a
    // repeat of the filled form.
    EXPECT_NE(screens[screens.size() - 2], screens[screens.size() - 3]);
    EXPECT_GOLDEN("sim_demo_end", screens.back());
    // The virtual clock: the same keys, screens and times on every run.
    EXPECT_EQ(run_sim({}).output, run.output);
}

TEST(KeyScript, ParsesKeysPausesAndTimes) {
    using tavlosim::kPressGapUs;
    using tavlosim::kScriptStartUs;
    // A press comes one gap after the press before it. A "+" pause is added on top of that gap,
    // while "@" sets the time from the start of the run. The literal times pin the gap: in the
    // fifth script key 2 is at 300000 us and key 3, after a pause of 1 us, at 500001 us, so the
    // gap is 200000 us. A change of kPressGapUs has to be carried into those literals.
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
        // Stops here on a wrong count, because the loop below uses one index for both lists.
        ASSERT_EQ(presses.size(), c.presses.size()) << c.script;
        for (size_t i = 0; i < presses.size(); ++i) {
            EXPECT_EQ(presses[i].offset_us, c.presses[i].offset_us) << c.script << " #" << i;
            EXPECT_EQ(presses[i].code, c.presses[i].code) << c.script << " #" << i;
        }
    }
    // Numbers are plain decimals with a digit on both sides of the point, followed by s or ms;
    // signs, exponents, hex, nan and inf are refused. So is anything finer than a microsecond:
    // 1.5555 ms would be 1555.5 us. 86401 s is one second more than a day. A script of pauses
    // alone fails too, since it has no key, and "@3s @2s 1" goes back in time even with no press
    // between the two.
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
    // The error is a part of what must be printed, not the whole of it. In the case with "@2s 1
    // @1s 2", the 2.200 s in the message is the first press at 2 s plus the gap of 0.2 s.
    // /proc/version is a file, so a folder beneath it fails with "Not a directory".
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
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.options;
        // The host is an echo, so the word "started" in the output would prove that it had been
        // run.
        args.insert(args.end(), {"--", "/bin/echo", "started"});
        Finished run = run_sim(args, true);
        // Status 2 sets a refused command line apart from the 1 of a run that did not reach the
        // simulator and the 124 of one stopped at the time ceiling.
        EXPECT_EQ(WEXITSTATUS(run.status), 2) << c.error << ": " << run.output;
        EXPECT_TRUE(contains(run.output, c.error)) << run.output;
        EXPECT_FALSE(contains(run.output, "started")) << run.output;
    }
}

TEST(Keyboard, TerminalBytesBecomeKeypadCodes) {
    using tavlosim::kQuit;
    // Digits 1 to 9 keep their value and 0 becomes 10. An octal escape takes at most three digits,
    // so "\0331" is Esc followed by the character 1. Sequences with no key of their own have to be
    // swallowed whole: if only the Esc of "\033[15~" were dropped, its 1 and 5 would be typed as
    // digits. Byte 3 is what Ctrl-C sends, and it counts as a quit just like q.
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

// Lines of a frame: separated by "\r\n", the last one without.
std::vector<std::string> frame_lines(const std::string &frame) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Steps over the two bytes of each separator. A frame with n separators gives n + 1 lines, so
    // a stray "\r\n" at its end would show up as one line too many, just as it would scroll a real
    // terminal.
    for (size_t end; (end = frame.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(frame.substr(start, end - start));
    lines.push_back(frame.substr(start));
    return lines;
}

TEST(Drawing, TheFrameFillsTheTerminalWithoutScrollingIt) {
    tavlosim::View view;
    // Two opposite corner pixels are lit. The first one alone in its cell makes the first
    // character known: the upper left quadrant on the large glass, Braille dot 1 on the small one.
    view.glass.px[0][0] = view.glass.px[63][131] = true;
    for (int i = 0; i < 100; ++i) view.log.push_back("log line " + std::to_string(i));
    // The large glass and what surrounds it take 36 rows, the small one 18, of which 16 are
    // Braille lines for the 64 pixel rows. The log gets what is left: 50 rows leave 14 lines, 35
    // rows fall back to the small glass and leave 17, and 36 or 18 rows leave none.
    struct Case {
        int rows;
        const char *corner;  // the glass's first character: a quadrant or a Braille cell
        size_t log_lines;
        bool legend;  // a terminal too short for the small glass shows its top only
    } cases[] = {
        {50, "\u2598", 50 - 36, true}, {36, "\u2598", 0, true}, {35, "\u2801", 35 - 18, true},
        {24, "\u2801", 24 - 18, true}, {18, "\u2801", 0, true}, {10, "\u2801", 0, false},
    };
    for (const Case &c : cases) {
        const std::vector<std::string> lines =
            frame_lines(tavlosim::compose_frame(view, c.rows, 80));
        // The count has to match exactly: one line more would scroll the terminal, and one fewer
        // would leave a row of it unaccounted for.
        EXPECT_EQ(lines.size(), static_cast<size_t>(c.rows)) << c.rows;
        // The large glass has a border line above its first row of pixels, while the small one
        // starts on the first line.
        const std::string first_row = without_escapes(lines[c.rows >= 36 ? 1 : 0]);
        EXPECT_TRUE(contains(first_row, c.corner)) << c.rows << ": " << first_row;
        size_t logged = 0;
        // contains gives a bool, which adds 1 for each line that shows a log entry and 0 for the
        // others.
        for (const std::string &line : lines) logged += contains(line, "log line ");
        EXPECT_EQ(logged, c.log_lines) << c.rows;
        if (c.log_lines > 0) {
            // The newest entry stands right above the last line of the frame, so when space is
            // short it is the older entries that go.
            EXPECT_TRUE(contains(lines[c.rows - 2], "log line 99")) << c.rows;
        }
        EXPECT_EQ(contains(lines.back(), "q quit"), c.legend) << c.rows;
    }
}

// Columns on the terminal of a line that holds characters one column wide only (as the
// frame's do) and escape sequences.
size_t columns_of(const std::string &line) {
    size_t columns = 0;
    for (char c : without_escapes(line)) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return columns;
}

TEST(Drawing, EveryLineFitsTheColumnsOfItsTerminal) {
    tavlosim::View view;
    // A diagonal of 64 pixels puts a dot in every pixel row, so a row lost from the drawing could
    // be noticed.
    for (int y = 0; y < 64; ++y) view.glass.px[y][y] = true;
    view.state = "running";
    // At 300 characters each entry is wider than the widest terminal below, 200 columns, so every
    // one that is shown has to be cut.
    for (int i = 0; i < 100; ++i) view.log.push_back(std::string(300, 'a' + i % 26));
    // 36 by 68 is the tight fit for the large glass: 132 pixels at two a character are 66 columns,
    // and the two side bars make 68. 60 by 20 is tall enough for that glass but much too narrow
    // for it.
    const int sizes[][2] = {{24, 80}, {24, 40}, {36, 68}, {50, 200}, {60, 20}, {10, 30}};
    for (const auto &size : sizes) {
        const int rows = size[0], columns = size[1];
        const std::vector<std::string> lines =
            frame_lines(tavlosim::compose_frame(view, rows, columns));
        EXPECT_EQ(lines.size(), static_cast<size_t>(rows));
        for (const std::string &line : lines)
            EXPECT_LE(columns_of(line), static_cast<size_t>(columns)) << rows << " x " << columns;
    }
    // The small glass of an 80 x 24 terminal: every one of the 64 pixel rows, in 16 lines of
    // Braille cells, the diagonal's last dot (x 63, y 63) in the bottom one.
    const std::vector<std::string> lines = frame_lines(tavlosim::compose_frame(view, 24, 80));
    // A Braille character is U+2800 plus one bit for each dot. Dot 1 is 0x01 and dot 5, in the
    // right column of the second row, is 0x10, which together give U+2811.
    EXPECT_TRUE(contains(lines[0], "\u2811")) << "dots 1 and 5: (0, 0) and (1, 1)";
    // The sixteenth line covers pixel rows 60 to 63. Pixel (62, 62) is in the left column of its
    // third row, dot 3 or 0x04, and (63, 63) in the right column of its fourth, dot 8 or 0x80:
    // U+2884.
    EXPECT_TRUE(contains(lines[15], "\u2884")) << "dots 3 and 8: (62, 62) and (63, 63)";
}

TEST(Drawing, TheScreenLeftAtTheEndFitsTheTerminal) {
    tavlosim::View view;
    view.glass.px[63][131] = true;
    view.state = "exited with status 0";
    for (int i = 0; i < 100; ++i) view.log.push_back("log line " + std::to_string(i));
    // The log gets the rows left beside the prompt's row and the picture with its status line, but
    // no more than the 12 passed to compose_final. 40 rows less 1 and 36 leave 3, and 24 rows less
    // 1 and 18 leave 5. 50 rows would leave 13, so there the limit of 12 decides.
    struct Case {
        int rows, columns;
        size_t log_lines;
    } cases[] = {{50, 80, 12}, {40, 80, 3}, {24, 80, 5}, {24, 40, 5}, {10, 80, 0}};
    for (const Case &c : cases) {
        std::vector<std::string> lines;
        std::istringstream text(tavlosim::compose_final(view, c.rows, c.columns, 12));
        // These lines end in a plain newline, unlike those of a frame. A carriage return would
        // stay at the end of the string here and break the exact comparison of the last line.
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        // One row stays for the prompt.
        EXPECT_LE(lines.size(), static_cast<size_t>(c.rows - 1)) << c.rows;
        size_t logged = 0;
        for (const std::string &line : lines) {
            EXPECT_LE(columns_of(line), static_cast<size_t>(c.columns)) << c.rows << ": " << line;
            logged += contains(line, "log line ");
        }
        EXPECT_EQ(logged, c.log_lines) << c.rows;
        EXPECT_EQ(lines.back(), "tavlo-sim: the host exited with status 0");
    }
}

TEST(Drawing, TextIsCutByTheColumnsItTakes) {
    // The limit counts columns, not bytes or characters. Three wide characters at a limit of 5
    // keep two, or 4 columns, because the third would end at 6. Escape sequences cost nothing and
    // are kept even after the cut, so that a colour is still switched off. Each byte that cannot
    // be shown becomes a "?" of one column. The literal with "b" is in two parts because b is a
    // hex digit and would otherwise join the \x01 escape.
    struct Case {
        std::string text;
        int columns;
        std::string shown;
    } cases[] = {
        {"abcdef", 4, "abcd"},
        {"\u65e5\u672c\u8a9e", 5, "\u65e5\u672c"},      // two columns each
        {"e\u0301te", 2, "e\u0301t"},                   // a combining accent takes none
        {"\033[1mbold\033[0m", 2, "\033[1mbo\033[0m"},  // the colours are still reset
        {"a\xff\x01"
         "b",
         9, "a??b"},  // a stray byte, a control character
        {"\u2191\u2193 focus", 3, "\u2191\u2193 "},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tavlosim::fit_to_columns(c.text, c.columns), c.shown) << without_escapes(c.text);
}

TEST(ScriptedRun, ScriptedKeysReachAnUnchangedHost) {
    // The form on the main thread, and on a second one while the main one joins it.
    for (const std::vector<std::string> &host :
         {std::vector<std::string>{"form"}, {"worker", "form"}}) {
        // The two presses of 2, a second apart, are to give two letters "a". After "down" moves to
        // the password, "mode" changes the input to digits, so 9 is entered as "9".
        std::vector<std::string> args = {"--keys", "2 +1s 2 down mode 9 confirm", "--",
                                         TAVLO_SIM_TEST_HOST};
        // Whatever follows "--" belongs to the host: its program, then its own arguments.
        args.insert(args.end(), host.begin(), host.end());
        Finished run = run_sim(args);
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
        EXPECT_TRUE(contains(run.output, "form: 1 user \"aa\" password \"9\"\n")) << run.output;
    }
}

TEST(ScriptedRun, AHostThatCannotStartIsReportedAsEnded) {
    Finished run = run_sim({"--", "/nonexistent/host"}, true);
    EXPECT_EQ(WEXITSTATUS(run.status), 1);
    EXPECT_TRUE(contains(run.output, "cannot start /nonexistent/host")) << run.output;
    EXPECT_TRUE(contains(run.output, "the host ended before it reached the simulator"))
        << run.output;
}

// The marker is in the working directory, the one folder that the run's sandbox lets the
// host write: what the guard stops is stopped by the guard.
class CommandGuard : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the X characters in place with the name that
        // it chose.
        char folder[] = "tavlo-sim-test.XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        // Made absolute, so that the marker and the scripts name the same place whatever working
        // directory the host or its shell is in.
        folder_ = std::string(here) + "/" + folder;
        marker_ = folder_ + "/ran";
    }
    // The marker is often absent, and unlink then just fails. rmdir removes an empty folder only,
    // so a test that puts another file there has to delete it first.
    void TearDown() override {
        unlink(marker_.c_str());
        rmdir(folder_.c_str());
    }
    // It says how long the framebuffer is: 4096 bytes under the simulator.
    std::string command() const { return "touch " + marker_ + "; cat /dev/fb0 | wc -c"; }
    // Looks at the effect on the disk, independently of what tavlo-sim reports about the command.
    bool ran() const { return access(marker_.c_str(), F_OK) == 0; }

    std::string folder_, marker_;
};

TEST_F(CommandGuard, AHostsOwnCommandIsNotRunByDefault) {
    // The test host tries the command both ways, through system and through popen, and prints a
    // status for each. A refused command looks to it like one that the shell did not find, 127.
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
    // The touch in the first half of the command leaves the marker, so this is the counterpart of
    // the test above: the same command, with the option as the one difference.
    EXPECT_TRUE(ran());
    EXPECT_TRUE(contains(run.output, "tavlo-sim: ran: " + command() + "\n")) << run.output;
    EXPECT_TRUE(contains(run.output, "system: 0\n")) << run.output;
    // The command's own processes open the simulated framebuffer, not a real one.
    EXPECT_TRUE(contains(run.output, "popen: 0 output \"4096\"\n")) << run.output;
}

std::string write_script(const std::string &folder, const std::string &text) {
    const std::string path = folder + "/wrapper.sh";
    // The temporary stream is destroyed at the end of this statement, which writes out and closes
    // the file before the script is run.
    std::ofstream(path) << text;
    // A newly created file has no execute permission, and the script is started directly as a
    // program.
    chmod(path.c_str(), 0755);
    return path;
}

// A wrapper script runs, and the host that it starts is simulated; the script's own
// commands are the host's commands, and are not run.
TEST_F(CommandGuard, AWrapperScriptsHostIsSimulatedAndItsCommandsAreNot) {
    const std::string host = TAVLO_SIM_TEST_HOST;
    const std::string touch = "touch " + marker_ + "\n";
    // Four ways to get from a script to the host: replacing the shell with exec, running as its
    // child with a command after it, a shell found through env, and a script that first unsets the
    // variables LD_PRELOAD, TAVLO_SIM_LINK and TAVLO_SIM_MODE. In each one the touch comes first,
    // so the script has to go on after a command that was not run.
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
        // touch ends in a newline, so the reported command must end there as well, with nothing
        // appended to it.
        EXPECT_TRUE(contains(run.output, "tavlo-sim: not run: " + touch)) << script << run.output;
        EXPECT_FALSE(ran()) << script;
        // Removes this round's script, and leaves the folder empty for the rmdir in TearDown.
        unlink((folder_ + "/wrapper.sh").c_str());
    }
}

TEST_F(CommandGuard, ExecChainsAndChildrenStayUnderTheSimulator) {
    const std::string host = TAVLO_SIM_TEST_HOST;
    // "exec" replaces the test host, so the new program's status is that of the run: 127 for the
    // refused touch. "spawn" starts a child and prints its status, and the host itself then ends
    // with 0. A shell passed to spawn is refused as a whole, along with the command inside it.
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
        // host[2] is the program that the test host was asked to execute or spawn, which names the
        // failing case.
        EXPECT_EQ(WEXITSTATUS(run.status), c.status) << c.host[2] << run.output;
        for (const std::string &shown : c.shown)
            EXPECT_TRUE(contains(run.output, shown)) << shown << run.output;
        EXPECT_FALSE(ran()) << c.host[2];
    }
}

// A statically linked program would open the real devices: it is never started.
TEST_F(CommandGuard, AProgramTheSimulatorCannotFollowIsNotStarted) {
    // Here the program is the host itself, so tavlo-sim refuses it before anything runs; the
    // reason is looked for with standard error included.
    Finished run = run_sim({"--", TAVLO_SIM_STATIC_PROGRAM, marker_}, true);
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.output;
    EXPECT_TRUE(contains(run.output, "it is statically linked")) << run.output;
    // Now it is the child of a host that can be followed. --allow-commands is given to show that
    // the refusal comes from the static linking and not from the command guard. The child's status
    // is 126, the shell's value for a program that was found but cannot be executed.
    run = run_sim({"--allow-commands", "--", TAVLO_SIM_TEST_HOST, "spawn", TAVLO_SIM_STATIC_PROGRAM,
                   marker_});
    EXPECT_TRUE(contains(run.output, std::string("not run: ") + TAVLO_SIM_STATIC_PROGRAM + " " +
                                         marker_ + " (statically linked"))
        << run.output;
    EXPECT_TRUE(contains(run.output, "child: 126")) << run.output;
    EXPECT_FALSE(ran());
}

TEST(ScriptedRun, ARunThatNeverReachesTheSimulatorFails) {
    for (const std::vector<std::string> &host :
         {std::vector<std::string>{"/bin/true"}, {"sh", "-c", "exit 0"}}) {
        std::vector<std::string> args = {"--"};
        args.insert(args.end(), host.begin(), host.end());
        Finished run = run_sim(args, true);
        // Both hosts succeed by themselves with status 0. The run still has to fail, or a host
        // that touches none of the simulated devices would pass for a good one.
        EXPECT_EQ(WEXITSTATUS(run.status), 1) << host[0] << run.output;
        EXPECT_TRUE(contains(run.output, "the host ended before it reached the simulator"))
            << run.output;
    }
}

TEST(ScriptedRun, ShowsTheLightsWhenTheyChangeAndReadsThemBack) {
    Finished run = run_sim({"--", TAVLO_SIM_TEST_HOST, "lights"});
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    // A line is printed for each change and repeats all three values, so each differs from the one
    // before it in a single field. The text is matched as one piece, which rules out any other
    // output between the changes. The last line is the host's own, from reading the values back.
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
    // Text screens start with a "screen N" header, so the first header's absence shows that there
    // are none.
    EXPECT_FALSE(contains(run.output, "screen 1")) << "no text screens with --png alone";
    // The form, then the empty notice of an empty user: two screens.
    for (const char *name : {"/screen-001.png", "/screen-002.png"}) {
        std::ifstream file(std::string(folder) + name, std::ios::binary);
        // 24 bytes reach just past the height: 8 of signature, whose bytes 1 to 3 are the letters
        // PNG, 4 of chunk length, 4 of chunk type, then the width at 16 and the height at 20.
        std::string head(24, '\0');
        ASSERT_TRUE(file.read(&head[0], 24)) << name;
        EXPECT_EQ(head.substr(1, 3), "PNG");
        // IHDR: 132 x 64 pixels at 4 x 4, and a margin of 8 on each side.
        auto word = [&](size_t at) {
            // PNG stores numbers with the high byte first. The cast to an unsigned byte comes
            // before the shift because char may be signed, and a byte of 0x80 or more would then
            // spread its sign bit over the result. The width of 544 is stored as 0, 0, 2, 32, and
            // 2 * 256 + 32 gives it back.
            return (static_cast<uint8_t>(head[at]) << 24 |
                    static_cast<uint8_t>(head[at + 1]) << 16 |
                    static_cast<uint8_t>(head[at + 2]) << 8 | static_cast<uint8_t>(head[at + 3]));
        };
        EXPECT_EQ(word(16), 132 * 4 + 16);
        EXPECT_EQ(word(20), 64 * 4 + 16);
        // Deleted once checked, so that the rmdir at the end finds the folder empty.
        unlink((std::string(folder) + name).c_str());
    }
    // A third file would mean that a screen was written twice or that one more was shown than
    // expected.
    EXPECT_NE(access((std::string(folder) + "/screen-003.png").c_str(), F_OK), 0);
    rmdir(folder);
}

// ---- time ----------------------------------------------------------------------------

// "screen N at T s" lines of a scripted run's output.
std::vector<std::string> screen_times(const std::string &output) {
    // Keeps what follows " at " in each header: "screen 2 at 2.000 s" gives "2.000 s". Comparing
    // the whole list checks the number of screens along with their times.
    std::vector<std::string> times;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 7, "screen ") == 0) times.push_back(line.substr(line.find(" at ") + 4));
    return times;
}

TEST(VirtualTime, EveryWayToSleepAndToReadTheClockIsVirtualOnEveryThread) {
    for (const std::vector<std::string> &host :
         {std::vector<std::string>{"sleeps"}, {"worker", "sleeps"}}) {
        std::vector<std::string> args = {"--", TAVLO_SIM_TEST_HOST};
        args.insert(args.end(), host.begin(), host.end());
        Finished run = run_sim(args);
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
        // The steps between the screens are 2000, 250, 500 and 1250 ms, 4000 ms in all. The line
        // below must show the same total on every clock that the host reads; a date of 00:00:04
        // after 4 s puts the start of the virtual calendar at midnight on 2024-01-01.
        EXPECT_EQ(screen_times(run.output),
                  (std::vector<std::string>{"0.000 s", "2.000 s", "2.250 s", "2.750 s", "4.000 s"}))
            << host[0] << run.output;
        EXPECT_TRUE(contains(run.output,
                             "slept: monotonic 4000 ms, time of day 4000 ms, time 4 s, "
                             "at 2024-01-01 00:00:04\n"))
            << run.output;
        EXPECT_EQ(run_sim(args).output, run.output) << "the same on every run";
    }
}

// A poll that finds no key moves the clock by a millisecond when nothing else has.
TEST(VirtualTime, AHostThatPollsWithoutSleepingGetsItsKeys) {
    for (const std::vector<std::string> &host :
         {std::vector<std::string>{"busy-poll", "3"}, {"worker", "busy-poll", "3"}}) {
        // The number after busy-poll matches the three keys of the script. Their times are
        // virtual, so the last one comes due only if the host's polling itself carries the clock
        // across the pause of a second.
        std::vector<std::string> args = {"--keys", "1 2 +1s 3", "--", TAVLO_SIM_TEST_HOST};
        args.insert(args.end(), host.begin(), host.end());
        Finished run = run_sim(args);
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
        EXPECT_TRUE(contains(run.output, "keys: 1 2 3\n")) << host[0] << run.output;
        EXPECT_EQ(run_sim(args).output, run.output) << "the same on every run";
    }
}

TEST(VirtualTime, ARunStoppedAtTheCeilingSaysWhyWithAStatusOfItsOwn) {
    // Each case runs into the ceiling for a different reason: a host that wants one key more than
    // the script has, a form that is not confirmed, no script at all, a host that does not open
    // the keypad, and a key at 700 s, which is later than the ceiling of 600 s.
    struct Case {
        std::vector<std::string> args;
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
        // 124 is also what the timeout command returns when it stops a program. WIFEXITED is
        // checked with it, since this has to be an ordinary exit and not a death by signal.
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 124) << run.output;
        // A failure prints the last 500 bytes of the output at most; the min keeps the start from
        // wrapping below zero when the output is shorter.
        EXPECT_TRUE(contains(run.output, std::string("tavlo-sim: stopped at 600.000 s of virtual "
                                                     "time: ") +
                                             c.why + "\n"))
            << run.output.substr(run.output.size() - std::min<size_t>(run.output.size(), 500));
    }
}

// ---- a host that misbehaves ----------------------------------------------------------------

TEST(HostFaults, AHostThatClosesEveryDescriptorKeepsItsLinkAndItsStatus) {
    // Each word has the test host close its descriptors by a different route, from plain close
    // calls to a raw system call. The link to tavlo-sim has to survive every one of them.
    for (const char *how : {"close", "close_range", "closefrom", "dup2", "syscall"}) {
        Finished run = run_sim({"--", TAVLO_SIM_TEST_HOST, "close-all", how});
        // The host's own status. A value other than 0 shows that it is passed on and does not
        // merely look like success.
        EXPECT_EQ(WEXITSTATUS(run.status), 3) << how << run.output;
        // One screen comes from before the descriptors were closed and one from after, and the
        // second could not arrive over a closed link.
        EXPECT_EQ(screens_of(run.output).size(), 2u) << how << ": the notice after the close";
        EXPECT_TRUE(contains(run.output, "tavlo-sim: the host exited with status 3\n")) << how;
    }
}

TEST(HostFaults, EmptyAndUnknownRecordsOnTheLinkAreSkipped) {
    Finished run = run_sim({"--", TAVLO_SIM_TEST_HOST, "link-noise"});
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    EXPECT_EQ(screens_of(run.output).size(), 2u) << "the notice after the noise";
}

TEST(HostFaults, ALineWithoutEndComesInPiecesOfBoundedLength) {
    Finished run = run_sim({"--", TAVLO_SIM_TEST_HOST, "flood", "10000"});
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    std::vector<size_t> pieces;
    std::istringstream lines(run.output);
    // Picks out the lines made of x characters alone, leaving out empty lines and tavlo-sim's own
    // messages.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.find_first_not_of('x') == std::string::npos)
            pieces.push_back(line.size());
    // 10000 characters without a newline are cut at 4096 each: two full pieces and the remaining
    // 1808, with nothing lost.
    EXPECT_EQ(pieces, (std::vector<size_t>{4096, 4096, 1808}));
}

// ---- the interactive front end on a pseudo-terminal ----------------------------------

// The glass as the front end draws it: quadrant blocks, two by two pixels a character.
const char *const kQuadrants[16] = {
    " ",      "\u2598", "\u259D", "\u2580", "\u2596", "\u258C", "\u259E", "\u259B",
    "\u2597", "\u259A", "\u2590", "\u259C", "\u2584", "\u2599", "\u259F", "\u2588",
};

std::string without_escapes(const std::string &line) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\033') {
            out += line[i];
            continue;
        }
        // Starts past the Esc and the character after it, because "[" itself lies in the range
        // that ends a sequence. "\033[1;5A" then runs on to the A, while in "\033OA" the A is
        // reached at once.
        size_t end = i + 2;
        while (end < line.size() && !(line[end] >= '@' && line[end] <= '~')) ++end;
        // Leaves i on the final byte, and the loop's own increment moves past it. For a sequence
        // cut off at the end of the line this lies beyond the text and ends the loop.
        i = end;
    }
    return out;
}

// Reads one text line back into two rows of pixels. It returns false when a side bar is missing or
// a character is no quadrant; the glass may then be partly overwritten, so its content counts only
// after true.
bool decode_row(const std::string &row, int cell_row, devsim::Glass *glass) {
    const std::string bar = "\u2502";
    if (row.compare(0, bar.size(), bar) != 0) return false;
    size_t at = bar.size();
    for (int column = 0; column < devsim::kWidth / 2; ++column) {
        int cell = -1;
        // Finds which of the sixteen characters stands here. They differ in length, one byte for
        // the space and three for the others, so the position advances by the length of the match.
        for (int i = 0; i < 16 && cell < 0; ++i)
            if (row.compare(at, strlen(kQuadrants[i]), kQuadrants[i]) == 0) cell = i;
        if (cell < 0) return false;
        at += strlen(kQuadrants[cell]);
        glass->px[cell_row * 2][column * 2] = cell & 1;
        glass->px[cell_row * 2][column * 2 + 1] = cell & 2;
        glass->px[cell_row * 2 + 1][column * 2] = cell & 4;
        glass->px[cell_row * 2 + 1][column * 2 + 1] = cell & 8;
    }
    // The right bar must follow the 66th character directly, which catches a row that is too long
    // or was cut short.
    return row.compare(at, bar.size(), bar) == 0;
}

// The last whole glass that the terminal was given, if any.
bool last_glass(const std::string &output, devsim::Glass *glass) {
    const std::string top = "\u250C";
    // Walks back from the newest top left corner. The newest frame may have arrived only in part,
    // and an earlier whole one is then used. The test for at > 0 keeps at - 1 from wrapping round.
    for (size_t at = output.rfind(top); at != std::string::npos && at > 0;
         at = output.rfind(top, at - 1)) {
        std::istringstream lines(output.substr(at));
        std::string line;
        std::getline(lines, line);
        bool whole = true;
        // A glass is 32 lines of text for 64 pixel rows. Each is cut at its carriage return and
        // freed of colour sequences before it is decoded, and the first bad line ends the attempt.
        for (int row = 0; row < devsim::kHeight / 2 && whole; ++row)
            whole = std::getline(lines, line) &&
                    decode_row(without_escapes(line.substr(0, line.find('\r'))), row, glass);
        if (whole) return true;
    }
    return false;
}

// Runs tavlo-sim on a pseudo-terminal, with the test in the place of the person at the keyboard.
// start comes first; the wait functions then collect everything drawn in output_, which is not
// cleared during a test. A text wait is therefore also met by something shown earlier, while shows
// looks at the latest whole glass.
class Terminal : public ::testing::Test {
protected:
    void start(const std::vector<std::string> &host, const std::vector<std::string> &options = {}) {
        std::vector<std::string> args = {TAVLO_SIM};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("--");
        args.insert(args.end(), host.begin(), host.end());
        // 50 rows by 80 columns leave room for the large glass, which needs 36 by 68. last_glass
        // and decode_row can read that one, but not the Braille glass of a smaller terminal.
        winsize size = {50, 80, 0, 0};
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        // 77 is the status that test harnesses such as Automake's take as "skipped". exit ends the
        // whole test program, not just this test. With TAVLO_NO_SKIP set, a machine without
        // pseudo-terminals fails at the assertion below instead.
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
        // Line mode must still be on, or the flags saved here would not be those of an untouched
        // terminal and expect_restored would compare with the wrong state.
        ASSERT_TRUE(settings.c_lflag & ICANON);
        cooked_lflag_ = settings.c_lflag;
    }

    // Kills tavlo-sim; gives the wait status of what it left behind (its child, orphaned,
    // comes to this process, a subreaper).
    int status_once_killed() {
        kill(pid_, SIGKILL);
        EXPECT_EQ(waitpid(pid_, &status_, 0), pid_);
        // The process has been reaped and its number may be given to another one, so TearDown must
        // not signal it again.
        ended_ = true;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        // Waits for any child, since the number of the orphan is not known here. 0 means that it
        // still runs and -1 that there is no child to wait for, as may be the case until the
        // orphan has been handed over. The caller must have made this process a subreaper before
        // start.
        while (waitpid(-1, &status, WNOHANG) <= 0) {
            if (std::chrono::steady_clock::now() < deadline) continue;
            ADD_FAILURE() << "the host goes on";
            break;
        }
        return status;
    }

    void TearDown() override {
        // Cleans up after a test that stopped early. A process that finish or status_once_killed
        // has already reaped is left alone.
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }

    // Reads what the terminal is given until done() holds; false after the time-out.
    bool wait_for(const std::function<bool()> &done) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        // done is asked before each read, so output collected by an earlier wait can satisfy this
        // one without anything new arriving.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd ready = {master_, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) continue;
            char buffer[65536];
            ssize_t n = read(master_, buffer, sizeof buffer);
            // On Linux, reading the master fails once the last user of the terminal side has
            // closed it. Nothing more can come, so the answer is whatever done says of the output
            // so far.
            if (n <= 0) return done();  // tavlo-sim has ended and closed the terminal
            output_.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }

    bool shows(const devsim::Glass &expected) {
        devsim::Glass glass;
        // False as well while no whole glass has been drawn yet, which lets wait_for_glass simply
        // go on reading.
        return last_glass(output_, &glass) && glass == expected;
    }

    bool wait_for_glass(const devsim::Glass &expected) {
        return wait_for([&] { return shows(expected); });
    }

    bool wait_for_text(const std::string &text) {
        // Searches the raw output, escape sequences included, so the text must be one that is
        // drawn without a change of colour in the middle.
        return wait_for([&] { return contains(output_, text); });
    }

    void type(const std::string &keys) {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Reads the terminal until tavlo-sim has closed it, then gives its wait status; -1
    // when it has not ended within the patience.
    int finish() {
        // Reading on also keeps the terminal drained: a program whose last output is not taken
        // could block in its write and not get to its exit.
        wait_for([] { return false; });  // ends when the read gives the end of the terminal
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        // The assignment is part of the condition: ended_ becomes true exactly when waitpid
        // returns this process, and status_ is valid from then on.
        while (!(ended_ = waitpid(pid_, &status_, WNOHANG) == pid_)) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            // With no descriptors to watch, this is a pause of 10 ms between two looks.
            poll(nullptr, 0, 10);
        }
        return status_;
    }

    // The terminal is cooked again and the alternate screen was left.
    void expect_restored() {
        termios settings;
        ASSERT_EQ(tcgetattr(master_, &settings), 0);
        // Compares line mode, echo and signal keys with what start saved. The test still holds the
        // master, so the settings can be read after the program has gone.
        EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG),
                  cooked_lflag_ & (ICANON | ECHO | ISIG));
        EXPECT_TRUE(contains(output_, "\033[?1049l"));
        // The sequence that makes the cursor visible again.
        EXPECT_TRUE(contains(output_, "\033[?25h"));
    }

    pid_t pid_ = -1;
    int master_ = -1;
    tcflag_t cooked_lflag_ = 0;
    // True once pid_ has been reaped; from then on the number must not be used for kill or
    // waitpid.
    bool ended_ = false;
    int status_ = 0;
    std::string output_;
};

devsim::Glass golden_glass(const std::string &name) {
    std::ifstream file(std::string(TAVLO_GOLDEN_DIR) + "/" + name + ".txt");
    std::stringstream text;
    text << file.rdbuf();
    return devsim::Glass::from_text(text.str());
}

// The screens that a scripted run of the same host with the same keys ends on.
devsim::Glass scripted_end(const std::string &keys) {
    Finished run = run_sim({"--keys", keys, "--", TAVLO_SIM_TEST_HOST, "form"});
    std::vector<devsim::Glass> screens = screens_of(run.output);
    // An empty list must not reach back(). A blank glass is returned instead, for the caller's
    // comparison to judge.
    return screens.empty() ? devsim::Glass() : screens.back();
}

TEST_F(Terminal, KeysTypedReachTheFormAndItsScreenIsDrawn) {
    start({TAVLO_SIM_TEST_HOST, "form"});
    // The form has to be on the screen before the first key is typed, so that the keys go to a
    // host that is ready for them.
    ASSERT_TRUE(wait_for_glass(golden_glass("user_form"))) << without_escapes(output_);
    // These five keys are the terminal's version of the script "2 down mode 7 ok" that is replayed
    // below for comparison, so the two must be changed together.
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

TEST_F(Terminal, QuitEndsTheHostAndRestoresTheTerminal) {
    start({TAVLO_SIM_TEST_HOST, "form"});
    ASSERT_TRUE(wait_for_glass(golden_glass("user_form"))) << without_escapes(output_);
    type("q");
    const int status = finish();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    expect_restored();
    EXPECT_TRUE(contains(output_, "tavlo-sim: the host was ended by a quit"));
    // The host prints this line when the form returns, so its absence shows that the quit ended
    // the host while the form was still open.
    EXPECT_FALSE(contains(output_, "form: ")) << "the form never returned";
}

TEST_F(Terminal, ASignalToTheFrontEndRestoresTheTerminal) {
    start({TAVLO_SIM_TEST_HOST, "form"});
    ASSERT_TRUE(wait_for_glass(golden_glass("user_form"))) << without_escapes(output_);
    kill(pid_, SIGTERM);
    const int status = finish();
    // The front end first restores the terminal and then dies of the same signal, so that its
    // parent sees SIGTERM and not an ordinary exit.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    expect_restored();
}

TEST_F(Terminal, AHostThatCrashesLeavesTheTerminalWorking) {
    start({TAVLO_SIM_TEST_HOST, "crash"});
    const int status = finish();
    // The shell's convention for a death by signal: 128 + 11 = 139. tavlo-sim itself exits
    // normally here and reports the host's crash in this way.
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGSEGV);
    expect_restored();
    EXPECT_TRUE(contains(output_, "tavlo-sim: the host was killed by signal 11"))
        << without_escapes(output_);
}

TEST_F(Terminal, AHostThatFloodsItsOutputStillLetsAQuitThrough) {
    start({TAVLO_SIM_TEST_HOST, "flood"});
    // Waits until the flood is visible, so that the q is typed while output is pouring in.
    ASSERT_TRUE(wait_for_text("xxxxxxxx")) << "the flood in the log";
    type("q");
    const int status = finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    expect_restored();
    EXPECT_TRUE(contains(output_, "tavlo-sim: the host was ended by a quit"));
}

// Without the sandbox the host sees its link close and ends by itself.
TEST_F(Terminal, AHostWhoseFrontEndIsKilledEndsCleanly) {
    // Must come before start: when tavlo-sim is killed, its orphaned child is then handed to this
    // process, where status_once_killed can collect its status. The setting applies to the whole
    // process and stays on after the test.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    start({TAVLO_SIM_TEST_HOST, "form"}, {"--no-sandbox"});
    ASSERT_TRUE(wait_for_glass(golden_glass("user_form"))) << without_escapes(output_);
    const int status = status_once_killed();
    // A normal exit with status 0 is demanded here, because without the sandbox nothing else is
    // there to kill the host.
    EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// In the sandbox tavlo-sim takes every process of the run with it, at once.
TEST_F(Terminal, AKilledFrontEndEndsTheSandboxedRun) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    start({TAVLO_SIM_TEST_HOST, "form"});
    ASSERT_TRUE(wait_for_glass(golden_glass("user_form"))) << without_escapes(output_);
    const int status = status_once_killed();
    // Two endings are accepted because two things race: the sandbox kills its processes with
    // SIGKILL, but the process may notice the closed link first and exit with 0.
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
                (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << status;
}

}  // namespace
