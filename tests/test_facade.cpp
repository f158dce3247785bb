// CTavlo: the screens of the upgrade program with their fixed texts. What a method put
// into each line is read back from the library's dialog, which holds the texts of the
// screen last shown.
#include <gtest/gtest.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "sim/devices/devsim.h"
#include "sim/devices/hooks.h"
#include "support/eventually.h"
#include "support/keys.h"
#include "support/leftovers.h"
#include "support/testlog.h"
#include "tavlo.h"

#if defined(__SANITIZE_THREAD__)
// A test forks while a form waits on another thread.
extern "C" const char *__tsan_default_options() { return "die_after_fork=0"; }
#endif

namespace {

// The nine strings of a status screen: title, four text lines, four soft keys.
using Slots = std::vector<std::string>;

// Reads the texts back from the dialog's controls: 0 to 4 are the title and the text lines, 8 to
// 11 the soft keys. Controls 5 to 7 are skipped, so a text landing there would go unnoticed. The
// width check runs on each call, so a test that only wants the strings also verifies the soft key
// layout.
Slots shown_slots() {
    Slots slots;
    for (int line = 0; line <= 4; ++line) slots.push_back(gp_dlgdisplay->ctrls[line].label);
    for (int key = 0; key < 4; ++key) {
        const Ctrl &ctrl = gp_dlgdisplay->ctrls[8 + key];
        // A soft key without a caption is not laid out at all.
        EXPECT_EQ(ctrl.width, ctrl.label[0] != '\0' ? 32 : 0) << "soft key " << key;
        slots.push_back(ctrl.label);
    }
    return slots;
}

// Keeps the debug lines that begin with "Do ", in logging order. rfind with position 0 can match
// only at the start, so a line with "Do " further in is left out.
std::vector<std::string> debug_lines() {
    std::vector<std::string> found;
    for (const testlog::Line &line : testlog::lines())
        if (line.level == testlog::Level::Debug && line.text.rfind("Do ", 0) == 0)
            found.push_back(line.text);
    return found;
}

// Brings the library up for each test and then empties the log, so that lines written by Init
// cannot upset the tests that compare the whole log or count entries.
class Facade : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(tavlo_.Init(), 0);
        testlog::clear();
    }
    CTavlo tavlo_;
};

