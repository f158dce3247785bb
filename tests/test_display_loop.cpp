// The lifecycle entry points and the modal loop. Most cases drive the loop with a dialog
// whose slots are the test's own, so that what the loop hands to the dialog, and when,
// is seen exactly; the library's own dialog is used where the screen matters.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "sim/devices/devsim.h"
#include "support/keys.h"
#include "support/testlog.h"
#include "tavlo.h"

namespace {

// What the loop did with the recording dialog.
struct Recorded {
    std::vector<int> keys;            // the codes handle_key received
    std::vector<uint64_t> blinks_us;  // the virtual times of the blink ticks
    int loads = 0;
    int shows = 0;
} g_recorded;

// Scripted answers of handle_key: these codes end or are refused, the rest stay.
int32_t answer(uint8_t key) {
    switch (key) {
    case TAVLO_KEY_CONFIRM:
        return TAVLO_RESULT_CONFIRMED;
    case TAVLO_KEY_OK:
        return TAVLO_RESULT_CONFIRMED;
    case TAVLO_KEY_CANCEL:
        return TAVLO_RESULT_CANCELLED;
    case 99:
        return TAVLO_RESULT_NONE;
    default:
        return TAVLO_RESULT_STAYS;
    }
}

void record_load(Dlg *, DisplayInfo *) { ++g_recorded.loads; }
void record_show(Dlg *, uint8_t) { ++g_recorded.shows; }
int32_t record_key(Dlg *, uint8_t key) {
    g_recorded.keys.push_back(key);
    return answer(key);
}
void record_blink(Dlg *) { g_recorded.blinks_us.push_back(devsim::now_us()); }

// The recording dialog sits at the very end of a readable page, followed by pages that
// cannot be read: a look at a control beyond the twelve crashes the test.
class GuardedDialog {
public:
    GuardedDialog() {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        size_ = page * (1 + kGuardPages);
        void *memory =
            mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(memory, MAP_FAILED);
        base_ = static_cast<char *>(memory);
        mprotect(base_ + page, page * kGuardPages, PROT_NONE);
        static_assert(sizeof(Dlg) % alignof(Dlg) == 0, "a dialog ends on its alignment");
        dlg_ = new (base_ + page - sizeof(Dlg)) Dlg();
        dlg_->load = record_load;
        dlg_->show = record_show;
        dlg_->handle_key = record_key;
        dlg_->blink = record_blink;
        dlg_->focus = 1;  // an edit line has the focus
        dlg_->ctrls[1].type = TAVLO_CTRL_EDIT;
    }
    ~GuardedDialog() { munmap(base_, size_); }
    Dlg *get() { return dlg_; }

private:
    static constexpr size_t kGuardPages = 16;  // past ctrls[255] on every target
    char *base_ = nullptr;
    size_t size_ = 0;
    Dlg *dlg_ = nullptr;
};

class Loop : public ::testing::Test {
protected:
    void SetUp() override {
        g_recorded = Recorded();
        gp_dlgdisplay = dialog_.get();
        keys::start_reader();
        tavlo_displayline_init(&info_);
    }
    void TearDown() override { gp_dlgdisplay = nullptr; }

    int32_t run() { return tavlo_open_display_info(&info_, 1); }
    std::vector<std::string> key_lines() {
        std::vector<std::string> found;
        for (const testlog::Line &line : testlog::lines())
            if (line.text.rfind("KEY = ", 0) == 0) found.push_back(line.text);
        return found;
    }

