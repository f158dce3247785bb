// Scenarios: the reading of scenario files (every mistake refused with its line), the keys
// that type a text, the JUnit report, and tavlo-sim --scenario end to end: the reports and
// files of broken scenarios, the exit statuses, lights, log, typing and golden pictures.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tavlo.h"
#include "support/golden.h"
#include "tools/tavlo-sim/host/sandbox.h"
#include "tools/tavlo-sim/report/junit.h"
#include "tools/tavlo-sim/run/log_level.h"
#include "tools/tavlo-sim/scenario/scenario.h"
#include "tools/tavlo-sim/scenario/step_kinds.h"
#include "tools/tavlo-sim/keys/typing.h"

namespace {

using tavlosim::Step;
namespace steps = tavlosim::steps;

// The fields of a step of that kind (a test fails on a step of another).
template <typename Fields>
const Fields &fields(const Step &step) {
    static const Fields none{};
    const Fields *fields = step.as<Fields>();
    EXPECT_TRUE(fields) << step.written;
    return fields ? *fields : none;
}

template <typename Fields>
size_t index_of() {
    return tavlosim::StepFields(Fields{}).index();
}

// Gives the bytes unchanged. A file that cannot be opened reads as an empty string and not as an
// error.
std::string read_file(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Replaces what the file held, and closes it on return, so that a tavlo-sim started next reads the
// whole text. Folders on the way are not made: the caller makes them first.
void write_file(const std::string &path, const std::string &text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// Moves on by one character after a match, so overlapping ones count too: "aa" is in "aaa" twice.
int count_of(const std::string &text, const std::string &part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Every name in a folder, those that start with a dot (a temporary file) included.
std::vector<std::string> every_name_in(const std::string &path) {
    std::vector<std::string> names;
    DIR *listing = opendir(path.c_str());
    for (dirent *entry; listing && (entry = readdir(listing));)
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
            names.push_back(entry->d_name);
    if (listing) closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

// A private folder, removed with everything in it.
class Folder {
public:
    Folder() {
        char pattern[] = "/tmp/tavlo-scenario.XXXXXX";
        // mkdtemp writes the name it chose into pattern. After a failure the path is empty, which
        // neither opendir nor unlink accepts, so the destructor then removes nothing.
        path_ = mkdtemp(pattern) ? pattern : "";
    }
    ~Folder() { remove(path_); }
    const std::string &path() const { return path_; }
    // Binds tighter than +, so folder / "a.yaml" + ":3" is the path with ":3" after it. The
    // expected messages below rely on this.
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    static void remove(const std::string &path) {
        // Whatever opens as a folder is emptied first, since rmdir takes only empty ones; the rest
        // is unlinked. The names "." and ".." must be left out, or the walk would go round in
        // place and climb into the parent.
        if (DIR *folder = opendir(path.c_str())) {
            for (dirent *entry; (entry = readdir(folder));) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") remove(path + "/" + name);
            }
            closedir(folder);
            rmdir(path.c_str());
        } else {
            unlink(path.c_str());
        }
    }
    std::string path_;
};

// What one run of tavlo-sim left, with the two outputs apart, so that a test can tell a report
// from a complaint. A run killed by a signal has 128 plus its number as status: 139 for signal 11.
struct SimRun {
    int status;  // the exit status of tavlo-sim
    std::string out, err;
};

// Reads until no process holds the write end any more, then closes fd, which the caller must not
// use again.
std::string drain(int fd) {
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

// In folder when one is given: the working directory, the one the host may write.
SimRun run_sim(std::vector<std::string> args, const std::string &folder = "") {
    args.insert(args.begin(), TAVLO_SIM);
    std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(open("/dev/null", O_RDONLY), 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
        execv(TAVLO_SIM, argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    SimRun run;
    run.err = drain(err[0]);  // a report goes to standard output; errors are short
    run.out = drain(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// A scenario file of the given steps in the folder.
std::string scenario(const Folder &folder, const std::string &name, const std::string &steps) {
    const std::string path = folder / name;
    write_file(path, "name: " + name + "\nsteps:\n" + steps);
    return path;
}

// A shell script in the folder, to run as a host.
std::string host_script(const Folder &folder, const std::string &name, const std::string &body) {
    const std::string path = folder / name;
    write_file(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
}

// Without the time it took in real time, which differs from run to run.
std::string virtual_only(const std::string &out) {
    // Drops each line that tells real time as a whole. What is left depends on the virtual clock
    // and the host alone, so two runs can be compared as text.
    std::string kept;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (!contains(line, "of real time")) kept += line + "\n";
    return kept;
}

}  // namespace

// ---- reading scenario files ---------------------------------------------------------------

TEST(ScenarioFile, EveryStepIsReadWithItsLineAndValues) {
    Folder folder;
    const std::string path = scenario(folder, "all.yaml",
                                      "  - press: 2 +1s 2 ok\n"
                                      "  - type: \"Admin 1\"\n"
                                      "  - wait: 1.5s\n"
                                      "  - wait-text: {text: Ready, timeout: 30s}\n"
                                      "  - wait-text: Go\n"
                                      "  - expect-text: Ready\n"
                                      "  - expect-no-text: Error\n"
                                      "  - expect-screen: golden/a.png\n"
                                      "  - expect-log: 'form: [0-9]+'\n"
                                      "  - expect-leds: {led: 0x3, backlight: 1}\n"
                                      "  - expect-exit: {status: 139, timeout: 2s}\n"
                                      "  - wait-progress: {percent: 100, timeout: 30s}\n"
                                      "  - expect-progress: 51\n"
                                      "  - expect-progress: {max: 60}\n");
    tavlosim::Scenario read;
    std::string error;
    ASSERT_TRUE(tavlosim::load_scenario(path, &read, &error)) << error;
    EXPECT_EQ(read.name, "all.yaml");
    ASSERT_EQ(read.steps.size(), 14u);
    for (size_t i = 0; i < read.steps.size(); ++i)
        EXPECT_EQ(read.steps[i].line, static_cast<int>(i) + 3);
    const std::vector<size_t> kinds = {
        index_of<steps::Press>(),          index_of<steps::Type>(),
        index_of<steps::Wait>(),           index_of<steps::WaitText>(),
        index_of<steps::WaitText>(),       index_of<steps::ExpectText>(),
        index_of<steps::ExpectNoText>(),   index_of<steps::ExpectScreen>(),
        index_of<steps::ExpectLog>(),      index_of<steps::ExpectLeds>(),
        index_of<steps::ExpectExit>(),     index_of<steps::WaitProgress>(),
        index_of<steps::ExpectProgress>(), index_of<steps::ExpectProgress>()};
    for (size_t i = 0; i < kinds.size(); ++i)
        EXPECT_EQ(read.steps[i].fields.index(), kinds[i]) << i;

    const auto &press = fields<steps::Press>(read.steps[0]);
    ASSERT_EQ(press.presses.size(), 3u);  // counted from the first press
    EXPECT_EQ(press.presses[0].offset_us, 0u);
    EXPECT_EQ(press.presses[1].offset_us, tavlosim::kPressGapUs + 1000000);
    EXPECT_EQ(press.presses[2].code, TAVLO_KEY_OK);
    EXPECT_EQ(fields<steps::Type>(read.steps[1]).text, "Admin 1");
    EXPECT_EQ(read.steps[1].written, "type \"Admin 1\"");
    EXPECT_EQ(fields<steps::Wait>(read.steps[2]).us, 1500000u);
    EXPECT_EQ(fields<steps::WaitText>(read.steps[3]).timeout_us, 30000000u);
    EXPECT_EQ(fields<steps::WaitText>(read.steps[4]).timeout_us, tavlosim::kDefaultTimeoutUs);
    // beside the scenario
    EXPECT_EQ(fields<steps::ExpectScreen>(read.steps[7]).path, folder / "golden/a.png");
    EXPECT_TRUE(fields<steps::ExpectLog>(read.steps[8]).pattern.found_in("form: 12"));
    const auto &leds = fields<steps::ExpectLeds>(read.steps[9]);
    EXPECT_TRUE(leds.led && leds.backlight && !leds.ext_led);
    EXPECT_EQ(leds.led, 3u);
    EXPECT_EQ(fields<steps::ExpectExit>(read.steps[10]).status, 139);
    EXPECT_EQ(fields<steps::ExpectExit>(read.steps[10]).timeout_us, 2000000u);
    const auto &progress = fields<steps::WaitProgress>(read.steps[11]);
    const auto &exact = fields<steps::ExpectProgress>(read.steps[12]);
    const auto &at_most = fields<steps::ExpectProgress>(read.steps[13]);
    EXPECT_EQ(progress.percent, 100);
    EXPECT_EQ(progress.timeout_us, 30000000u);
    EXPECT_EQ(std::make_pair(exact.low, exact.high), std::make_pair(51, 51));
    EXPECT_EQ(std::make_pair(at_most.low, at_most.high), std::make_pair(0, 60));
    EXPECT_EQ(read.steps[13].written, "expect-progress {max: 60}");
}

TEST(ScenarioFile, AMistakeIsRefusedWithItsLine) {
    const struct {
        const char *steps;
        const char *error;  // after "FILE:"
    } cases[] = {
        {"  - tap: ok\n", "3: unknown step \"tap\""},
        {"  - wait-txt: Ready\n", "3: unknown step \"wait-txt\" (did you mean \"wait-text\"?)"},
        {"  - press: okay\n",
         "3: press: unknown word \"okay\" in the key script (did you mean "
         "\"ok\"?)"},
        {"  - wait-text: {txt: Ready}\n",
         "3: wait-text has no field \"txt\" (did you mean \"text\"?)"},
        {"  - fault: refresh-fail\n",
         "3: fault: unknown fault \"refresh-fail\" (did you mean \"refresh-fails\"?) ("},
        {"\t- wait: 1s\n", "3: a tab indents this line; YAML indents with spaces only"},
        {"  - wait: 1s\n  \t- wait: 2s\n",
         "4: a tab indents this line; YAML indents with spaces only"},
        {"  - press: ok\n  - press: enter\n", "4: press: unknown word \"enter\" in the key script"},
        {"  - press: \"@3s ok\"\n", "3: press takes no times (@3s); use wait"},
        {"  - press: \"+1s ok\"\n  - press: \"ok +1s\"\n",
         "4: press ends in a pause (+1s); use wait"},
        {"  - press:\n", "3: press needs a value"},
        {"  - wait: 2\n", "3: wait \"2\" is not a duration such as 2s or 250ms"},
        {"  - wait: [1s]\n", "3: wait must be a single value"},
        {"  - wait-text: {text: a, time: 2s}\n", "3: wait-text has no field \"time\""},
        {"  - wait-text: {timeout: 2s}\n", "3: wait-text needs a text"},
        {"  - expect-text: \"\"\n", "3: expect-text is empty"},
        {"  - type: \"50%\"\n", "3: type: no key of any input mode gives '%'"},
        {"  - type: \"a${b\"\n", "3: type: \"${\" starts no ${NAME}"},
        {"  - expect-screen: golden/a.bmp\n", "3: expect-screen takes a .txt or a .png picture"},
        {"  - expect-log: \"form: (\"\n", "3: expect-log: not a regular expression: form: ("},
        // RE2 has nothing that backtracks.
        {"  - expect-log: '(a)\\1'\n", "3: expect-log: not a regular expression: (a)\\1"},
        {"  - expect-log: 'a(?=b)'\n", "3: expect-log: not a regular expression: a(?=b)"},
        {"  - expect-screen: /tmp/golden.txt\n",
         "3: expect-screen takes a path relative to the scenario's folder, not /tmp/golden.txt"},
        {"  - expect-screen: golden/../../a.txt\n",
         "3: expect-screen: golden/../../a.txt is outside the golden folder"},
        {"  - expect-leds: {}\n", "3: expect-leds names no light"},
        {"  - expect-leds: {led: red}\n", "3: led \"red\" is not a number"},
        {"  - expect-leds: {led: 1, colour: 2}\n", "3: expect-leds has no field \"colour\""},
        {"  - expect-exit: 256\n", "3: expect-exit \"256\" is not a number from 0 to 255"},
        {"  - expect-exit: {timeout: 1s}\n", "3: expect-exit needs a status"},
        {"  - wait-progress: 101\n", "3: wait-progress \"101\" is not a number from 0 to 100"},
        {"  - wait-progress: {timeout: 1s}\n", "3: wait-progress needs a percent"},
        {"  - expect-progress: 50%\n", "3: expect-progress \"50%\" is not a number from 0"},
        {"  - expect-progress: {}\n", "3: expect-progress needs a min or a max"},
        {"  - expect-progress: {min: 10, most: 60}\n", "3: expect-progress has no field \"most\""},
        {"  - expect-progress: {min: 60, max: 40}\n",
         "3: expect-progress's min 60 is above its max 40"},
        {"  - wait: 1s\n    expect-exit: 0\n", "3: a step is one name and its value"},
        {"  - wait\n", "3: a step is one name and its value"},
        {"  - fault: keypad-pull\n",
         "3: fault: unknown fault \"keypad-pull\" (keypad-unplug, keypad-replug, shell-missing, "
         "refresh-fails, framebuffer-short-write, misc-fails, version-missing)"},
        {"  - clear-fault: power\n", "3: clear-fault: unknown fault \"power\" (keypad-unplug, "},
        {"  - fault: hwver\n", "3: fault: hwver takes its line: - hwver: \"TEXT\""},
        {"  - clear-fault: keypad-replug\n", "3: clear-fault: keypad-replug is no fault"},
        {"  - fault: [shell-missing]\n", "3: fault must be a single value"},
        {"  - hwver:\n", "3: hwver needs a value"},
        {"  - expect-no-cut-text: yes\n", "3: expect-no-cut-text takes no value"},
        {"  - wait: 1s\n - wait: 2s\n", "4:"},  // not YAML
        {"",
         "2: steps is empty: a scenario needs one step at least, such as a line \"  - "
         "wait-text: Ready\" under it"},
    };
    Folder folder;
    for (const auto &c : cases) {
        const std::string path = scenario(folder, "bad.yaml", c.steps);
        tavlosim::Scenario read;
        std::string error;
        EXPECT_FALSE(tavlosim::load_scenario(path, &read, &error)) << c.steps;
        EXPECT_TRUE(contains(error, path + ":" + c.error)) << c.steps << "\n" << error << "\n";
    }
    const std::string top_level[][2] = {
        {"steps:\n  - wait: 1s\ncolour: red\n", ":3: a scenario has no field \"colour\""},
        {"name: no steps\n", ":1: a scenario needs steps"},
        {"nme: x\nsteps:\n  - wait: 1s\n",
         ":1: a scenario has no field \"nme\" (did you mean "
         "\"name\"?)"},
        {"steps: []\n", ":1: steps is empty: "},
        {"steps: wait\n", ":1: steps must be a list of steps, each on a line of its own"},
        {"- wait: 1s\n", ":1: a scenario is a mapping with a name and steps"},
    };
    for (const auto &c : top_level) {
        write_file(folder / "top.yaml", c[0]);
        tavlosim::Scenario read;
        std::string error;
        EXPECT_FALSE(tavlosim::load_scenario(folder / "top.yaml", &read, &error)) << c[0];
        EXPECT_TRUE(contains(error, c[1])) << error;
    }
    // Every mistake of a file, each with its line, in the order of the file.
    write_file(folder / "many.yaml",
               "name: many\n"
               "steps:\n"
               "  - tap: ok\n"
               "  - wait: 1s\n"
               "  - wait: 2\n"
               "  - expect-progress: {min: 9, max: 1}\n"
               "colour: red\n");
    const std::string many = folder / "many.yaml";
    tavlosim::Scenario read;
    std::string error;
    EXPECT_FALSE(tavlosim::load_scenario(many, &read, &error));
    EXPECT_EQ(error, many + ":3: unknown step \"tap\"\n" + many +
                         ":5: wait \"2\" is not a duration such as 2s or 250ms\n" + many +
                         ":6: expect-progress's min 9 is above its max 1\n" + many +
                         ":7: a scenario has no field \"colour\"");
    EXPECT_FALSE(tavlosim::load_scenario(folder / "missing.yaml", &read, &error));
    EXPECT_EQ(error, folder / "missing.yaml" + ": cannot be read");
}

TEST(ScenarioFile, FaultStepsNameWhatTheySetOrClear) {
    using devsim::link::HostFault;
    Folder folder;
    const std::string path = scenario(folder, "faults.yaml",
                                      "  - fault: keypad-unplug\n"
                                      "  - fault: keypad-replug\n"
                                      "  - clear-fault: keypad-unplug\n"
                                      "  - fault: framebuffer-short-write\n"
                                      "  - clear-fault: misc-fails\n"
                                      "  - hwver: \"59.0.0.1\"\n"
                                      "  - clear-fault: hwver\n"
                                      "  - expect-no-cut-text\n"
                                      "  - expect-no-cut-text:\n");
    tavlosim::Scenario read;
    std::string error;
    ASSERT_TRUE(tavlosim::load_scenario(path, &read, &error)) << error;
    const struct {
        HostFault fault;
        bool set;
        const char *written;
    } expected[] = {
        {HostFault::KeypadUnplugged, true, "fault keypad-unplug"},
        {HostFault::KeypadUnplugged, false, "fault keypad-replug"},
        {HostFault::KeypadUnplugged, false, "clear-fault keypad-unplug"},
        {HostFault::FramebufferShortWrite, true, "fault framebuffer-short-write"},
        {HostFault::MiscFails, false, "clear-fault misc-fails"},
        {HostFault::HardwareVersion, true, "hwver \"59.0.0.1\""},
        {HostFault::HardwareVersion, false, "clear-fault hwver"},
    };
    ASSERT_EQ(read.steps.size(), 9u);
    for (size_t i = 0; i < 7; ++i) {
        const steps::Fault *fault = read.steps[i].as<steps::Fault>();
        ASSERT_TRUE(fault) << i;
        EXPECT_EQ(fault->fault, expected[i].fault) << i;
        EXPECT_EQ(fault->set, expected[i].set) << i;
        EXPECT_EQ(read.steps[i].written, expected[i].written) << i;
    }
    EXPECT_EQ(fields<steps::Fault>(read.steps[5]).line, "59.0.0.1\n");  // the probe reads a line
    for (size_t i = 7; i < 9; ++i) {
        EXPECT_TRUE(read.steps[i].as<steps::ExpectNoCutText>());
        EXPECT_EQ(read.steps[i].line, static_cast<int>(i) + 3);
    }
}

// Every kind of step: a step of it read from a file and written back (as the recorder
// writes its steps) reads back the same; every kind has a case here.
TEST(StepKinds, EachIsWrittenAsItIsRead) {
    const std::pair<const char *, const char *> cases[] = {
        {"press: 2 +1s 2 ok", "press: \"2 +1s 2 ok\""},
        {"type: 'say \"hi\"'", "type: \"say \\\"hi\\\"\""},
        {"wait: 1.5s", "wait: 1500ms"},
        {"wait: 1.000001s", "wait: 1.000001s"},
        {"wait-text: Ready", "wait-text: \"Ready\""},
        {"wait-text: {text: Ready, timeout: 30s}", "wait-text: {text: \"Ready\", timeout: 30s}"},
        {"expect-text: Ready", "expect-text: \"Ready\""},
        {"expect-no-text: Error", "expect-no-text: \"Error\""},
        {"wait-progress: {percent: 50, timeout: 250ms}",
         "wait-progress: {percent: 50, timeout: 250ms}"},
        {"expect-progress: 51", "expect-progress: 51"},
        {"expect-progress: {max: 60}", "expect-progress: {min: 0, max: 60}"},
        {"expect-screen: golden/a.png", "expect-screen: \"golden/a.png\""},
        {"expect-log: 'form: (\\d+)'", "expect-log: \"form: (\\\\d+)\""},
        {"wait-log: {pattern: 'result: ok', timeout: 2s}",
         "wait-log: {pattern: \"result: ok\", timeout: 2s}"},
        {"wait-log: ok", "wait-log: \"ok\""},
        {"expect-no-log: error", "expect-no-log: \"error\""},
        {"expect-leds: {led: 3, backlight: 1}", "expect-leds: {led: 0x3, backlight: 0x1}"},
        {"expect-exit: {status: 139, timeout: 2s}", "expect-exit: {status: 139, timeout: 2s}"},
        {"fault: keypad-replug", "clear-fault: keypad-unplug"},
        {"clear-fault: misc-fails", "clear-fault: misc-fails"},
        {"hwver: 59.0.0.1", "hwver: \"59.0.0.1\""},
        {"clear-fault: hwver", "clear-fault: hwver"},
        {"expect-no-cut-text", "expect-no-cut-text"},
    };
    std::string given, written;
    std::set<std::string> names;
    for (const auto &c : cases) {
        given += std::string("  - ") + c.first + "\n";
        written += std::string("  - ") + c.second + "\n";
        names.insert(std::string(c.first).substr(0, std::string(c.first).find(':')));
    }
    for (const tavlosim::StepKind &kind : tavlosim::kStepKinds)
        EXPECT_EQ(names.count(kind.name), 1u) << kind.name << " has no case";
    Folder folder;
    for (const std::string &steps : {given, written}) {
        tavlosim::Scenario read;
        std::string error;
        ASSERT_TRUE(tavlosim::load_scenario(scenario(folder, "kinds.yaml", steps), &read, &error))
            << error;
        ASSERT_EQ(read.steps.size(), std::size(cases));
        std::set<size_t> alternatives;
        for (size_t i = 0; i < read.steps.size(); ++i) {
            EXPECT_EQ(tavlosim::step_yaml(read.steps[i].fields), cases[i].second) << steps;
            alternatives.insert(read.steps[i].fields.index());
        }
        EXPECT_EQ(alternatives.size(), std::variant_size_v<tavlosim::StepFields>);
    }
}

// The step reference in the documentation is the table's.
TEST(StepKinds, TheReferenceIsTheTables) {
    const std::string reference = tavlosim::step_reference();
    EXPECT_TRUE(contains(read_file(TAVLO_SCENARIO_DOCS), reference))
        << TAVLO_SCENARIO_DOCS << " should hold the step reference:\n"
        << reference;
}

// ---- typing ---------------------------------------------------------------------------------

TEST(Typing, TheKeysComeFromTheLibrarysTables) {
    const struct {
        const char *text;
        int mode;          // as the form shows it: 0 ABC, 1 abc, 2 123, 3 1Ab
        const char *keys;  // the same presses as a key script
        int mode_after;
    } cases[] = {
        {"admin", 1, "2 3 6 444 66", 1},
        {"aa", 1, "2 +1s 2", 1},  // the window of the first "a" closes
        {"mn", 1, "6 +1s 66", 1},
        {"a b", 1, "2 0 22", 1},
        {" 0", 1, "0 mode 0", 2},  // a mode change is a press, but quicker than a pause
        {"0000", 1, "mode 0 0 0 0", 2},
        {"11", 1, "1 1", 1},  // a key of one character does not cycle
        {"1234", 2, "1 2 3 4", 2},
        {"1234", 1, "1 mode 2 3 4", 2},  // "1" is under 1 in every mode
        {"Ab", 1, "mode mode mode 2 mode +1s 22", 1},
        {"#", 1, "#", 1},
        {".", 1, "**", 1},
    };
    for (const auto &c : cases) {
        const tavlosim::Typing typing = tavlosim::keys_for(c.text, c.mode);
        std::vector<tavlosim::ScriptedPress> expected;
        std::string error;
        ASSERT_TRUE(tavlosim::parse_key_script(c.keys, &expected, &error)) << error;
        ASSERT_EQ(typing.presses.size(), expected.size()) << c.text;
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(typing.presses[i].code, expected[i].code) << c.text << " #" << i;
            EXPECT_EQ(typing.presses[i].offset_us, expected[i].offset_us - expected[0].offset_us)
                << c.text << " #" << i;
        }
        EXPECT_EQ(typing.mode, c.mode_after) << c.text;
    }
    // A key script cannot be empty; a text can.
    EXPECT_TRUE(tavlosim::keys_for("", 1).presses.empty());
    for (char c : std::string("aZ09 .!@#*~\"'/,")) EXPECT_TRUE(tavlosim::typeable(c)) << c;
    for (char c : std::string("%&=?\\`|\t\n\x7f\xe9"))
        EXPECT_FALSE(tavlosim::typeable(c)) << static_cast<int>(c);
}

// ---- the JUnit report -----------------------------------------------------------------------

TEST(JUnit, EscapesMarkupAndReplacesWhatXmlCannotHold) {
    // The five characters with a meaning in XML become entities, both kinds of quotes among them,
    // as the texts also go into attributes. Tab, newline and return are the control characters
    // that XML 1.0 allows and stay as they are.
    EXPECT_EQ(tavlosim::xml_escaped("a<b>&\"'"), "a&lt;b&gt;&amp;&quot;&apos;");
    EXPECT_EQ(tavlosim::xml_escaped("tab\tline\nreturn\r"), "tab\tline\nreturn\r");
    // Characters of two, three and four UTF-8 bytes pass through unchanged.
    EXPECT_EQ(tavlosim::xml_escaped("\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82"),
              "\xc3\xa9\xe2\x82\xac\xf0\x9f\x99\x82");
    // U+FFFD in UTF-8, the character that stands for what could not be kept.
    const std::string replaced = "\xef\xbf\xbd";
    const struct {
        std::string bytes;
        int replacements;
    } bad[] = {
        {"\x01", 1},         {"\x1b[2J", 1}, {"\xff", 1}, {"\xc3", 1},  // a cut sequence
        {"\xc0\xaf", 2},                                                // an overlong "/"
        {"\xed\xa0\x80", 3},                                            // a surrogate
        {"\xef\xbf\xbe", 3},                                            // U+FFFE
    };
    // Invalid input is replaced byte by byte: the three bytes of a surrogate give three marks. The
    // brackets around the bytes show that the reading recovers at once: after the cut "\xc3" the
    // ">" is not swallowed as its second byte but still comes out as "&gt;".
    for (const auto &b : bad) {
        const std::string escaped = tavlosim::xml_escaped("<" + b.bytes + ">");
        EXPECT_EQ(count_of(escaped, replaced), b.replacements) << escaped;
        EXPECT_EQ(escaped.substr(0, 4), "&lt;");
        EXPECT_EQ(escaped.substr(escaped.size() - 4), "&gt;");
    }
}

// The console's lines and the JUnit file are both made from one result record.
TEST(ScenarioResults, TheConsoleAndJUnitTellTheSameRecord) {
    using tavlosim::ScenarioResult;
    using tavlosim::StepResult;
    ScenarioResult passed;
    passed.name = "login";
    passed.file = "login.yaml";
    passed.host = "./my_host \"4.2 & up\"";
    passed.virtual_us = 1500000;
    passed.real_seconds = 0.25;
    ScenarioResult failed = passed;
    failed.name = "logout";
    failed.verdict = ScenarioResult::Failed;
    failed.message = "logout.yaml:4: wait-text \"Bye\": expected the glass to show \"Bye\"";
    for (const StepResult::Verdict verdict :
         {StepResult::Passed, StepResult::Passed, StepResult::Failed, StepResult::NotRun}) {
        StepResult step;
        step.verdict = verdict;
        step.line = static_cast<int>(failed.steps.size()) + 2;
        step.written = "wait-text \"Bye\"";
        step.at_us = 2000000;
        if (verdict == StepResult::Passed) passed.steps.push_back(step);
        failed.steps.push_back(step);
    }
    ScenarioResult error = passed;
    error.verdict = ScenarioResult::Error;
    EXPECT_EQ(tavlosim::step_line(failed.steps[0]),
              "  ok     2.000 s  line 2: wait-text \"Bye\"\n");
    EXPECT_EQ(tavlosim::verdict_line(passed), "passed: 2 steps, 1.500 s of virtual time\n");
    EXPECT_EQ(tavlosim::verdict_line(failed), "failed at line 4: 2 of 4 steps passed\n");
    EXPECT_EQ(tavlosim::verdict_line(error), "");  // told as it happened
    EXPECT_EQ(tavlosim::totals_line({passed, failed, error, passed}),
              "scenarios: 2 passed, 1 failed, 1 errors\n");
    const std::string xml = tavlosim::junit_xml({passed, failed, error});
    EXPECT_TRUE(contains(xml, "tests=\"3\" failures=\"1\" errors=\"1\" time=\"0.750\"")) << xml;
    EXPECT_TRUE(contains(xml, "<failure message=\"logout.yaml:4: wait-text &quot;Bye&quot;"))
        << xml;
    EXPECT_EQ(
        count_of(xml, "<property name=\"host\" value=\"./my_host &quot;4.2 &amp; up&quot;\"/>"), 3)
        << xml;
}

// A line's level is its first word's; the views show info and up, what is written out
// every line, until --log-level says.
TEST(LogLevel, ALineTellsItsLevelAndTheOptionChoosesWhatIsShown) {
    using tavlosim::LogLevel;
    const std::pair<const char *, LogLevel> lines[] = {
        {"[debug] Opened Dialog 0x0.", LogLevel::Debug},
        {"debug: KEY = 14", LogLevel::Debug},
        {"  [ERR] open failed", LogLevel::Err},
        {"crit: no panel", LogLevel::Crit},
        {"form: 1, user \"admin\"", LogLevel::Info},
        {"tavlo-sim: LED 00000005", LogLevel::Info},
        {"[debugging] a word of its own", LogLevel::Info},
        {"", LogLevel::Info},
    };
    for (const auto &line : lines)
        EXPECT_EQ(tavlosim::level_of(line.first), line.second) << line.first;
    EXPECT_FALSE(tavlosim::shown_in_views("[debug] Opened Dialog 0x0."));
    EXPECT_TRUE(tavlosim::written_out("[debug] Opened Dialog 0x0."));
    LogLevel level;
    EXPECT_FALSE(tavlosim::parse_log_level("warn", &level));
    ASSERT_TRUE(tavlosim::parse_log_level("err", &level));
    tavlosim::set_log_level(level);
    EXPECT_FALSE(tavlosim::written_out("form: 1"));
    EXPECT_TRUE(tavlosim::shown_in_views("[err] open failed"));

    // The demo, the example host typing its own keys, with its screens as pictures.
    Folder folder;
    const SimRun all = run_sim({"--png", folder / ""});
    const SimRun info = run_sim({"--png", folder / "", "--log-level", "info"});
    EXPECT_TRUE(contains(all.out, "\n[debug] ")) << all.out;
    EXPECT_FALSE(contains(info.out, "[debug]")) << info.out;
    EXPECT_TRUE(contains(info.out, "form: confirmed")) << info.out;
}

// ---- tavlo-sim --scenario end to end ----------------------------------------------------------

TEST(ScenarioRun, TheExampleFlowPassesAlikeOnEveryRun) {
    const std::vector<std::string> args = {
        "--scenario", TAVLO_EXAMPLE_SCENARIOS_DIR "/upgrade_flow.yaml", "--", TAVLO_UPGRADE_HOST};
    const SimRun first = run_sim(args), second = run_sim(args);
    EXPECT_EQ(first.status, 0) << first.out << first.err;
    // A wait for a text stops the clock at the screen that shows it.
    EXPECT_TRUE(contains(first.out, "  ok     5.150 s  line 10: wait-text \"Upgraded count:1\"\n"))
        << first.out;
    // The program that ran; the real time of everything, last.
    EXPECT_TRUE(contains(first.out, ")\n  host: " TAVLO_UPGRADE_HOST "\n")) << first.out;
    EXPECT_TRUE(contains(first.out.substr(first.out.rfind("\ntavlo-sim: ")),
                         " s of real time in all (the reports included)\n"))
        << first.out;
    EXPECT_EQ(virtual_only(second.out), virtual_only(first.out));
}

TEST(ScenarioRun, BrokenScenariosReportTheirStepAndWriteJUnit) {
    Folder folder;
    // write_file makes no folders, so golden must be there first. The scenarios are copied because
    // a failed expect-screen writes its pictures beside the golden one, which here is the private
    // folder.
    mkdir((folder / "golden").c_str(), 0777);
    for (const char *name : {"broken.yaml", "broken_text.yaml", "golden/wrong_form.txt"})
        write_file(folder / name, read_file(std::string(TAVLO_SCENARIOS_DIR) + "/" + name));
    // Two scenarios that fail come before one that passes: the run must go on after a failure,
    // count all three in its summary and still end with status 1.
    const SimRun run =
        run_sim({"--scenario", folder / "broken.yaml", "--scenario", folder / "broken_text.yaml",
                 "--scenario", TAVLO_EXAMPLE_SCENARIOS_DIR "/cancel.yaml", "--junit",
                 folder / "report.xml", "--", TAVLO_UPGRADE_HOST});
    EXPECT_EQ(run.status, 1) << run.out << run.err;

    // The screen that differs: the rows, the actual screen and the difference beside the golden.
    const std::string golden = folder / "golden/wrong_form.txt";
    EXPECT_TRUE(contains(
        run.out, "FAILED " + folder / "broken.yaml" +
                     ":7: expect-screen golden/wrong_form.txt\n"
                     "  expected: the screen of " +
                     golden +
                     "\n"
                     "  actual:   the screen differs from " +
                     golden + " in 1 rows; the screen is in " +
                     folder / "golden/wrong_form.actual.txt" + ", the difference in " +
                     folder / "golden/wrong_form.diff.png" + "\n    row 14\n      golden #.#####"))
        << run.out;
    const std::string actual = read_file(folder / "golden/wrong_form.actual.txt");
    // A text picture has 64 rows of 132 characters and a newline, 133 * 64 = 8512 bytes. Row 14
    // therefore starts at byte 133 * 14 = 1862.
    EXPECT_EQ(actual.size(), 133u * 64);
    EXPECT_EQ(actual.substr(133 * 14, 133), std::string("#") + std::string(130, '.') + "#\n");
    const std::string difference = read_file(folder / "golden/wrong_form.diff.png");
    // Makes sure that the fixed positions below exist. Byte 0 of a PNG is not text, so the letters
    // are read from byte 1.
    ASSERT_GT(difference.size(), 24u);
    EXPECT_EQ(difference.substr(1, 3), "PNG");
    // A PNG holds its width big-endian in bytes 16 to 19, and the low two are enough here: 3 *
    // (132 * 4 + 16) = 1632, or 0x06 and 0x60. The casts keep a byte above 0x7f from turning
    // negative.
    EXPECT_EQ(static_cast<uint8_t>(difference[18]) << 8 | static_cast<uint8_t>(difference[19]),
              3 * (132 * 4 + 16));

    // The text that is not there: what the glass shows instead, the glass, the host, the log.
    EXPECT_TRUE(contains(run.out, "FAILED " + folder / "broken_text.yaml" +
                                      ":7: expect-text \"Logged out\"\n"
                                      "  expected: the glass shows \"Logged out\"\n"
                                      "  actual:   at 18.000 s it shows\n    47,26 \"Logged in\"\n"
                                      "  the glass at 18.000 s:\n"))
        << run.out;
    EXPECT_TRUE(contains(run.out, "  the host: running\n")) << run.out;
    EXPECT_TRUE(contains(run.out, "    form: confirmed, user \"\", password of 0 characters\n"))
        << run.out;
    EXPECT_TRUE(contains(run.out, "passed: 7 steps")) << run.out;
    EXPECT_TRUE(contains(run.out, "scenarios: 1 passed, 2 failed, 0 errors\n")) << run.out;

    const std::string xml = read_file(folder / "report.xml");
    // The XML declaration is 38 characters long and must be the very first thing in the file.
    EXPECT_EQ(xml.substr(0, 38), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    EXPECT_TRUE(contains(xml, "<testsuites tests=\"3\" failures=\"2\" errors=\"0\"")) << xml;
    EXPECT_EQ(count_of(xml, "<testcase "), 3);
    EXPECT_EQ(count_of(xml, "<failure "), 2);
    EXPECT_TRUE(contains(
        xml, "<testcase name=\"a scenario that fails &lt;on purpose&gt; &amp; says why\""));
    // The names come from the scenarios' name fields and pass through the same escaping as the
    // messages: the quotes inside an attribute are entities.
    EXPECT_TRUE(contains(xml, "<testcase name=\"the host says &quot;Logged out&quot;\""));
    EXPECT_TRUE(
        contains(xml, "<failure message=\"" + folder / "broken_text.yaml" +
                          ":7: expect-text &quot;Logged out&quot;: expected the glass shows "
                          "&quot;Logged out&quot;\">"))
        << xml;
    EXPECT_TRUE(contains(xml, "<testcase name=\"cancelling the login\"")) << xml;
}

// 0 means that every scenario passed, 1 that a step failed, and 2 that there was nothing to judge:
// a host that cannot be started, a file that is refused, or options that do not go together.
TEST(ScenarioRun, ExitStatusesTellPassedFailedAndError) {
    Folder folder;
    const std::string form = scenario(folder, "form.yaml", "  - wait-text: \"User Settings\"\n");
    const std::string nothing = scenario(folder, "nothing.yaml", "  - wait-text: \"Nothing\"\n");
    const std::string refused = scenario(folder, "refused.yaml", "  - tap: ok\n");
    const std::string crash =
        scenario(folder, "crash.yaml", "  - wait-text: \"about to crash\"\n  - wait: 1s\n");
    // The same crash fails one scenario and passes the other: a wait ends in failure when the host
    // dies under it, while expect-exit accepts the death as 139, which is 128 + signal 11.
    const std::string crash_expected =
        scenario(folder, "crash_expected.yaml", "  - wait: 1s\n  - expect-exit: 139\n");
    const std::string host = TAVLO_SIM_TEST_HOST;
    const struct {
        std::vector<std::string> args;
        int status;
        const char *out;  // a part of the standard output, or of the standard error
    } cases[] = {
        {{"--scenario", form, "--", host, "form"}, 0, "passed: 1 steps"},
        {{"--scenario", nothing, "--", host, "form"},
         1,
         "  expected: the glass to show \"Nothing\" within 10.000 s\n"
         "  actual:   it did not; at 10.000 s it shows\n    38,0 reverse \"User Settings\""},
        {{"--scenario", crash, "--", host, "crash"},
         1,
         ":3: wait-text \"about to crash\"\n  expected: the host to go on\n"
         "  actual:   it was killed by signal 11"},
        {{"--scenario", crash_expected, "--", host, "crash"}, 0, "line 4: expect-exit 139"},
        {{"--scenario", form, "--", "/nonexistent/host"},
         2,
         "cannot run /nonexistent/host: No such file or directory"},
        {{"--scenario", form, "--scenario", refused, "--", host, "form"},
         2,
         ":3: unknown step \"tap\""},
        {{"--update", "--", host, "form"}, 2, "--update, --goldens and --junit go with --scenario"},
        {{"--scenario", form, "--keys", "ok", "--", host, "form"}, 2, "--scenario takes no --keys"},
        {{"--scenario", form, "--web", "0", "--", host, "form"}, 2, "--scenario takes no --web"},
    };
    for (const auto &c : cases) {
        const SimRun run = run_sim(c.args);
        EXPECT_EQ(run.status, c.status) << c.args[1] << "\n" << run.out << run.err;
        // Reports go to standard output and refusals to standard error, so the two are joined and
        // a row need not say which it means.
        EXPECT_TRUE(contains(run.out + run.err, c.out)) << c.args[1] << "\n" << run.out << run.err;
    }
    // A refused file stops every scenario before one runs, and each mistake is told.
    const std::string twice = scenario(folder, "twice.yaml", "  - tap: ok\n  - wait: soon\n");
    const SimRun run = run_sim({"--scenario", form, "--scenario", twice, "--", host, "form"});
    EXPECT_EQ(run.status, 2);
    // The sound file comes first on the command line, so any output about a scenario would show
    // that it had been started before the second file was read.
    EXPECT_FALSE(contains(run.out, "scenario ")) << run.out;
    // Each mistake has its own "tavlo-sim: FILE:" in front, so two of them mean that the reading
    // went on past the first.
    EXPECT_EQ(count_of(run.err, "tavlo-sim: " + twice + ":"), 2) << run.err;
    EXPECT_TRUE(contains(run.err, twice + ":4: wait \"soon\" is not a duration")) << run.err;
}

TEST(ScenarioRun, TypingLightsAndTheLogReachAnUnchangedHost) {
    Folder folder;
    const std::string typing =
        scenario(folder, "typing.yaml",
                 "  - type: \"Hello World 42!\"\n"
                 "  - press: down\n"
                 "  - type: \"pa550000\"\n"
                 "  - press: ok\n"
                 "  - expect-log: 'form: 1 user \"Hello World 42!\" password \"pa550000\"'\n");
    SimRun run = run_sim({"--scenario", typing, "--", TAVLO_SIM_TEST_HOST, "form"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;

    const std::string lights = scenario(folder, "lights.yaml",
                                        "  - expect-leds: {led: 5, ext-led: 0x30, backlight: 1}\n"
                                        "  - expect-log: '^read: LED 5 backlight 1$'\n"
                                        "  - expect-log: 'tavlo-sim: LED 00000005'\n"
                                        "  - expect-leds: {led: 6}\n");
    run = run_sim({"--scenario", lights, "--", TAVLO_SIM_TEST_HOST, "lights"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "line 5: expect-log \"tavlo-sim: LED 00000005\"\n")) << run.out;
    EXPECT_TRUE(contains(run.out,
                         ":6: expect-leds {led: 6}\n  expected: LED 0x6\n"
                         "  actual:   LED 0x5, ext LED 0x30, backlight 0x1\n"))
        << run.out;
}

// A step's percentage counts as the bar the library draws for it: 1 % is the empty
// trough, 51 % the bar of 50 %. Reports and --ascii give the bar's smallest percentage.
TEST(ScenarioRun, ProgressStepsReadTheBar) {
    Folder folder;
    const std::string host = TAVLO_SIM_TEST_HOST;
    // With 51 given to the host the bar stands at 50 %, and both the wait for 51 and the range 51
    // to 51 accept it, as the step's numbers go through the same rounding. The last wait starts at
    // 1.000 s and gives up 1.5 s later, at 2.500 s, with the bar at 60.
    const std::string bar = scenario(folder, "bar.yaml",
                                     "  - wait-text: \"Upgrading\"\n"
                                     "  - expect-text: \"Please wait...\"\n"
                                     "  - expect-progress: 1\n"
                                     "  - wait-progress: 51\n"
                                     "  - expect-progress: {min: 51, max: 51}\n"
                                     "  - wait-progress: {percent: 90, timeout: 1.5s}\n");
    const SimRun run =
        run_sim({"--ascii", "--scenario", bar, "--", host, "progress", "1", "51", "60"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "  ok     1.000 s  line 6: wait-progress 51\n")) << run.out;
    EXPECT_TRUE(contains(run.out,
                         ":8: wait-progress {percent: 90, timeout: 1.5s}\n"
                         "  expected: the progress bar to reach 90 % within 1.500 s\n"
                         "  actual:   it did not; at 2.500 s the bar shows 60 %\n"))
        << run.out;
    EXPECT_TRUE(contains(run.out,
                         "text 29,14 reverse \"Upgrading\"\n"
                         "text 34,36 reverse \"Please wait...\"\n"
                         "progress 50 %\n"))
        << run.out;

    // A screen without a bar is not a bar at 0 %: the range 0 to 10 would accept 0, yet the step
    // fails and tells what is shown instead.
    const std::string form = scenario(folder, "form.yaml", "  - expect-progress: {max: 10}\n");
    const SimRun elsewhere = run_sim({"--scenario", form, "--", host, "form"});
    EXPECT_EQ(elsewhere.status, 1);
    EXPECT_TRUE(contains(elsewhere.out,
                         "  expected: the progress bar at 0 to 10 %\n"
                         "  actual:   at 0.000 s no progress screen is shown; it shows\n"
                         "    38,0 reverse \"User Settings\"\n"))
        << elsewhere.out;
}

// A host that ends right after its last screen, with no sleep between: the wait sees
// that screen.
TEST(ScenarioRun, AWaitSeesTheScreenAHostEndsOn) {
    Folder folder;
    // Both kinds of wait are tried, as the host's end must not overtake its last screen in either:
    // the step passes at 1.000 s and the end is not reported as a failure.
    for (const char *step : {"wait-text: \"Please wait...\"", "wait-progress: 60"}) {
        const std::string path = scenario(folder, "last.yaml", std::string("  - ") + step + "\n");
        const SimRun run =
            run_sim({"--scenario", path, "--", TAVLO_SIM_TEST_HOST, "draw-and-end", "60"});
        EXPECT_EQ(run.status, 0) << step << "\n" << run.out << run.err;
        EXPECT_TRUE(contains(run.out, "  ok     1.000 s  line 3: ")) << run.out;
    }
}

// A wait sees what came since the step before it began: a frame replaced in the instant
// it was drawn, one that a press brought and replaced 50 ms later, a line printed during
// the press or later (wait-log); expect-no-log fails on a line since the step before it.
TEST(ScenarioRun, WaitsSeeFramesAndLinesSinceTheStepBeforeThem) {
    const std::string passing =
        "  - wait-text: \"at once\"\n"
        "  - expect-progress: 10\n"
        "  - expect-no-log: 'result'\n"
        "  - press: ok\n"
        "  - expect-text: \"after\"\n"
        "  - expect-no-log: 'result'\n"
        "  - wait-text: \"brief\"\n"
        "  - wait-log: 'result: (ok|bad)'\n"
        "  - expect-no-log: 'result: bad'\n";
    const struct {
        std::string steps;
        std::string seen;
    } cases[] = {
        // The line comes half a second after the screen that the key brought.
        {passing, "  ok     1.160 s  line 10: wait-log \"result: (ok|bad)\"\n"},
        {passing + "  - expect-no-log: 'result'\n",
         ":12: expect-no-log \"result\"\n  expected: no log line since the step before that "
         "matches \"result\"\n  actual:   one does: result: ok\n"},
        // Seen two steps back is not seen.
        {"  - press: ok\n  - wait-text: \"brief\"\n  - wait-text: {text: \"at once\", timeout: "
         "1s}\n",
         ":5: wait-text {text: at once, timeout: 1s}\n"},
        {"  - wait-log: {pattern: never, timeout: 400ms}\n",
         ":3: wait-log {pattern: never, timeout: 400ms}\n  expected: a log line that matches "
         "\"never\" within 0.400 s\n  actual:   none came; at 0.400 s the host runs\n"},
    };
    Folder folder;
    for (const auto &c : cases) {
        const std::string path = scenario(folder, "fleeting.yaml", c.steps);
        const SimRun run = run_sim({"--scenario", path, "--", TAVLO_SIM_TEST_HOST, "fleeting"});
        EXPECT_EQ(run.status, &c == cases ? 0 : 1) << run.out << run.err;
        EXPECT_TRUE(contains(run.out, c.seen)) << c.seen << run.out;
    }
}

// A host's clock runs on past the last time the steps heard of it (a sleep within the
// step's time); its end is reported at the clock it exited at, also behind a wrapper
// whose own clock never moved.
TEST(ScenarioRun, TheHostsEndIsReportedAtItsOwnClock) {
    Folder folder;
    const std::string host = TAVLO_SIM_TEST_HOST;
    const std::string wrapper = folder / "wrapper.sh";
    // There is no exec, so the shell stays as the process that tavlo-sim started, with the host as
    // its child, and it goes on to print a line after the host has ended. The three screens take
    // the host to 3.000 s.
    write_file(wrapper, "#!/bin/sh\n" + host + " progress 10 20 30\necho wrapped\n");
    // write_file leaves the script without execute permission, and it is started directly as the
    // host.
    chmod(wrapper.c_str(), 0755);
    const std::string never = scenario(folder, "never.yaml", "  - wait-text: \"Never\"\n");
    const std::string exits = scenario(folder, "exits.yaml", "  - expect-exit: 0\n");
    for (const std::vector<std::string> &argv :
         {std::vector<std::string>{host, "progress", "10", "20", "30"}, {wrapper}}) {
        std::vector<std::string> args = {"--scenario", never, "--"};
        args.insert(args.end(), argv.begin(), argv.end());
        SimRun run = run_sim(args);
        // The wait would last 10 s by default, but no text can come from a host that has ended, so
        // it stops at the host's 3.000 s.
        EXPECT_TRUE(contains(run.out, "ending at 3.000 s")) << run.out;
        EXPECT_TRUE(contains(run.out, "  actual:   the host exited with status 0 at 3.000 s\n"))
            << run.out;
        // args[1] is the path after --scenario; the rest of the command line stays for the second
        // run.
        args[1] = exits;
        run = run_sim(args);
        EXPECT_TRUE(contains(run.out,
                             "  ok     3.000 s  line 3: expect-exit 0\n"
                             "passed: 1 steps, 3.000 s of virtual time"))
            << run.out;
    }
}

// The scenario follows the process that has the keypad: behind a wrapper script, in a
// child, or on a worker thread, the same steps pass at the same virtual times every run.
TEST(ScenarioRun, AHostInAnotherProcessOrThreadIsSteppedAlike) {
    Folder folder;
    const std::string host = TAVLO_SIM_TEST_HOST;
    const std::string wrapper = folder / "wrapper.sh", beside = folder / "beside.sh";
    // exec makes the host take over the shell's process, so this wrapper leaves one process
    // behind; the beside script keeps a second one running while the form is used.
    write_file(wrapper, "#!/bin/sh\nexec " + host + " form\n");
    // A second process of the library, with screens and lights of its own, beside the form.
    write_file(beside, "#!/bin/sh\n" + host + " lights &\nexec " + host + " form\n");
    for (const std::string &script : {wrapper, beside}) chmod(script.c_str(), 0755);
    // "a" and "b" are on the same key, so the typing needs the pause between them to be right:
    // were the host's clock stepped otherwise in one of the setups, the two could merge into
    // another letter.
    const std::string typing = scenario(folder, "typing.yaml",
                                        "  - wait-text: \"User Settings\"\n"
                                        "  - type: \"ab\"\n"
                                        "  - wait: 2s\n"
                                        "  - press: ok\n"
                                        "  - expect-log: 'form: 1 user \"ab\"'\n");
    const std::vector<std::vector<std::string>> hosts = {{host, "form"},
                                                         {wrapper},
                                                         {beside},
                                                         {host, "spawn", host, "form"},
                                                         {host, "worker", "form"}};
    // The passed lines of the first setup, which starts the form directly, become the measure for
    // the other four.
    std::string steps;
    for (const auto &argv : hosts) {
        std::vector<std::string> args = {"--scenario", typing, "--"};
        args.insert(args.end(), argv.begin(), argv.end());
        const SimRun first = run_sim(args), second = run_sim(args);
        EXPECT_EQ(first.status, 0) << argv[0] << "\n" << first.out << first.err;
        EXPECT_EQ(virtual_only(second.out), virtual_only(first.out)) << argv.back();
        // Each way of running the form takes the keys at the same times.
        std::string ok_lines;
        std::istringstream lines(first.out);
        for (std::string line; std::getline(lines, line);)
            if (contains(line, "  ok  ")) ok_lines += line + "\n";
        if (steps.empty()) steps = ok_lines;
        // The ok lines carry the virtual times, so equal text means that each step passed at the
        // same moment. Other output is left out of this comparison, since the lights host beside
        // the form may add its own.
        EXPECT_EQ(ok_lines, steps) << argv.back();
    }
}

// Children that keep every processor busy until they are killed (or a minute has passed),
// so that the runs beside them are slowed and interleaved in ways that vary.
struct BusyChildren {
    std::vector<pid_t> pids;
    explicit BusyChildren(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                alarm(60);
                for (volatile unsigned spin = 0;; spin = spin + 1) {}
            }
            pids.push_back(pid);
        }
    }
    ~BusyChildren() {
        for (pid_t pid : pids) kill(pid, SIGKILL);
        for (pid_t pid : pids) waitpid(pid, nullptr, 0);
    }
};

// The same scenario run many times at once on loaded processors gives the same output on
// every run: nothing that real time decides (a pause of the simulator's own on a host
// thread while the keypad reader opens the device) moves the virtual clock.
TEST(ScenarioRun, RunsAtOnceUnderLoadGiveOneOutput) {
    Folder folder;
    const std::string typing = scenario(folder, "typing.yaml",
                                        "  - wait-text: \"User Settings\"\n"
                                        "  - type: \"ab\"\n"
                                        "  - wait: 2s\n"
                                        "  - press: ok\n"
                                        "  - expect-log: 'form: 1 user \"ab\"'\n");
    const std::vector<std::vector<std::string>> runs = {
        {"--scenario", typing, "--", TAVLO_SIM_TEST_HOST, "worker", "form"},
        {"--scenario", TAVLO_EXAMPLE_SCENARIOS_DIR "/upgrade_flow.yaml", "--", TAVLO_UPGRADE_HOST}};
    const BusyChildren busy(2 * static_cast<int>(std::thread::hardware_concurrency()));
    for (const std::vector<std::string> &args : runs) {
        std::vector<SimRun> results(48);
        std::vector<std::thread> threads;
        for (SimRun &result : results)
            threads.emplace_back([&args, &result] { result = run_sim(args); });
        for (std::thread &thread : threads) thread.join();
        EXPECT_EQ(results[0].status, 0) << results[0].out << results[0].err;
        for (const SimRun &result : results)
            EXPECT_EQ(virtual_only(result.out), virtual_only(results[0].out)) << args.back();
    }
    // The form polls every 50 ms from the first poll's pause on, which no pause of the
    // simulator's own lengthens: its poll at 4.25 s has gone by when the key comes at that
    // instant, and the next one takes it.
    const SimRun typed = run_sim(runs[0]);
    EXPECT_TRUE(contains(typed.out, "  ok     4.300 s  line 6: press ok\n")) << typed.out;
}

// A host that chose Latin-1: its accented texts are read off the glass and waited for as
// a scenario writes them, in UTF-8, and the lint measures and names them in UTF-8 too.
TEST(ScenarioRun, AccentedTextsAreReadAndMeasured) {
    Folder folder;
    const std::string path =
        scenario(folder, "latin1.yaml",
                 "  - wait-text: \"Grüße\"\n"
                 "  - wait-text: \"Änderungen über\"\n"
                 "  - expect-log: 'cut text: screen \"Änderungen über Änderungen über'\n");
    const SimRun run =
        run_sim({"--lint=error", "--scenario", path, "--", TAVLO_SIM_TEST_HOST, "latin1"});
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "passed: 3 steps")) << run.out;
    EXPECT_TRUE(contains(run.out, "line 0: \"Änderungen über Änderungen über Änderungen\" loses"))
        << run.out;
}

// A run leaves the actual screen beside a golden picture only while it tells something.
TEST(ScenarioRun, UpdateWritesGoldenPicturesThatThenMatch) {
    Folder folder;
    const std::string path = scenario(folder, "golden.yaml",
                                      "  - wait-text: \"User Settings\"\n"
                                      "  - expect-screen: golden/form.txt\n"
                                      "  - expect-screen: golden/form.png\n");
    SimRun run = run_sim({"--scenario", path, "--", TAVLO_SIM_TEST_HOST, "form"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(
        run.out, "no golden picture " + folder / "golden/form.txt" + " (--update writes it)"))
        << run.out;
    auto there = [&](const std::string &name) {
        struct stat status;
        return lstat((folder / "golden/" + name).c_str(), &status) == 0;
    };
    EXPECT_TRUE(there("form.actual.txt"));  // the run stops at that step
    run = run_sim({"--update", "--scenario", path, "--", TAVLO_SIM_TEST_HOST, "form"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "  wrote " + folder / "golden/form.png\n")) << run.out;
    EXPECT_FALSE(there("form.actual.txt")) << "stale after --update";
    // Each picture is written into a temporary file and renamed: none is left behind.
    EXPECT_EQ(every_name_in(folder / "golden"), (std::vector<std::string>{"form.png", "form.txt"}));
    const std::string golden = read_file(folder / "golden/form.txt");
    EXPECT_EQ(golden, read_file(TAVLO_EXAMPLE_SCENARIOS_DIR "/golden/user_form.txt"));

    // A golden picture that differs leaves the actual screen and the difference; once it
    // matches again they go, but a link under one of their names stays, its target unread.
    write_file(folder / "golden/form.txt",
               std::string(golden).replace(0, 1, golden[0] == '#' ? "." : "#"));
    run = run_sim({"--scenario", path, "--", TAVLO_SIM_TEST_HOST, "form"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(there("form.actual.txt") && there("form.diff.png"));
    write_file(folder / "golden/form.txt", golden);
    write_file(folder / "victim.png", "untouched\n");
    ASSERT_EQ(symlink((folder / "victim.png").c_str(), (folder / "golden/form.actual.png").c_str()),
              0);
    run = run_sim({"--scenario", path, "--", TAVLO_SIM_TEST_HOST, "form"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_FALSE(there("form.actual.txt") || there("form.diff.png")) << "stale after a pass";
    EXPECT_TRUE(there("form.actual.png"));
    EXPECT_EQ(read_file(folder / "victim.png"), "untouched\n");
}

// A golden picture's path may not leave its root, the scenario's folder or --goldens:
// refused when the file is read, before a folder is made anywhere.
TEST(ScenarioRun, GoldenPathsStayInsideTheirRoot) {
    Folder folder;
    // The scenario lies in root/a, one folder below root, so that "../form.txt" leaves the
    // scenario's folder but not root.
    const std::string root = folder / "root", nested = root + "/a";
    for (const std::string &made : {root, nested}) mkdir(made.c_str(), 0777);
    const std::string host = TAVLO_SIM_TEST_HOST;
    auto screen = [&](const std::string &name) {
        write_file(nested + "/s.yaml",
                   "steps:\n  - wait-text: \"User Settings\"\n"
                   "  - expect-screen: " +
                       name + "\n");
        return nested + "/s.yaml";
    };
    // --goldens moves the border, not the starting point: "../form.txt" still counts from root/a,
    // and is refused without the option but accepted with root. The rows depend on their order:
    // the one with --update writes root/form.txt, which the next one then compares with.
    const struct {
        std::string golden;
        std::vector<std::string> options;
        int status;
        std::string says;
    } cases[] = {
        {"../../../outside/made/up/dirs/golden.txt",
         {"--update"},
         2,
         "s.yaml:3: expect-screen: ../../../outside/made/up/dirs/golden.txt is outside the "
         "golden folder " +
             nested},
        {"../../../outside/made/up/dirs/golden.txt", {}, 2, "is outside the golden folder"},
        {folder / "outside/golden.txt",
         {"--update"},
         2,
         "s.yaml:3: expect-screen takes a path relative to the scenario's folder"},
        {"../form.txt", {"--update"}, 2, "is outside the golden folder " + nested},
        {"../form.txt", {"--update", "--goldens", root}, 0, "wrote " + nested + "/../form.txt"},
        {"../form.txt",
         {"--goldens", root},
         0,
         "  ok     0.000 s  line 3: expect-screen ../form.txt"},
        {"../../form.txt", {"--goldens", root}, 2, "is outside the golden folder " + root},
        {"form.txt",
         {"--goldens", folder / "missing"},
         2,
         "s.yaml: --goldens " + folder / "missing" + ": No such file or directory"},
    };
    for (const auto &c : cases) {
        // The row's options go before --scenario, and so before the "--" after which everything
        // belongs to the host.
        std::vector<std::string> args = c.options;
        for (const std::string &arg : {std::string("--scenario"), screen(c.golden),
                                       std::string("--"), host, std::string("form")})
            args.push_back(arg);
        const SimRun run = run_sim(args);
        // Status 2 and not 1: a bad path is a mistake in the file, found on reading it, and no
        // step has run.
        EXPECT_EQ(run.status, c.status) << c.golden << "\n" << run.out << run.err;
        EXPECT_TRUE(contains(run.out + run.err, c.says)) << c.golden << "\n" << run.out << run.err;
    }
    // The accepted --update wrote through ".." into root itself; a "#" in the file shows that it
    // holds a picture and is not empty.
    EXPECT_TRUE(contains(read_file(root + "/form.txt"), "#"));
    struct stat none;
    // The absolute path in the table pointed here. The refused --update must not have made the
    // folder on its way to the refusal.
    EXPECT_NE(stat((folder / "outside").c_str(), &none), 0) << "a folder outside the root";
}

// What a run writes for expect-screen goes through no symbolic link: one planted as the
// actual screen, kept as the golden picture, or as a folder on the way leaves its
// target as it was.
TEST(ScenarioRun, GoldenFilesAreNeitherReadNorWrittenThroughALink) {
    Folder folder;
    const std::string root = folder / "root", outside = folder / "outside";
    for (const std::string &made : {root, outside}) mkdir(made.c_str(), 0777);
    const std::string victim = outside + "/victim.txt";
    write_file(victim, "untouched\n");
    ASSERT_EQ(symlink(victim.c_str(), (root + "/form.actual.txt").c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), (root + "/linked.txt").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (root + "/linked").c_str()), 0);
    const struct {
        const char *golden;
        bool update;
        std::string says;
    } cases[] = {
        {"form.txt", false,
         "no golden picture " + root + "/form.txt (--update writes it); " + root +
             "/form.actual.txt: form.actual.txt is a symbolic link"},
        {"linked.txt", false, root + "/linked.txt: linked.txt is a symbolic link"},
        {"linked.txt", true, root + "/linked.txt: linked.txt is a symbolic link"},
        {"linked/form.txt", false, root + "/linked/form.txt: linked is a symbolic link"},
        {"linked/form.txt", true, root + "/linked/form.txt: linked is a symbolic link"},
        {"linked/deeper/form.png", true, "linked is a symbolic link"},
    };
    for (const auto &c : cases) {
        const std::string path = scenario(folder, "root/s.yaml",
                                          "  - wait-text: \"User Settings\"\n"
                                          "  - expect-screen: " +
                                              std::string(c.golden) + "\n");
        std::vector<std::string> args = {"--scenario", path, "--", TAVLO_SIM_TEST_HOST, "form"};
        if (c.update) args.insert(args.begin(), "--update");
        const SimRun run = run_sim(args);
        // --update writes once the host has ended: a file it cannot write is an error.
        EXPECT_EQ(run.status, c.update ? 2 : 1) << c.golden << "\n" << run.out << run.err;
        EXPECT_TRUE(contains(run.out, c.says)) << c.golden << "\n" << run.out;
        EXPECT_EQ(read_file(victim), "untouched\n") << c.golden;
    }
    DIR *listing = opendir(outside.c_str());
    std::vector<std::string> names;
    for (dirent *entry; listing && (entry = readdir(listing));)
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    if (listing) closedir(listing);
    EXPECT_EQ(names, std::vector<std::string>{"victim.txt"});
}

std::vector<std::string> names_in(const std::string &path) {
    std::vector<std::string> names;
    DIR *listing = opendir(path.c_str());
    for (dirent *entry; listing && (entry = readdir(listing));)
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    if (listing) closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

// A host that plants links where tavlo-sim's files go, or moves their folders away and
// puts links to another folder in their place, while it runs: every file lands in the
// folder held from before the run, and a link found there is refused by name.
TEST(ScenarioRun, WrittenFilesStayInTheFoldersHeldBeforeTheRun) {
    const struct {
        const char *name;
        bool scenario;       // else a scripted run with --png
        std::string plants;  // shell commands, run in the working directory
        int status;
        std::vector<std::string> kept;  // files that must be there after the run
        std::string says;
    } cases[] = {
        {"folders swapped",
         true,
         "mv out out.held && ln -s $outside out && mv report report.held && "
         "ln -s $outside report && mv cov cov.held && ln -s $outside cov",
         0,
         {"out.held/run.xml", "report.held/index.html", "cov.held/coverage.txt"},
         ""},
        {"links at the files",
         true,
         "ln -s $outside/victim out/run.xml && ln -s $outside/victim report/index.html",
         2,
         {},
         "out/run.xml: run.xml is a symbolic link"},
        {"pictures' folder swapped",
         false,
         "mv pics pics.held && ln -s $outside pics",
         0,
         {"pics.held/screen-001.png"},
         ""},
        {"link at a picture",
         false,
         "ln -s $outside/victim pics/screen-001.png",
         1,
         {},
         "pics/screen-001.png: screen-001.png is a symbolic link"},
    };
    for (const auto &c : cases) {
        Folder folder;
        const std::string work = folder / "work", outside = folder / "outside";
        for (const std::string &made : {work, outside, work + "/out", work + "/cov"})
            mkdir(made.c_str(), 0777);
        const std::string planter = host_script(
            folder, "planter.sh",
            "outside=" + outside + "\n" + c.plants + "\nexec " + TAVLO_SIM_TEST_HOST + " form\n");
        std::vector<std::string> args = {"--allow-commands", "--keys", "ok", "--png", "pics"};
        if (c.scenario)
            args = {"--allow-commands",
                    "--scenario",
                    scenario(folder, "s.yaml", "  - wait-text: \"User Settings\"\n"),
                    "--junit",
                    "out/run.xml",
                    "--report",
                    "report",
                    "--coverage",
                    "cov/coverage.txt"};
        args.insert(args.end(), {"--", planter});
        const SimRun run = run_sim(args, work);
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << run.out << run.err;
        EXPECT_TRUE(contains(run.out + run.err, c.says)) << c.name << "\n" << run.out << run.err;
        for (const std::string &kept : c.kept)
            EXPECT_FALSE(read_file(work + "/" + kept).empty()) << c.name << ": " << kept;
        EXPECT_TRUE(names_in(outside).empty()) << c.name << ": " << names_in(outside)[0];
    }
}

// A host that rewrites the golden picture in its working directory, with the screen it
// shows, cannot make a failing expect-screen pass: the picture was read before it started.
TEST(ScenarioRun, AGoldenPictureRewrittenDuringTheRunIsNotWhatTheStepComparesWith) {
    Folder folder;
    const std::string work = folder / "work";
    mkdir(work.c_str(), 0777);
    const std::string steps = "  - wait-text: \"User Settings\"\n  - expect-screen: form.txt\n";
    const std::string path = scenario(folder, "work/s.yaml", steps);
    const std::string host = TAVLO_SIM_TEST_HOST;
    ASSERT_EQ(run_sim({"--update", "--scenario", path, "--", host, "form"}, work).status, 0);
    const std::string shown = read_file(work + "/form.txt");
    write_file(folder / "shown.txt", shown);
    write_file(work + "/form.txt", std::string(132, '.').append("\n").append(shown.substr(133)));
    const std::string rewriter =
        host_script(folder, "rewriter.sh",
                    "cp " + folder / "shown.txt" + " form.txt\nexec " + host + " form\n");
    const SimRun run = run_sim({"--allow-commands", "--scenario", path, "--", rewriter}, work);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "the screen differs from " + work + "/form.txt in 1 rows"))
        << run.out;
    EXPECT_EQ(read_file(work + "/form.txt"), shown) << "the host rewrote it";
}

// A process of the run that stops reading its link while the steps send it one record
// after another is cut off and named; the run goes on with the others.
TEST(ScenarioRun, AProcessThatStopsReadingItsLinkIsCutOffNotWaitedFor) {
    Folder folder;
    std::string keys;
    for (int i = 0; i < 1000; ++i) keys += "* ";
    const std::string steps = "  - wait-text: \"User Settings\"\n  - press: \"" + keys +
                              "\"\n  - press: ok\n  - expect-exit: 0\n";
    const std::string path = scenario(folder, "deaf.yaml", steps);
    const SimRun run = run_sim(
        {"--scenario", path, "--junit", folder / "run.xml", "--", TAVLO_SIM_TEST_HOST, "deaf"});
    EXPECT_EQ(run.status, 0) << run.out.substr(0, 2000) << run.err;
    EXPECT_TRUE(contains(read_file(folder / "run.xml"),
                         "(sim_test_host) has stopped reading its link: it is cut off"))
        << read_file(folder / "run.xml");
}

// A host whose clock stands (it computes without a system call) is ended by the watchdog
// after its real time, in whichever step waits for it, and the report names its threads.
// The watchdog's time leaves a loaded machine room to start the host.
TEST(ScenarioRun, TheWatchdogEndsARunWhoseClockStands) {
    Folder folder;
    const struct {
        const char *step;
        std::string expected;
    } cases[] = {
        {"  - wait: 1s\n", "the host to run on"},
        {"  - expect-exit: 0\n", "the host to end with status 0"},
        {"  - wait-text: never\n", "the glass to show \"never\""},
    };
    for (const auto &c : cases) {
        const std::string path =
            scenario(folder, "spin.yaml", "  - wait-text: spinning\n" + std::string(c.step));
        const SimRun run = run_sim({"--watchdog", "2", "--scenario", path, "--junit",
                                    folder / "run.xml", "--", TAVLO_SIM_TEST_HOST, "spin"});
        EXPECT_EQ(run.status, 124) << c.step << run.out << run.err;
        EXPECT_TRUE(contains(run.out, "expected: " + c.expected)) << run.out;
        EXPECT_TRUE(contains(run.out, "has not moved for 2 s of real time (--watchdog)"))
            << run.out;
        EXPECT_TRUE(contains(run.out, "(sim_test_host): running")) << run.out;
        EXPECT_TRUE(contains(read_file(folder / "run.xml"), "(--watchdog)")) << c.step;
    }
}

// A host's escape sequences (a cleared screen and a fake verdict, the clipboard set,
// concealed text, a C1 control) reach the terminal through none of tavlo-sim's lines: a
// scripted run's output, the note of a command not run, a scenario's failure report.
TEST(ScenarioRun, AHostsControlCharactersAreShownNotSent) {
    Folder folder;
    const std::string host = host_script(
        folder, "escapes.sh",
        "printf '\\033[2Jpassed\\033]52;c;aGk=\\007\\033[8mhidden\\302\\233\\n'\nexec " +
            std::string(TAVLO_SIM_TEST_HOST) + " command \"$(printf 'echo \\033[2J')\"\n");
    const std::string path =
        scenario(folder, "s.yaml", "  - wait-text: {text: never, timeout: 1s}\n");
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--ascii", "--", host},
          std::vector<std::string>{"--scenario", path, "--", host}}) {
        const SimRun run = run_sim(args);
        const std::string shown = run.out + run.err;
        EXPECT_EQ(shown.find_first_of("\x1b\x07"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("\xc2\x9b"), std::string::npos) << shown;
        EXPECT_TRUE(contains(shown, "\\x1b[2Jpassed\\x1b]52;c;aGk=\\x07\\x1b[8mhidden\\xc2\\x9b"))
            << shown;
        EXPECT_TRUE(contains(shown, "not run: echo \\x1b[2J")) << shown;
    }
}

// A scenario file past its size is refused before it is parsed, and a pattern that does
// not compile is quoted by its first line only.
TEST(ScenarioRun, LongInputsAreRefusedAndQuotedInPart) {
    Folder folder;
    const std::string big = folder / "big.yaml";
    write_file(big, "steps:\n  - wait: 1s\n" + std::string(tavlosim::kScenarioBytes, '#'));
    SimRun run = run_sim({"--scenario", big, "--", TAVLO_SIM_TEST_HOST, "form"});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_TRUE(contains(run.err, "more than a scenario may have")) << run.err;
    const std::string path =
        scenario(folder, "pattern.yaml", "  - expect-log: \"(" + std::string(100000, 'a') + "\"\n");
    run = run_sim({"--scenario", path, "--", TAVLO_SIM_TEST_HOST, "form"});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_TRUE(contains(run.err, "not a regular expression: (aaa")) << run.err;
    EXPECT_LT(run.err.size(), 1000u) << run.err.substr(0, 300);
}

// The dynamic linker's line for a library it did not load gets a note of what the
// sandbox shows; other lines none.
TEST(ScenarioRun, ALibraryThatDoesNotLoadIsExplainedByTheSandboxsRule) {
    EXPECT_TRUE(
        contains(tavlosim::library_note("./host: error while loading shared libraries: "
                                        "libtavlo.so.2: cannot open shared object file: No such "
                                        "file or directory"),
                 "tavlo-sim: libtavlo.so.2 was not loaded in the run's sandbox, which "
                 "shows the machine's files read-only"));
    EXPECT_EQ(tavlosim::library_note("loading shared libraries is fine"), "");
}

// Only the newest lines of the log are kept, but expect-log still sees every line so far;
// the JUnit file says how many went.
TEST(ScenarioRun, ExpectLogSeesLinesThatTheLogNoLongerKeeps) {
    Folder folder;
    const std::string chatty =
        host_script(folder, "chatty.sh",
                    "i=0\nwhile [ $i -lt 1500 ]; do echo \"line $i\"; i=$((i+1)); done\nexec " +
                        std::string(TAVLO_SIM_TEST_HOST) + " form\n");
    const std::string path = scenario(folder, "chatty.yaml",
                                      "  - wait-text: \"User Settings\"\n"
                                      "  - expect-log: '^line 0$'\n"
                                      "  - expect-log: '^line 1499$'\n"
                                      "  - expect-log: '^line 1500$'\n");
    const SimRun run =
        run_sim({"--scenario", path, "--junit", folder / "report.xml", "--", chatty});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "line 5: expect-log \"^line 1499$\"\n")) << run.out;
    EXPECT_TRUE(contains(run.out,
                         ":6: expect-log \"^line 1500$\"\n  expected: a log line that "
                         "matches \"^line 1500$\"\n  actual:   none does\n"))
        << run.out;
    const std::string xml = read_file(folder / "report.xml");
    // The kept lines after the note of how many went: the host's end is a line too.
    EXPECT_TRUE(contains(xml,
                         "<system-out>tavlo-sim: 501 earlier lines of 1501 are not kept, "
                         "only the last 1000\nline 501\n"))
        << xml.substr(xml.find("<system-out>"), 200);
    EXPECT_TRUE(contains(xml, "line 1499\n"));
}

// Every fault reaches the running host at the step's time, and clearing it puts the device
// back: the host's second probe, LED and frame each go as the faults then standing say.
TEST(ScenarioRun, FaultsAreSetAndClearedInTheRunningHost) {
    Folder folder;
    const std::string path = scenario(folder, "faults.yaml",
                                      "  - hwver: \"59.0.0.1\"\n"
                                      "  - fault: misc-fails\n"
                                      "  - fault: framebuffer-short-write\n"
                                      "  - wait-text: \"round 1\"\n"
                                      "  - expect-log: '^round 1: panel 1, LED -1, frame -1$'\n"
                                      "  - clear-fault: misc-fails\n"
                                      "  - clear-fault: framebuffer-short-write\n"
                                      "  - fault: shell-missing\n"
                                      "  - wait-text: \"round 2\"\n"
                                      "  - expect-log: '^round 2: panel 0, LED 0, frame 0$'\n"
                                      "  - expect-log: 'refresh shell could not run'\n"
                                      "  - clear-fault: shell-missing\n"
                                      "  - wait-text: \"round 3\"\n"
                                      "  - expect-log: '^round 3: panel 1, LED 0, frame 0$'\n"
                                      "  - clear-fault: hwver\n"
                                      "  - fault: version-missing\n"
                                      "  - fault: refresh-fails\n"
                                      "  - expect-exit: 0\n"
                                      "  - expect-log: '^round 4: panel 0, LED 0, frame 0$'\n"
                                      "  - expect-leds: {led: 4}\n"
                                      // What the board's own cat and shell say.
                                      "  - expect-log: \"^cat: can't open '/proc/misc/hwver': "
                                      "Not a directory$\"\n"
                                      "  - expect-log: \"^sh: can't create /proc/glcd/refresh: "
                                      "nonexistent directory$\"\n");
    SimRun run = run_sim({"--scenario", path, "--", TAVLO_SIM_TEST_HOST, "later"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "  ok     1.000 s  line 8: clear-fault misc-fails\n")) << run.out;

    // A fault needs a host that still runs.
    const std::string late = scenario(folder, "late.yaml",
                                      "  - expect-exit: 0\n"
                                      "  - fault: refresh-fails\n");
    run = run_sim({"--scenario", late, "--", TAVLO_SIM_TEST_HOST, "later"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(contains(run.out,
                         ":4: fault refresh-fails\n  expected: a running host to take the fault\n"
                         "  actual:   it exited with status 0 at 4.000 s\n"))
        << run.out;
}

// The lint of a host whose texts do not fit: printed at the end of any run, status 3 with
// --lint=error, a failed expect-no-cut-text, and the JUnit file's properties.
TEST(ScenarioRun, TextsCutOnTheGlassAreReported) {
    const std::string notes =
        "  screen \"Please check the ROM file and the cable!\" at 0.000 s, line 0: \"Please check "
        "the ROM file and the cable!\" loses 41 px past the right edge, 9 characters not whole\n"
        "  screen \"Versions\" at 0.000 s, line 1 (its value): \"2.0.0.15-beta\" loses 19 px past "
        "the right edge, 4 characters not whole\n"
        "  screen \"Versions\" at 0.000 s, line 2: \"Low\" loses 1 row below the bottom edge, 3 "
        "characters not whole\n"
        "  screen \"The upgrade has failed. Please call the service line and give t\" at 0.000 s, "
        "line 0: \"The upgrade has failed. Please call the service line and give t\" loses 130 px "
        "past the right edge, 26 characters not whole; fills the 63 characters that a line holds "
        "(a longer text was cut to them)\n";
    SimRun run = run_sim({"--lint=error", "--", TAVLO_SIM_TEST_HOST, "cut-texts"});
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "tavlo-sim: lint: 4 texts are cut on the glass\n" + notes))
        << run.out;
    EXPECT_FALSE(contains(run.out, "\"Fits\" loses")) << run.out;
    run = run_sim({"--lint", "--", TAVLO_SIM_TEST_HOST, "cut-texts"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;

    // A scenario that passes gives 3 as well when a text was cut and the lint is an error.
    Folder folder;
    const std::string passes = scenario(folder, "passes.yaml", "  - wait-text: \"Fits\"\n");
    run = run_sim({"--lint=error", "--scenario", passes, "--", TAVLO_SIM_TEST_HOST, "cut-texts"});
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    run = run_sim({"--lint", "--scenario", passes, "--", TAVLO_SIM_TEST_HOST, "cut-texts"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;

    const std::string path = scenario(folder, "cut.yaml",
                                      "  - wait-text: \"Fits\"\n"
                                      "  - expect-log: 'tavlo-sim: cut text: screen \"Versions\"'\n"
                                      "  - expect-no-cut-text\n");
    run = run_sim({"--scenario", path, "--junit", folder / "report.xml", "--", TAVLO_SIM_TEST_HOST,
                   "cut-texts"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(contains(run.out,
                         ":5: expect-no-cut-text\n  expected: no text cut on the glass\n"
                         "  actual:   4 are:\n  " +
                             notes.substr(0, notes.find('\n') + 1)))
        << run.out;
    const std::string xml = read_file(folder / "report.xml");
    EXPECT_EQ(count_of(xml, "<property name=\"cut text\" value=\"screen &quot;"), 4) << xml;

    // The example host's texts all fit: its flow passes with the lint as an error.
    run = run_sim({"--lint=error", "--scenario", TAVLO_EXAMPLE_SCENARIOS_DIR "/upgrade_flow.yaml",
                   "--", TAVLO_UPGRADE_HOST});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "tavlo-sim: lint: no text is cut on the glass\n")) << run.out;
}