TEST_F(Facade, StatusScreensCarryTheirTexts) {
    // A writable array decays to char *, whereas the literals in the other rows pass as const char
    // *. Both kinds of argument must give the same screen.
    char buffer[] = "Bad image";
    // 62 characters and the colon make 63, which fills the line, so the digit of code 5 is what
    // gets cut off.
    const std::string x62(62, 'x');
    struct Case {
        const char *what;
        std::function<void(CTavlo &)> show;
        Slots slots;
        const char *logged;  // the "Do %s" name, or null
    } cases[] = {
        {"autoprovision failure",
         [](CTavlo &t) { t.ShowUpgradingAutop2FailedInfoWithID(7, 12); },
         {"Upgrade Status", "Upgrade failed:7", "Autoprovision failed,",
          "Please check errors on web", "12", "", "", "", "Reboot"},
         "ShowUpgradingAutop2FailedInfoWithID"},
        {"expansion upgraded",
         [](CTavlo &t) { t.ShowUpgradedExtInfo(3); },
         {"Upgrading Expansion Status", "", "Please connect Expansion..", "Upgraded count:3", "",
          "Start", "", "", "Reboot"},
         "ShowUpgradedExtInfo"},
        {"expansion upgrading",
         [](CTavlo &t) { t.ShowUpgradingExtInfo(3); },
         {"Upgrading Expansion Status", "", "Please connect Expansion..", "Upgraded count:3",
          "Upgrading, Please wait...", "", "", "", ""},
         "ShowUpgradingExtInfo"},
        {"expansion failed",
         [](CTavlo &t) { t.ShowUpgradingExtFailed(); },
         {"Upgrading Expansion Status", "Upgrade Expansion failed,", "Please check the ROM file!",
          "", "", "", "", "", "Reboot"},
         "ShowUpgradingExtFailed"},
        {"failed, code 5",
         [](CTavlo &t) { t.ShowUpgradingFailedInfo("Bad image", 5); },
         {"Upgrade Status", "Bad image:5", "", "", "", "", "", "", "Reboot"},
         "ShowUpgradingFailedInfo"},
        {"failed, code 0",
         [](CTavlo &t) { t.ShowUpgradingFailedInfo("Bad image", 0); },
         {"Upgrade Status", "Bad image", "", "", "", "", "", "", "Reboot"},
         "ShowUpgradingFailedInfo"},
        {"failed, code -2",
         [&](CTavlo &t) { t.ShowUpgradingFailedInfo(buffer, -2); },
         {"Upgrade Status", "Bad image:-2", "", "", "", "", "", "", "Reboot"},
         "ShowUpgradingFailedInfo"},
        {"failed with id",
         [](CTavlo &t) { t.ShowUpgradingFailedInfoWithID("Bad image", 5); },
         {"Upgrade Status", "Bad image:5", "", "", "", "", "", "", "Reboot"},
         "ShowUpgradingFailedInfo"},
        {"failed with id, text buffer",
         [&](CTavlo &t) { t.ShowUpgradingFailedInfoWithID(buffer, 0); },
         {"Upgrade Status", "Bad image", "", "", "", "", "", "", "Reboot"},
         "ShowUpgradingFailedInfo"},
        {"failed, null text",
         [](CTavlo &t) { t.ShowUpgradingFailedInfo(static_cast<char *>(nullptr), 5); },
         {"Upgrade Status", ":5", "", "", "", "", "", "", "Reboot"},
         "ShowUpgradingFailedInfo"},
        {"failed, null text, code 0",
         [](CTavlo &t) { t.ShowUpgradingFailedInfo(static_cast<char *>(nullptr), 0); },
         {"Upgrade Status", "", "", "", "", "", "", "", "Reboot"},
         "ShowUpgradingFailedInfo"},
        {"failed, long text cut at 63",
         [&](CTavlo &t) { t.ShowUpgradingFailedInfo(x62.c_str(), 5); },
         {"Upgrade Status", x62 + ":", "", "", "", "", "", "", "Reboot"},
         "ShowUpgradingFailedInfo"},
        {"info, seven texts",
         [](CTavlo &t) {
             // Five of the seven texts have a place, the title and four lines. "5" and "6" must be
             // dropped and not run on into the soft keys.
             const char *texts[] = {"T", "1", "2", "3", "4", "5", "6"};
             t.ShowInfo(texts, 7);
         },
         {"T", "1", "2", "3", "4", "", "", "", ""},
         nullptr},
        {"info, a title alone",
         [](CTavlo &t) {
             // The count decides, not the size of the array: with 1, the second text must stay off
             // the screen.
             const char *texts[] = {"T", "1"};
             t.ShowInfo(texts, 1);
         },
         {"T", "", "", "", "", "", "", "", ""},
         nullptr},
        {"info, null entries",
         [](CTavlo &t) {
             const char *texts[] = {nullptr, "1", nullptr};
             t.ShowInfo(texts, 3);
         },
         {"", "1", "", "", "", "", "", "", ""},
         nullptr},
    };
    for (const Case &c : cases) {
        testlog::clear();
        // Exactly one refresh per call is expected. More would mean that a half-built screen
        // reached the panel, none that the texts were set but not shown.
        const int refreshes = devsim::refresh_count();
        c.show(tavlo_);
        EXPECT_EQ(devsim::refresh_count(), refreshes + 1) << c.what;
        EXPECT_EQ(shown_slots(), c.slots) << c.what;
        // Cases with a null name must log no "Do " line at all. Both ShowUpgradingFailedInfoWithID
        // rows expect the name without the suffix, which is what the log shows for that method.
        EXPECT_EQ(debug_lines(), c.logged ? std::vector<std::string>{std::string("Do ") + c.logged}
                                          : std::vector<std::string>{})
            << c.what;
    }
}