    GuardedDialog dialog_;
    DisplayInfo info_;
};

// Codes above 255 are no keypad keys: a mouse that took the keypad's place gives 272 to
// 274 for its buttons, and 273's low 8 bits are OK. They are logged, never handed on.
TEST_F(Loop, CodesAboveTheKeypadsAreLoggedAndNotHandedToTheDialog) {
    keys::Script script;
    script.press_on_pass(2, 352);
    script.press_on_pass(3, 256 + TAVLO_KEY_OK);  // 273: a mouse's right button
    script.press_on_pass(4, 255);
    script.press_on_pass(5, TAVLO_KEY_CONFIRM);
    EXPECT_EQ(run(), TAVLO_RESULT_CONFIRMED);
    EXPECT_EQ(g_recorded.keys, (std::vector<int>{255, TAVLO_KEY_CONFIRM}));
    EXPECT_EQ(key_lines(), (std::vector<std::string>{"KEY = 352 is no keypad key, ignored.",
                                                     "KEY = 273 is no keypad key, ignored.",
                                                     "KEY = 255", "KEY = 35"}));
}

// However many lines a dialog says it has, the end of a form looks at the twelve only
// (the recording dialog crashes a look beyond them).
TEST_F(Loop, AFormEndsWithinTheTwelveControlsWhateverTheCount) {
    for (uint8_t count : {uint8_t(TAVLO_DLG_LINES), uint8_t(255)}) {
        dialog_.get()->count = count;
        dialog_.get()->ctrls[TAVLO_DLG_LINES - 1].type = TAVLO_CTRL_PASSWORD;
        strcpy(dialog_.get()->ctrls[TAVLO_DLG_LINES - 1].value, "pin");
        keys::Script script;
        script.press_on_pass(1, TAVLO_KEY_CONFIRM);
        EXPECT_EQ(run(), TAVLO_RESULT_CONFIRMED) << int(count);
        EXPECT_STREQ(dialog_.get()->ctrls[TAVLO_DLG_LINES - 1].value, "") << int(count);
    }
}

TEST_F(Loop, OnlyConfirmAndCancelEndTheLoop) {
    struct Case {
        uint16_t last_key;
        int32_t result;
    } cases[] = {{TAVLO_KEY_CONFIRM, TAVLO_RESULT_CONFIRMED},
                 {TAVLO_KEY_OK, TAVLO_RESULT_CONFIRMED},
                 {TAVLO_KEY_CANCEL, TAVLO_RESULT_CANCELLED}};
    for (const Case &c : cases) {
        g_recorded.keys.clear();
        keys::Script script;
        // Refused (-1) and handled (0) keys go on.
        script.type_from_pass(1, {99, TAVLO_KEY_1, c.last_key});
        EXPECT_EQ(run(), c.result) << "last key " << c.last_key;
        EXPECT_EQ(g_recorded.keys, (std::vector<int>{99, TAVLO_KEY_1, c.last_key}));
    }
}

TEST_F(Loop, SleepsFiftyMillisecondsBeforeEveryPoll) {
    keys::Script script;
    script.press_on_pass(7, TAVLO_KEY_CONFIRM);
    const size_t before = devsim::main_sleeps_us().size();
    run();
    const std::vector<uint64_t> sleeps = devsim::main_sleeps_us();
    EXPECT_EQ(std::vector<uint64_t>(sleeps.begin() + before, sleeps.end()),
              std::vector<uint64_t>(7, 50000));
    EXPECT_EQ(devsim::now_us(), script.pass_time(7));
    EXPECT_EQ(g_recorded.loads, 1);
    EXPECT_EQ(g_recorded.shows, 1);
}

TEST_F(Loop, BlinksEveryTenthPassWhateverTheKeys) {
    keys::Script script;
    script.type_from_pass(3, {keys::digit(2), keys::digit(2), keys::digit(3)},
                          7);  // passes 3, 10, 17
    script.press_on_pass(31, TAVLO_KEY_CONFIRM);
    run();
    EXPECT_EQ(
        g_recorded.blinks_us,
        (std::vector<uint64_t>{script.pass_time(10), script.pass_time(20), script.pass_time(30)}));
}

// The pass that ends a form is not counted; the count goes on in the next form.
TEST_F(Loop, TheBlinkBeatCarriesOverToTheNextForm) {
    keys::Script first;
    first.press_on_pass(18, TAVLO_KEY_CONFIRM);  // passes 11 to 17 counted after the tick
    run();
    EXPECT_EQ(g_recorded.blinks_us, std::vector<uint64_t>{first.pass_time(10)});

    g_recorded.blinks_us.clear();
    keys::Script second;
    second.press_on_pass(14, TAVLO_KEY_CANCEL);
    run();
    EXPECT_EQ(g_recorded.blinks_us,
              (std::vector<uint64_t>{second.pass_time(3), second.pass_time(13)}));
}

TEST_F(Loop, KeysInAPasswordLineAreNotLogged) {
    struct Case {
        uint8_t focus;
        uint8_t type;  // of the focused control
        bool logged;
    } cases[] = {
        {1, 2, false},   // password line
        {1, 1, true},    // edit line
        {1, 0, true},    // label
        {11, 2, false},  // the last control
    };
    for (const Case &c : cases) {
        testlog::clear();
        Dlg *dlg = gp_dlgdisplay;
        dlg->focus = c.focus;
        for (Ctrl &ctrl : dlg->ctrls) ctrl.type = 0;
        dlg->ctrls[c.focus].type = c.type;
        keys::Script script;
        script.type_from_pass(1, {keys::digit(5), TAVLO_KEY_CONFIRM});
        run();
        EXPECT_EQ(key_lines().size(), c.logged ? 2u : 0u)
            << "focus " << int(c.focus) << " type " << int(c.type);
    }
}

// No key can reach a dialog without a focused line, so the call does not wait for one.
TEST_F(Loop, WithoutAFocusedLineTheScreenIsShownAndTheCallReturnsAtOnce) {
    for (uint8_t focus : {12, 200, 255}) {
        g_recorded = Recorded();
        gp_dlgdisplay->focus = focus;
        const size_t sleeps = devsim::main_sleeps_us().size();
        keys::Script script;
        script.press_on_pass(1, TAVLO_KEY_CONFIRM);
        EXPECT_EQ(run(), 0) << "focus " << int(focus);
        EXPECT_EQ(g_recorded.shows, 1);
        EXPECT_EQ(devsim::main_sleeps_us().size(), sleeps) << "no pass of the loop";
        EXPECT_TRUE(g_recorded.keys.empty());
        usleep(100000);  // the confirm goes unused
        key_get_keypressed();
    }
}

// The key the keypad reports with scan code 1 ends a form as any other.
TEST_F(Loop, TheConfirmKeyWhoseScanCodeIsOneConfirms) {
    ASSERT_EQ(devsim::scan_code(TAVLO_KEY_CONFIRM), 1);
    keys::Script script;
    script.press_on_pass(2, TAVLO_KEY_CONFIRM);
    EXPECT_EQ(run(), TAVLO_RESULT_CONFIRMED);
    EXPECT_EQ(g_recorded.keys, std::vector<int>{TAVLO_KEY_CONFIRM});
}

TEST_F(Loop, AKeyPressedBetweenFormsGoesToTheNextOneAndOnlyTheLast) {
    devsim::press_at(devsim::now_us() + 100000, keys::digit(4));
    devsim::press_at(devsim::now_us() + 200000, keys::digit(5));
    usleep(300000);  // the host does something else meanwhile
    keys::Script script;
    script.press_on_pass(2, TAVLO_KEY_CONFIRM);
    run();
    EXPECT_EQ(g_recorded.keys, (std::vector<int>{keys::digit(5), TAVLO_KEY_CONFIRM}));
}

TEST_F(Loop, AHeldKeyIsHandedOverOnce) {
    keys::Script script;
    const uint64_t down = script.pass_time(2) - 10000;
    devsim::key_at(down, keys::digit(7), 1);
    for (int repeat = 1; repeat <= 8; ++repeat)
        devsim::key_at(down + repeat * 33000, keys::digit(7), 2);
    devsim::key_at(down + 300000, keys::digit(7), 0);
    script.press_on_pass(12, TAVLO_KEY_CONFIRM);
    run();
    EXPECT_EQ(g_recorded.keys, (std::vector<int>{keys::digit(7), TAVLO_KEY_CONFIRM}));
}

TEST_F(Loop, WithoutWaitingTheScreenIsShownAndNoKeyIsTaken) {
    const size_t sleeps = devsim::main_sleeps_us().size();
    devsim::press_at(devsim::now_us() + 1000, keys::digit(5));
    EXPECT_EQ(tavlo_open_display_info(&info_, 0), 0);
    EXPECT_EQ(g_recorded.loads, 1);
    EXPECT_EQ(g_recorded.shows, 1);
    EXPECT_EQ(devsim::main_sleeps_us().size(), sleeps);
    EXPECT_TRUE(g_recorded.keys.empty());
}

TEST(LoopStart, NoWaitingCallStartsTheReader) {
    GuardedDialog dialog;
    gp_dlgdisplay = dialog.get();
    DisplayInfo info;
    tavlo_displayline_init(&info);
    EXPECT_EQ(tavlo_open_display_info(&info, 0), 0);
    EXPECT_EQ(devsim::reader_threads_started(), 0);
    gp_dlgdisplay = nullptr;
}

TEST(LoopStart, TheFirstPollOfTheProcessTakesHalfASecondMore) {
    GuardedDialog dialog;
    gp_dlgdisplay = dialog.get();
    DisplayInfo info;
    tavlo_displayline_init(&info);
    devsim::press_at(560000, TAVLO_KEY_CONFIRM);  // after the first pass (50 + 500 ms)
    EXPECT_EQ(tavlo_open_display_info(&info, 1), TAVLO_RESULT_CONFIRMED);
    EXPECT_EQ(devsim::main_sleeps_us(), (std::vector<uint64_t>{50000, 500000, 50000}));
    gp_dlgdisplay = nullptr;
}

TEST(LoopStart, AWaitingCallWithoutADialogReturnsAtOnce) {
    ASSERT_EQ(gp_dlgdisplay, nullptr);
    DisplayInfo info;
    tavlo_displayline_init(&info);
    info.focus = 1;
    EXPECT_EQ(tavlo_open_display_info(&info, 1), 0);
    EXPECT_TRUE(devsim::main_sleeps_us().empty());
    EXPECT_EQ(devsim::reader_threads_started(), 0);
}

// A keypad that cannot be opened, or a reader that cannot be started: no key can come,
// so a waiting call gives 0 after its first poll, and so does every later one.
struct DeadReader {
    const char *name;
    devsim::Fault fault;
    const char *critical;  // the line logged at critical level, once
    std::vector<uint64_t> first_sleeps;
};

void PrintTo(const DeadReader &dead, std::ostream *out) { *out << dead.name; }

class DeadKeypadLoop : public ::testing::TestWithParam<DeadReader> {};

TEST_P(DeadKeypadLoop, AWaitingCallReturnsAfterItsFirstPoll) {
    const DeadReader &dead = GetParam();
    devsim::set_fault(dead.fault);
    testing::internal::CaptureStderr();
    tavlo_init();
    DisplayInfo info;
    tavlo_displayline_init(&info);
    info.focus = 1;
    info.lines[1].width = 132;
    info.lines[1].height = 12;
    info.lines[1].type = TAVLO_CTRL_EDIT;
    EXPECT_EQ(tavlo_open_display_info(&info, 1), 0);
    EXPECT_EQ(devsim::main_sleeps_us(), dead.first_sleeps);
    EXPECT_EQ(tavlo_open_display_info(&info, 1), 0);
    EXPECT_EQ(devsim::main_sleeps_us().size(), dead.first_sleeps.size() + 1) << "one pass";
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(testlog::count(testlog::Level::Crit, dead.critical), 1);
    EXPECT_EQ(devsim::refresh_count(), 2) << "each form was shown";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DeadKeypadLoop,
    ::testing::Values(DeadReader{"NoDevice",
                                 devsim::Fault::KeypadOpen,
                                 "can't open /dev/input/event0.\n",
                                 {50000, 500000}},
                      DeadReader{
                          "NoThread",
                          devsim::Fault::ReaderStart,
                          "can't start the keypad reader: Resource temporarily unavailable.\n",
                          {50000}}),
    [](const ::testing::TestParamInfo<DeadReader> &info) { return std::string(info.param.name); });

// A host's timer whose handler (without SA_RESTART) cuts every sleep short, the first
// poll's included: the pauses are made up, so the blink keeps its beat and the multi-tap
// window its length, with a period that divides the pass and with one that does not.
volatile sig_atomic_t g_alarms = 0;

class HostTimer : public ::testing::TestWithParam<uint64_t> {};

TEST_P(HostTimer, TheBlinkAndTheMultiTapWindowKeepTheirLength) {
    struct sigaction action = {};
    action.sa_handler = [](int) { g_alarms = g_alarms + 1; };
    sigaction(SIGALRM, &action, nullptr);
    tavlo_init();
    const uint64_t start = devsim::now_us();
    devsim::signal_every(GetParam(), SIGALRM);
    // Ticks at 1 s (50 ms and the first poll's 500 ms, then nine passes), 1.5 s, 2 s.
    devsim::press_at(start + 1075000, keys::digit(2));  // "a", taken at 1.1 s
    devsim::press_at(start + 1925000, keys::digit(2));  // one tick since: "b", at 1.95 s
    devsim::press_at(start + 2225000, TAVLO_KEY_CONFIRM);
    UserSetting setting = {};
    tavlo_open_user_setting(&setting);
    EXPECT_GT(g_alarms, 20);
    EXPECT_STREQ(setting.user, "b");
    std::vector<uint64_t> shown_ms;
    for (const devsim::Refresh &refresh : devsim::refreshes())
        shown_ms.push_back((refresh.at_us - start) / 1000);
    // Opened, tick, "a", tick, "b", tick, and the password line masked at the end.
    EXPECT_EQ(shown_ms, (std::vector<uint64_t>{0, 1000, 1100, 1500, 1950, 2000, 2250}));
}

INSTANTIATE_TEST_SUITE_P(Periods, HostTimer, ::testing::Values(100000, 30000),
                         [](const ::testing::TestParamInfo<uint64_t> &info) {
                             return std::to_string(info.param / 1000) + "ms";
                         });

TEST(LoopStart, TheKeyPollPassesThrough) {
    keys::start_reader();
    devsim::press_at(devsim::now_us() + 10000, 352);
    usleep(50000);
    EXPECT_EQ(tavlo_get_keypressed(), 352);
    EXPECT_EQ(tavlo_get_keypressed(), 0);
}

// The dialog lives for the process: tear-down keeps it, and a second start makes a new
// one without releasing the old, which a host may still hold.
TEST(Lifecycle, TheDialogOutlivesTearDownAndASecondStartKeepsTheOld) {
    ASSERT_EQ(gp_dlgdisplay, nullptr);
    tavlo_init();
    Dlg *first = gp_dlgdisplay;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->handle_key(first, TAVLO_KEY_1), 0) << "a working dialog";
    EXPECT_EQ(devsim::reader_threads_started(), 0) << "the first poll starts the reader";