// Covers a null array with a valid count, and a valid array with counts 0 and -1. Each refusal
// logs one error, hence three.
TEST_F(Facade, ShowInfoRefusesNoTexts) {
    const char *texts[] = {"T"};
    struct Case {
        const char **texts;
        int count;
    } cases[] = {{nullptr, 1}, {texts, 0}, {texts, -1}};
    const int refreshes = devsim::refresh_count();
    for (const Case &c : cases) tavlo_.ShowInfo(c.texts, c.count);
    EXPECT_EQ(testlog::count(testlog::Level::Err, "ShowInfo: invalid params."), 3);
    EXPECT_EQ(devsim::refresh_count(), refreshes) << "nothing shown";
}

TEST_F(Facade, TheNoticeLineTakesLiteralsAndBuffers) {
    char buffer[] = "Writing flash";
    tavlo_.DispNoticeInfo(buffer);
    EXPECT_STREQ(gp_dlgdisplay->ctrls[0].label, "Writing flash");
    tavlo_.DispNoticeInfo("Done");
    EXPECT_STREQ(gp_dlgdisplay->ctrls[0].label, "Done");
    // Counted after the two notices, so that the null text is measured alone: it must leave the
    // panel as it is.
    const int refreshes = devsim::refresh_count();
    tavlo_.DispNoticeInfo(static_cast<const char *>(nullptr));
    EXPECT_EQ(devsim::refresh_count(), refreshes);
}

// ---- the user form ------------------------------------------------------------------

class UserSettingForm : public Facade {
protected:
    // The reader is started before any script is timed, because the first poll of a process sleeps
    // 500 ms longer and would shift the passes. The '#' filling tells apart bytes left alone ('#')
    // from bytes cleared (NUL).
    void SetUp() override {
        Facade::SetUp();
        keys::start_reader();
        memset(user_, '#', sizeof user_);
        memset(password_, '#', sizeof password_);
    }
    // Types "12345678" as the user and "90" as the password (in the digit mode), then
    // ends with the given key.
    void script_form(uint16_t last_key) {
        keys::Script script;
        int pass = script.type_from_pass(1, {TAVLO_KEY_INPUT_MODE});  // "abc" to "123"
        // Code 10 is the zero key, so 9 and 10 give "90". The input mode is pressed once, and the
        // password line is still in digit mode after the move down.
        pass = script.type_from_pass(pass, {1, 2, 3, 4, 5, 6, 7, 8, TAVLO_KEY_DOWN, 9, 10});
        script.press_on_pass(pass, last_key);
    }
    // Takes the length explicitly because the buffers may lack a terminator or hold several NULs,
    // and both have to show in a comparison.
    std::string bytes(const char *buffer, size_t length) { return std::string(buffer, length); }

    char user_[16];
    char password_[16];
};

// The two lengths show both ends of the copy: 4 cuts "12345678" to "1234" and leaves the fifth
// byte alone, while 16 pads "90" with fourteen NULs.
TEST_F(UserSettingForm, TheTypedTextsReachTheBuffersWithinTheirLengths) {
    script_form(TAVLO_KEY_CONFIRM);
    EXPECT_EQ(tavlo_.OpenUserSetting(user_, 4, password_, 16), TAVLO_RESULT_CONFIRMED);
    EXPECT_EQ(bytes(user_, 5), "1234#") << "cut at the length, without a NUL";
    EXPECT_EQ(bytes(password_, 16), std::string("90") + std::string(14, '\0'));
    // The form the user saw.
    EXPECT_STREQ(gp_dlgdisplay->ctrls[0].label, "User Settings");
    EXPECT_STREQ(gp_dlgdisplay->ctrls[1].label, "User:");
    EXPECT_STREQ(gp_dlgdisplay->ctrls[2].label, "Passwd:");
}

// Cancelling drops what was typed and zeroes each buffer up to its length: eight NULs for the user
// with the ninth byte untouched, and nothing for the password.
TEST_F(UserSettingForm, CancelledClearsTheBuffersWithinTheirLengths) {
    script_form(TAVLO_KEY_CANCEL);
    EXPECT_EQ(tavlo_.OpenUserSetting(user_, 8, password_, 0), TAVLO_RESULT_CANCELLED);
    EXPECT_EQ(bytes(user_, 9), std::string(8, '\0') + "#");
    EXPECT_EQ(bytes(password_, 1), "#") << "a length of 0 writes nothing";
}

// Each case spoils one of the four parameters and keeps the others valid, so every check is
// exercised alone. Unlike a cancelled form, a refused call must not even clear the buffers.
TEST_F(UserSettingForm, RefusesMissingBuffersAndNegativeLengths) {
    struct Case {
        bool user;
        int user_length;
        bool password;
        int password_length;
    } cases[] = {
        {false, 8, true, 8}, {true, 8, false, 8}, {true, -1, true, 8}, {true, 8, true, -1}};
    const int refreshes = devsim::refresh_count();
    for (const Case &c : cases)
        EXPECT_EQ(tavlo_.OpenUserSetting(c.user ? user_ : nullptr, c.user_length,
                                         c.password ? password_ : nullptr, c.password_length),
                  -1);
    EXPECT_EQ(testlog::count(testlog::Level::Err, "OpenUserSetting:invalid params."), 4);
    EXPECT_EQ(devsim::refresh_count(), refreshes) << "no screen";
    // The one reader is the one SetUp started.
    EXPECT_EQ(devsim::reader_threads_started(), 1) << "no key polled";
    EXPECT_EQ(bytes(user_, sizeof user_), std::string(sizeof user_, '#'));
    EXPECT_EQ(bytes(password_, sizeof password_), std::string(sizeof password_, '#'));
}

TEST_F(UserSettingForm, LeavesThePasswordInTheCallersBufferAlone) {
    keys::Script script;
    int pass = keys::type_secret(script, script.type_from_pass(1, {TAVLO_KEY_DOWN}));
    script.press_on_pass(pass, TAVLO_KEY_CONFIRM);
    // Wiped before the call, so that a copy of "secret" found afterwards can only come from the
    // form. The search has to follow the call closely, since later calls reuse the same stack.
    leftovers::clear_stack_below();
    EXPECT_EQ(tavlo_.OpenUserSetting(user_, 16, password_, 16), TAVLO_RESULT_CONFIRMED);
    EXPECT_FALSE(leftovers::stack_below_holds("secret")) << "on the stack the form used";
    EXPECT_FALSE(leftovers::holds(gp_dlgdisplay, sizeof *gp_dlgdisplay, "secret"))
        << "in the dialog";
    // Shows that the password really was typed; without it the two searches above could pass
    // because there was nothing to find.
    EXPECT_STREQ(password_, "secret");
}

// A host that takes anything but 2 for a confirmation must never see success from a form
// that could not be shown or answered.
struct Unanswered {
    const char *name;
    // Puts the library into the failing state. It runs before the log is cleared, so errors from
    // this step are not counted as the form's.
    void (*arrange)();
    const char *error;
};

// GoogleTest finds this by its name and argument types and prints the case by name instead of
// dumping the bytes of the struct.
void PrintTo(const Unanswered &form, std::ostream *out) { *out << form.name; }

class UnansweredForm : public ::testing::TestWithParam<Unanswered> {};