    tavlo_deinit();
    EXPECT_EQ(gp_dlgdisplay, first);
    tavlo_init();
    ASSERT_NE(gp_dlgdisplay, nullptr);
    EXPECT_NE(gp_dlgdisplay, first);
    EXPECT_EQ(first->width, TAVLO_LCD_WIDTH) << "the old dialog is still there";
    free(first);  // the one the library keeps on purpose

    tavlo_display_updating_line("Again");
    EXPECT_STREQ(gp_dlgdisplay->ctrls[0].label, "Again");
    EXPECT_GT(devsim::glass().ink_count(), 0) << "the graphics started again";
}

// A host's own template may put its password line first: it is masked on the glass and
// wiped from the dialog when the form ends, as the stock form's is.
TEST(HostTemplate, APasswordOnTheFirstLineIsMaskedAndWipedWhenTheFormEnds) {
    tavlo_init();
    keys::start_reader();
    DisplayInfo info;
    tavlo_displayline_init(&info);
    DisplayLine &line = info.lines[0];
    line.y = 20;
    line.width = 132;
    line.height = 12;
    line.value_width = 90;
    line.type = TAVLO_CTRL_PASSWORD;
    strcpy(line.label, "PIN:");
    info.focus = 0;
    keys::Script script;
    script.type_from_pass(1, {keys::digit(2), TAVLO_KEY_CONFIRM});  // "a" still in clear
    EXPECT_EQ(tavlo_open_display_info(&info, 1), TAVLO_RESULT_CONFIRMED);
    EXPECT_STREQ(info.lines[0].value, "a");
    const Ctrl &shown_line = gp_dlgdisplay->ctrls[0];
    EXPECT_STREQ(shown_line.value, "");
    EXPECT_EQ(shown_line.last_key, 0);

    const devsim::Glass shown = devsim::glass();
    Ctrl masked = shown_line;
    strcpy(masked.value, "a");
    masked.cursor_index = 1;
    ctrl_show(&masked, 1);
    lcd_refresh();
    EXPECT_EQ(devsim::glass().text(), shown.text()) << "the line as a masked \"a\"";
}

TEST(Template, InitialStateIsNoFocusClearedAndTwelveEmptyLines) {
    DisplayInfo info;
    memset(&info, 0xA5, sizeof info);
    tavlo_displayline_init(&info);

    DisplayInfo expected;
    memset(&expected, 0, sizeof expected);
    for (DisplayLine &line : expected.lines) line.font_size = 12;
    expected.focus = 255;
    EXPECT_EQ(memcmp(&info, &expected, sizeof info), 0);

    tavlo_displayline_init(nullptr);  // ignored
}

}  // namespace