TEST_P(UnansweredForm, GivesMinusOneAndSaysWhy) {
    GetParam().arrange();
    testlog::clear();
    char user[8], password[8];
    memset(user, '#', sizeof user);
    memset(password, '#', sizeof password);
    testing::internal::CaptureStderr();
    // A new object, not the one that arrange used: the dialog and the keypad state belong to the
    // library, not to an instance.
    EXPECT_EQ(CTavlo().OpenUserSetting(user, sizeof user, password, sizeof password), -1);
    testing::internal::GetCapturedStderr();
    // Only the error level is collected. A dead keypad also logs a critical line, which would
    // otherwise break the comparison with a single message.
    std::vector<std::string> errors;
    for (const testlog::Line &line : testlog::lines())
        if (line.level == testlog::Level::Err) errors.push_back(line.text);
    EXPECT_EQ(errors, std::vector<std::string>{GetParam().error});
    EXPECT_EQ(std::string(user, sizeof user), std::string(sizeof user, '\0'));
    EXPECT_EQ(std::string(password, sizeof password), std::string(sizeof password, '\0'));
}

const char kNoKeypad[] = "OpenUserSetting:the keypad is not working, the form cannot be answered.";

// The WithoutInit row needs a process in which Init has not run, because the dialog stays in place
// even after a tear-down.
INSTANTIATE_TEST_SUITE_P(
    Faults, UnansweredForm,
    ::testing::Values(Unanswered{"WithoutInit", [] {},
                                 "OpenUserSetting:no dialog, Init was not called or failed."},
                      Unanswered{"NoKeypad",
                                 [] {
                                     devsim::set_fault(devsim::Fault::KeypadOpen);
                                     CTavlo().Init();
                                 },
                                 kNoKeypad},
                      Unanswered{"NoReaderThread",
                                 [] {
                                     // Init does not start the reader, the first poll does. The
                                     // fault therefore strikes while the form is already waiting,
                                     // and the form has to report it.
                                     devsim::set_fault(devsim::Fault::ReaderStart);
                                     CTavlo().Init();
                                 },
                                 kNoKeypad}),
    [](const ::testing::TestParamInfo<Unanswered> &info) { return std::string(info.param.name); });

// ---- Deinit while a form waits --------------------------------------------------------

// The form's clock stops at g_hold_us, with a character pending in the password line,
// until the test lets it go. From then on each step takes a millisecond of real time, so
// that a form that Deinit does not end meets the ceiling only well after Deinit was
// called.
uint64_t g_hold_us = 0;
// g_held goes from the form's thread to the test, g_released the other way. Both are atomic
// because the threads share no lock here.
std::atomic<bool> g_held{false};
std::atomic<bool> g_released{false};

// Answers how far the clock may move. With the hold at 150000, a step from 100000 to 200000 is cut
// to 150000, so the clock cannot jump over the hold. The next call starts at the hold, reports it
// and blocks until released; later calls pass after the millisecond's sleep.
uint64_t hold_clock(uint64_t now_us, uint64_t wanted_us) {
    if (now_us < g_hold_us) return std::min(wanted_us, g_hold_us);
    g_held = true;
    EXPECT_TRUE(eventually([] { return g_released.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return wanted_us;
}

// The password line of the user form on the glass: drawn as a fully masked "a" is.
void expect_password_line_masked(const char *why) {
    SCOPED_TRACE(why);
    const Ctrl &line = gp_dlgdisplay->ctrls[2];
    EXPECT_STREQ(line.value, "");
    EXPECT_EQ(line.last_key, 0);
    EXPECT_EQ(line.cursor_index, 0);
    const devsim::Glass shown = devsim::glass();
    ASSERT_EQ(lcd_init(), 0);
    Ctrl masked = line;
    strcpy(masked.value, "a");
    masked.cursor_index = 1;
    ctrl_show(&masked, 1);
    lcd_refresh();
    for (int y = line.y; y < line.y + line.height; ++y)
        for (int x = line.x; x < line.x + line.width; ++x)
            ASSERT_EQ(shown.at(x, y), devsim::glass().at(x, y)) << x << ", " << y;
}

std::vector<std::string> logged_errors() {
    std::vector<std::string> errors;
    for (const testlog::Line &logged : testlog::lines())
        if (logged.level == testlog::Level::Err) errors.push_back(logged.text);
    return errors;
}

// The user form on a thread of its own, held at the given pass with "a" pending in the
// password line (typed on passes 1 and 2); once let go, cancelled on the next pass, or
// left to whoever ends it.
enum class Then { Cancel, Wait };

class HeldForm {
public:
    HeldForm(int hold_pass, Then then) {
        tavlo_.Init();
        keys::start_reader();
        keys::Script script;
        script.type_from_pass(1, {TAVLO_KEY_DOWN, keys::digit(2)});
        if (then == Then::Cancel) script.press_on_pass(hold_pass + 1, TAVLO_KEY_CANCEL);
        g_hold_us = script.pass_time(hold_pass);
        devsim::set_clock_ceiling_us(g_hold_us + 60u * 1000 * 1000);
        devsim::set_clock_gate(hold_clock);
        testlog::clear();
        thread_ = std::thread([this] {
            result_ = tavlo_.OpenUserSetting(user_, sizeof user_, password_, sizeof password_);
        });
        EXPECT_TRUE(eventually([] { return g_held.load(); }));
    }
    ~HeldForm() {
        g_released = true;
        if (thread_.joinable()) thread_.join();
    }
    int result() {
        g_released = true;
        thread_.join();
        return result_;
    }
    std::thread &thread() { return thread_; }

private:
    CTavlo tavlo_;
    std::thread thread_;
    int result_ = 0;
    char user_[8] = {}, password_[8] = {};
};

// A host's shutdown path calls Deinit on another thread while a form waits: the form
// ends first and conceals the password, and only then is the bitmap freed (a sanitizer
// sees any use after that).
TEST(FacadeDeinit, EndsAWaitingFormWhichMasksItsPasswordFirst) {
    HeldForm form(3, Then::Wait);
    g_released = true;
    CTavlo().Deinit();
    EXPECT_EQ(form.result(), -1);
    EXPECT_EQ(
        logged_errors(),
        std::vector<std::string>{"OpenUserSetting:Deinit ended the form before it was answered."});
    expect_password_line_masked("ended by Deinit");
}

// Only one thread may wait for the user: a form on a second thread would share the one
// dialog and the keys. It is refused at once, without a pause, and the first goes on.
TEST(FormThreads, ASecondWaitingFormOnAnotherThreadIsRefusedAtOnce) {
    HeldForm form(3, Then::Cancel);
    const uint64_t before = devsim::now_us();
    char user[8] = {}, password[8] = {};
    EXPECT_EQ(CTavlo().OpenUserSetting(user, sizeof user, password, sizeof password), -1);
    EXPECT_EQ(devsim::now_us(), before);
    EXPECT_EQ(logged_errors(),
              std::vector<std::string>{
                  "tavlo_open_display_info: a form waits on another thread; this one is refused."});
    EXPECT_EQ(form.result(), TAVLO_RESULT_CANCELLED);
}

// A form whose thread the host cancelled ends its registration and conceals its password
// on the way out: Deinit returns, and later forms are not refused.
TEST(FormThreads, DeinitAfterTheFormsThreadWasCancelledReturns) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Neither runtime follows the unwind of a cancelled thread: ASan reports its own
    // sigaltstack call, and under TSan the simulator's locks on the way stay held.
    GTEST_SKIP() << "the sanitizers cannot follow a cancelled thread";
#endif
    HeldForm form(3, Then::Wait);
    ASSERT_EQ(pthread_cancel(form.thread().native_handle()), 0);
    form.thread().join();
    g_released = true;
    expect_password_line_masked("cancelled");
    CTavlo().Deinit();
    EXPECT_EQ(logged_errors(), std::vector<std::string>{});
    keys::Script script;
    script.press_on_pass(1, TAVLO_KEY_CANCEL);
    char user[8] = {}, password[8] = {};
    EXPECT_EQ(CTavlo().OpenUserSetting(user, sizeof user, password, sizeof password),
              TAVLO_RESULT_CANCELLED);
}

// A host's timer whose handler jumps out of the form (siglongjmp) leaves the form without
// ending it. Deinit waits only while the form still makes its passes, then conceals the
// password itself.
sigjmp_buf g_out_of_the_form;
void jump_out_of_the_form(int) { siglongjmp(g_out_of_the_form, 1); }

TEST(FormThreads, DeinitAfterAJumpOutOfTheFormReturnsAndConcealsThePassword) {
    sigset_t timer;
    sigemptyset(&timer);
    sigaddset(&timer, SIGUSR2);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &timer, nullptr), 0);  // the form's thread takes it
    struct sigaction action = {};
    action.sa_handler = jump_out_of_the_form;
    ASSERT_EQ(sigaction(SIGUSR2, &action, nullptr), 0);
    CTavlo tavlo;
    tavlo.Init();
    keys::start_reader();
    keys::Script script;
    script.type_from_pass(1, {TAVLO_KEY_DOWN, keys::digit(2)});
    devsim::signal_every(script.pass_time(3) + keys::kPassUs / 2 - devsim::now_us(), SIGUSR2);
    bool jumped = false;
    std::thread form([&] {
        pthread_sigmask(SIG_UNBLOCK, &timer, nullptr);
        char user[8] = {}, password[8] = {};
        if (sigsetjmp(g_out_of_the_form, 1) == 0)
            tavlo.OpenUserSetting(user, sizeof user, password, sizeof password);
        else
            jumped = true;
        pthread_sigmask(SIG_BLOCK, &timer, nullptr);
    });
    form.join();
    devsim::signal_every(0, SIGUSR2);
    ASSERT_TRUE(jumped);
    const size_t sleeps = devsim::main_sleeps_us().size();
    tavlo.Deinit();
    EXPECT_EQ(devsim::main_sleeps_us().size() - sleeps, 20u) << "pauses without a pass";
    expect_password_line_masked("jumped out of");
}

// A child of fork has only the thread that forked: a form that waits in the parent does
// not wait in the child, whose Deinit returns at once.
TEST(FormThreads, DeinitInAChildOfForkDoesNotWaitForTheParentsForm) {
    HeldForm form(3, Then::Cancel);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        tavlo_deinit();
        _exit(0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(form.result(), TAVLO_RESULT_CANCELLED);
}

// A fork while another thread draws (here held in its refresh): the child has only the
// thread that forked, and its own screens draw.
std::atomic<bool> g_drawing_held{false};
std::atomic<bool> g_drawing_released{false};
pid_t g_parent = 0;

void hold_the_first_refresh(const devsim::Glass &, uint64_t) {
    if (getpid() != g_parent || g_drawing_held.exchange(true)) return;
    EXPECT_TRUE(eventually([] { return g_drawing_released.load(); }));
}

TEST(FormThreads, AChildOfAForkDuringAFrameOfAnotherThreadDraws) {
    tavlo_init();
    g_parent = getpid();
    devsim::set_refresh_listener(hold_the_first_refresh);
    std::thread screen([] { tavlo_display_updating_line("Parent"); });
    ASSERT_TRUE(eventually([] { return g_drawing_held.load(); }));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        tavlo_display_updating_line("Child");
        _exit(devsim::refresh_count() == 2 ? 0 : 1);
    }
    int status = -1;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    g_drawing_released = true;
    screen.join();
    devsim::set_refresh_listener(nullptr);
}

// A signal that falls due while a screen draws waits until the frame is done: a handler
// that jumps out of it never leaves the drawing's lock held.
std::atomic<bool> g_in_refresh{false};
std::atomic<int> g_handled_in_refresh{-1};

void note_the_handler(int) { g_handled_in_refresh = g_in_refresh ? 1 : 0; }

void signal_during_the_refresh(const devsim::Glass &, uint64_t) {
    g_in_refresh = true;
    pthread_kill(pthread_self(), SIGUSR1);
    g_in_refresh = false;
}

TEST(FormThreads, ASignalDuringAFrameIsTakenWhenTheFrameIsDone) {
    struct sigaction action = {};
    action.sa_handler = note_the_handler;
    ASSERT_EQ(sigaction(SIGUSR1, &action, nullptr), 0);
    tavlo_init();
    devsim::set_refresh_listener(signal_during_the_refresh);
    tavlo_display_updating_line("Frame");
    devsim::set_refresh_listener(nullptr);
    EXPECT_EQ(g_handled_in_refresh, 0) << "-1: never taken; 1: taken inside the frame";
}

// Tear-downs on two threads beside a third that shows screens which do not wait: no
// drawing uses a freed bitmap, and each bitmap is freed once (the sanitizers watch).
TEST(FormThreads, TearDownsBesideScreensOfAnotherThreadFreeEachBitmapOnce) {
    tavlo_init();
    std::atomic<bool> done{false};
    std::thread screens([&] {
        while (!done) tavlo_display_updating_line("Notice");
    });
    std::thread second([] {
        for (int i = 0; i < 100; ++i) tavlo_deinit();
    });
    for (int i = 0; i < 100; ++i) {
        tavlo_deinit();
        lcd_init();
    }
    second.join();
    done = true;
    screens.join();
    tavlo_deinit();
}

// ---- the rest -----------------------------------------------------------------------

TEST_F(Facade, ShowVersionLogsTheBanner) {
    tavlo_.ShowVersion();
    const std::vector<testlog::Line> lines = testlog::lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, testlog::Level::Info);
    // The pattern must match the whole text, newlines included. The day may start with a space
    // because __DATE__ pads days below ten that way.
    const std::regex banner(
        "\n\nInit Tavlo, Version 2\\.0\\.0\\.15, Build at "
        "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] [0-9]{4} "
        "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\n");
    EXPECT_TRUE(std::regex_match(lines[0].text, banner)) << lines[0].text;
}

// Progress values beyond either end of the scale, 250 and -3, still return 0, so the result says
// nothing about the value given.
TEST_F(Facade, PassesThroughAndAlwaysGivesZeroWhereItSaysSo) {
    EXPECT_EQ(tavlo_.SetUpgradingProgressBar(250), 0);
    EXPECT_EQ(tavlo_.SetUpgradingProgressBar(-3), 0);

    keys::start_reader();
    // 352 does not fit in eight bits: a dialog would receive 96, but the poll must return the
    // whole code. The sleep that follows carries the clock past the press.
    devsim::press_at(devsim::now_us() + 10000, 352);
    usleep(50000);
    CTavlo other;  // instances share the library
    EXPECT_EQ(other.GetKeyPressed(), 352);

    tavlo_.DispNoticeInfo("Before");
    const devsim::Glass before = devsim::glass();
    // Called on an instance that never ran Init, yet it takes the library down for tavlo_ as well.
    // The later notice must then leave every pixel as it was.
    other.Deinit();
    tavlo_.DispNoticeInfo("After");
    EXPECT_EQ(devsim::glass(), before) << "no drawing once the library is down";
}

// A zero from Init is therefore no proof that a display is there, and the other calls must cope
// with its absence, as the progress bar does here.
TEST(FacadeInit, GivesZeroEvenWhenTheDisplayCannotBeOpened) {
    devsim::set_fault(devsim::Fault::FbOpen);
    CTavlo tavlo;
    EXPECT_EQ(tavlo.Init(), 0);
    EXPECT_EQ(tavlo.SetUpgradingProgressBar(50), 0);
}

}  // namespace
