// The stock screens, seen on the glass, and the user form driven through the keypad.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "sim/devices/devsim.h"
#include "support/golden.h"
#include "support/keys.h"
#include "support/leftovers.h"
#include "support/testlog.h"
#include "tavlo.h"

// The host fills these records in a program of its own.
static_assert(sizeof(UserSetting) == 328, "UserSetting");
// The offsets leave at most 64 bytes for password (256 to 319) before spare, so a change to a
// field's size or order stops the build instead of shifting what the host reads.
static_assert(offsetof(UserSetting, password) == 256, "UserSetting");
static_assert(offsetof(UserSetting, spare) == 320, "UserSetting");
static_assert(offsetof(UserSetting, result) == 324, "UserSetting");
static_assert(sizeof(UpdateInfo) == 576, "UpdateInfo");

namespace {

struct Box {
    int x1, y1, x2, y2;  // inclusive
};

// Counts by adding pixel values, which works because a glass pixel is 0 or 1. Both corners belong
// to the box, hence the "<=" in the loops.
int ink_in(const devsim::Glass &glass, Box box) {
    int ink = 0;
    for (int y = box.y1; y <= box.y2; ++y)
        for (int x = box.x1; x <= box.x2; ++x) ink += glass.at(x, y);
    return ink;
}

// The +1 on each side accounts for the inclusive corners: the trough {16, 49, 115, 58} is 100 by
// 10, so 1000 pixels.
int area(Box box) { return (box.x2 - box.x1 + 1) * (box.y2 - box.y1 + 1); }

// The smallest box around the pixels for which the predicate holds; x1 > x2 when none.
template <typename Pixel>
Box bounds(Pixel pixel, Box within = {0, 0, devsim::kWidth - 1, devsim::kHeight - 1}) {
    // Starts inside out, so the first matching pixel sets all four sides, and with no match x1
    // stays kWidth and x2 stays -1, the "none" result callers test for.
    Box box = {devsim::kWidth, devsim::kHeight, -1, -1};
    for (int y = within.y1; y <= within.y2; ++y)
        for (int x = within.x1; x <= within.x2; ++x)
            if (pixel(x, y)) {
                box.x1 = std::min(box.x1, x);
                box.y1 = std::min(box.y1, y);
                box.x2 = std::max(box.x2, x);
                box.y2 = std::max(box.y2, y);
            }
    return box;
}

// The picture is stored row by row with the lowest bit of a byte leftmost. At 132 pixels a row,
// pixel (0, 1) is bit 132: byte 16, bit 4.
bool picture_bit(int x, int y) {
    int bit = x + devsim::kWidth * y;
    return (g_image_upgrading[bit / 8] >> (bit % 8)) & 1;
}

UpdateInfo update_info(std::vector<const char *> texts) {
    UpdateInfo info;
    // Texts beyond those passed in stay empty strings, so a test can name just the leading ones.
    memset(&info, 0, sizeof info);
    // Neither the number of texts nor their length is checked; a caller must pass no more texts
    // than the record has, each short enough to fit with its NUL.
    for (size_t i = 0; i < texts.size(); ++i) strcpy(info.text[i], texts[i]);
    return info;
}

class Screens : public ::testing::Test {
protected:
    void SetUp() override { tavlo_init(); }
};

// ---- user and password form ---------------------------------------------------------

class UserForm : public Screens {
protected:
    // The library is set up before the key reader starts, and the record is filled last. Zeroing
    // it first leaves user, password and result empty for tests that do not seed them.
    void SetUp() override {
        Screens::SetUp();
        keys::start_reader();
        memset(&setting_, 0, sizeof setting_);
        strcpy(setting_.title, "User Settings");
        strcpy(setting_.user_label, "User:");
        strcpy(setting_.password_label, "Passwd:");
    }
    // Returns only once a key has ended the form, so a test must schedule its keys, including a
    // final confirm or cancel, before calling this.
    void run() { tavlo_open_user_setting(&setting_); }
    std::vector<std::string> logged_keys() {
        std::vector<std::string> found;
        // rfind with position 0 can match only at the start of the line, so this is a prefix test;
        // other log lines are skipped and the order of the keys is kept.
        for (const testlog::Line &line : testlog::lines())
            if (line.text.rfind("KEY = ", 0) == 0) found.push_back(line.text);
        return found;
    }

    UserSetting setting_;
};

TEST_F(UserForm, LooksAsDesigned) {
    keys::Script script;
    script.press_on_pass(1, TAVLO_KEY_CANCEL);  // the screen stays as it was opened
    run();
    EXPECT_GOLDEN("user_form", devsim::glass());
}

TEST_F(UserForm, ConfirmedGivesTheNameAndThePasswordInClearAndLogsNoPasswordKey) {
    keys::Script script;
    script.type_from_pass(1, {keys::digit(2), keys::digit(3)});                  // "ad"
    script.press_on_pass(3, TAVLO_KEY_DOWN);                                     // to the password
    // Each entry takes one pass, so these fall on passes 4 to 6. The second press of 4 turns the
    // pending "g" into "h", and the 5 starts a new character, "j".
    script.type_from_pass(4, {keys::digit(4), keys::digit(4), keys::digit(5)});  // "hj"
    script.press_on_pass(8, TAVLO_KEY_CONFIRM);
    run();
    EXPECT_EQ(setting_.result, TAVLO_RESULT_CONFIRMED);
    EXPECT_STREQ(setting_.user, "ad");
    EXPECT_STREQ(setting_.password, "hj");
    // Seven keys are pressed but just three lines may appear, so the presses 4, 4 and 5 on the
    // password line cannot be read back from the log.
    EXPECT_EQ(logged_keys(), (std::vector<std::string>{"KEY = 2", "KEY = 3", "KEY = 14"}));
    EXPECT_GOLDEN("user_form_typed", devsim::glass());
}

TEST_F(UserForm, CancelledGivesEmptyTexts) {
    // Old texts are put in so that empty results prove the form clears both fields, rather than
    // leaving them untouched.
    strcpy(setting_.user, "old");
    strcpy(setting_.password, "old");
    keys::Script script;
    script.type_from_pass(1, {keys::digit(2), TAVLO_KEY_DOWN, keys::digit(3), TAVLO_KEY_CANCEL});
    run();
    EXPECT_EQ(setting_.result, TAVLO_RESULT_CANCELLED);
    EXPECT_STREQ(setting_.user, "");
    EXPECT_STREQ(setting_.password, "");
}

TEST_F(UserForm, TheFocusMovesOnlyBetweenTheUserAndThePasswordLines) {
    keys::Script script;
    script.type_from_pass(1, {keys::digit(2),                  // user "a"
                              TAVLO_KEY_DOWN, keys::digit(3),  // password "d"
                              TAVLO_KEY_DOWN, keys::digit(4),  // back to the user: "ag"
                              TAVLO_KEY_UP, keys::digit(5),    // password "dj"
                              TAVLO_KEY_UP, keys::digit(6),    // user "agm"
                              TAVLO_KEY_CONFIRM});
    run();
    EXPECT_STREQ(setting_.user, "agm");
    EXPECT_STREQ(setting_.password, "dj");
    // Control 0 is the title, 1 the user line and 2 the password line. Four moves from the user
    // line end there again, which also shows that the title never takes the focus.
    EXPECT_EQ(gp_dlgdisplay->focus, 1);
}

TEST_F(UserForm, OfTwoKeysBetweenPollsTheLastCountsAndAHeldKeyTypesOnce) {
    keys::Script script;
    // Times are in microseconds and a pass lasts 50 ms, so presses 45 ms and 22 ms ahead of pass 2
    // both fall after pass 1 and are seen by the same poll.
    devsim::press_at(script.pass_time(2) - 45000, keys::digit(2));
    devsim::press_at(script.pass_time(2) - 22000, keys::digit(3));  // "d", the "2" is lost
    // The key goes down 10 ms before pass 4 and is released 450 ms later, between passes 12 and
    // 13. Event value 1 is a press, 2 a repeat and 0 a release; the ten repeats must add nothing.
    const uint64_t down = script.pass_time(4) - 10000;
    devsim::event_at(down, keys::digit(1), 1);  // "1": a single character, nothing pending
    for (int repeat = 1; repeat <= 10; ++repeat)
        devsim::event_at(down + repeat * 40000, keys::digit(1), 2);
    devsim::event_at(down + 450000, keys::digit(1), 0);
    script.press_on_pass(15, TAVLO_KEY_CONFIRM);
    run();
    EXPECT_STREQ(setting_.user, "d1");
}

// A key cycles through its letters until the second blink tick after the last press,
// whatever the time: ticks fall on every tenth pass of the loop.
struct Taps {
    int first_pass;
    int second_pass;
    // "b" means the second press moved the pending "a" on to the next letter; "aa" means the
    // window had closed and a new character began.
    const char *typed;
};

// GoogleTest finds this through the namespace of Taps and uses it to describe the parameter in its
// messages; without it the raw bytes would be printed.
void PrintTo(const Taps &taps, std::ostream *out) {
    *out << "passes " << taps.first_pass << " and " << taps.second_pass << " type \"" << taps.typed
         << "\"";
}

// UserForm already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class MultiTap : public UserForm, public ::testing::WithParamInterface<Taps> {};

TEST_P(MultiTap, TheWindowEndsAtTheSecondBlinkTick) {
    keys::Script script;
    script.press_on_pass(GetParam().first_pass, keys::digit(2));
    script.press_on_pass(GetParam().second_pass, keys::digit(2));
    // Confirming on the very next pass ends the form with the last letter still pending, so this
    // also checks that a pending letter is kept.
    script.press_on_pass(GetParam().second_pass + 1, TAVLO_KEY_CONFIRM);
    run();
    EXPECT_STREQ(setting_.user, GetParam().typed);
}

// Within a pass the key is handled before the tick. A press on pass 10 therefore has the ticks of
// 10 and 20 ahead of it and pass 21 starts a new letter, while a second press on pass 20 still
// comes before that pass's tick.
INSTANTIATE_TEST_SUITE_P(Passes, MultiTap,
                         ::testing::Values(Taps{9, 10, "b"},   // the tick follows the key
                                           Taps{9, 20, "b"},   // one tick between
                                           Taps{1, 19, "b"},   // 0.9 s, one tick
                                           Taps{9, 21, "aa"},  // two ticks: a new letter
                                           Taps{10, 21, "aa"}  // 0.55 s, yet two ticks
                                           ),
                         [](const ::testing::TestParamInfo<Taps> &info) {
                             // Gives names such as Passes9And10. GoogleTest requires them to be
                             // unique and made of letters, digits and underscores, so the quoted
                             // text of PrintTo would not do.
                             return "Passes" + std::to_string(info.param.first_pass) + "And" +
                                    std::to_string(info.param.second_pass);
                         });

TEST_F(UserForm, EveryPressRestartsTheWindow) {
    keys::Script script;
    script.press_on_pass(2, keys::digit(2));   // "a"; ticks at passes 10, 20, 30, 40
    script.press_on_pass(11, keys::digit(2));  // "b"
    // Two ticks (10 and 20) have passed since the first press but only one since the press on pass
    // 11, so "c" shows that the window is counted from the latest press.
    script.press_on_pass(25, keys::digit(2));  // "c"
    script.press_on_pass(45, keys::digit(2));  // two ticks since: a new "a"
    script.press_on_pass(46, TAVLO_KEY_CONFIRM);
    run();
    EXPECT_STREQ(setting_.user, "ca");
}

TEST_F(UserForm, LongTextsAreCutAtTheirFields) {
    // A copy that looked for the end of the string would run on into the fields that follow. The
    // label must hold 63 characters and its own NUL.
    memset(setting_.title, 'T', sizeof setting_.title);  // no NUL at all
    keys::Script script;
    script.press_on_pass(1, TAVLO_KEY_CANCEL);
    run();
    EXPECT_EQ(std::string(gp_dlgdisplay->ctrls[0].label), std::string(63, 'T'));
}

// Each stock screen builds its template on its own stack. Once the screen has returned
// the dialog keeps no address of it, so a confirmation that still reaches the dialog (a
// waiting call with a null template runs on the previous screen) writes into no dead
// frame.
TEST_F(UserForm, TheDialogKeepsNoTemplateOfAScreenThatHasReturned) {
    keys::Script script;
    script.press_on_pass(1, TAVLO_KEY_CONFIRM);
    // The first confirm ends the form; this one is left for the waiting call with a null template
    // below, which would otherwise have no key to return on.
    script.press_on_pass(2, TAVLO_KEY_CONFIRM);
    run();
    EXPECT_EQ(gp_dlgdisplay->display_info, nullptr);
    EXPECT_EQ(tavlo_open_display_info(nullptr, 1), TAVLO_RESULT_CONFIRMED);

    UpdateInfo info = update_info({"Status", "Line"});
    tavlo_open_update_info(&info);
    EXPECT_EQ(gp_dlgdisplay->display_info, nullptr) << "status screen";
    tavlo_open_upgrading(50);
    EXPECT_EQ(gp_dlgdisplay->display_info, nullptr) << "progress";
    tavlo_display_updating_line("Notice");
    EXPECT_EQ(gp_dlgdisplay->display_info, nullptr) << "notice line";
}

// ---- a form nobody can answer -----------------------------------------------------------

struct Unanswerable {
    const char *name;
    // Brings the library into the faulty state before the form is opened. A plain function pointer
    // is enough because the lambdas capture nothing.
    void (*arrange)();
};

void PrintTo(const Unanswerable &form, std::ostream *out) { *out << form.name; }

// Not based on Screens, whose SetUp would call tavlo_init before a fault could be set and would
// leave no case without a dialog.
class UnanswerableForm : public ::testing::TestWithParam<Unanswerable> {};

TEST_P(UnanswerableForm, IsNeitherConfirmedNorCancelledAndGivesNoTexts) {
    GetParam().arrange();
    UserSetting setting;
    memset(&setting, 0, sizeof setting);
    strcpy(setting.user, "old");
    strcpy(setting.password, "old");
    // Seeded with the most misleading value: a form that gave up without writing the result would
    // look confirmed, with the old name and password.
    setting.result = TAVLO_RESULT_CONFIRMED;
    // Messages printed to stderr on these failures are kept out of the test output; the captured
    // text is dropped unchecked.
    testing::internal::CaptureStderr();
    tavlo_open_user_setting(&setting);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(setting.result, 0);
    EXPECT_STREQ(setting.user, "");
    EXPECT_STREQ(setting.password, "");
}

INSTANTIATE_TEST_SUITE_P(Faults, UnanswerableForm,
                         ::testing::Values(Unanswerable{"NoDialog", [] {}},
                                           Unanswerable{"NoKeypad",
                                                        [] {
                                                            // The fault has to be in place before tavlo_init
                                                            // runs, as in the reader thread case below; the
                                                            // NoDialog case skips tavlo_init altogether.
                                                            devsim::set_fault(
                                                                devsim::Fault::KeypadOpen);
                                                            tavlo_init();
                                                        }},
                                           Unanswerable{"NoReaderThread",
                                                        [] {
                                                            devsim::set_fault(
                                                                devsim::Fault::ReaderStart);
                                                            tavlo_init();
                                                        }}),
                         [](const ::testing::TestParamInfo<Unanswerable> &info) {
                             return std::string(info.param.name);
                         });

// ---- the password leaves no trace -----------------------------------------------------

// "secret" typed by multi-tap into the password line, then the given key while its "t"
// is still pending: shown in clear and inverted.
void script_secret(uint16_t last_key) {
    keys::Script script;
    // type_from_pass returns the next free pass, and so does type_secret, so the Down key, the
    // word and the last key follow one another without a gap that would let the pending "t"
    // expire.
    int pass = keys::type_secret(script, script.type_from_pass(1, {TAVLO_KEY_DOWN}));
    script.press_on_pass(pass, last_key);
}

class PasswordForm : public UserForm, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(PasswordForm, EndsMaskedOnThePanelWithNoCopyInTheLibrary) {
    script_secret(GetParam());
    // Wipes the stack area that run() is about to use, so that a hit afterwards comes from the
    // form and not from an earlier call.
    leftovers::clear_stack_below();
    run();
    // Checked straight after run(), because further calls reuse the same stack area and could
    // overwrite what the form left there.
    EXPECT_FALSE(leftovers::stack_below_holds("secret")) << "on the stack the form used";
    const Dlg *dlg = gp_dlgdisplay;
    EXPECT_FALSE(leftovers::holds(dlg, sizeof *dlg, "secret")) << "in the dialog";
    EXPECT_STREQ(dlg->ctrls[2].value, "");
    EXPECT_EQ(dlg->ctrls[2].last_key, 0) << "the key of the last character";
    EXPECT_EQ(dlg->ctrls[2].tap_index, 0) << "its place in the key's list";
    // The caller's record is the one place where the password may remain, and after a cancel not
    // even there.
    EXPECT_STREQ(setting_.password, GetParam() == TAVLO_KEY_CANCEL ? "" : "secret");

    // The panel shows the line as a fully masked one is drawn: six "*", none inverted.
    const devsim::Glass shown = devsim::glass();
    auto drawn_with = [](uint8_t blink_count, uint8_t tap_pending) {
        // Works on a copy of the control, so the word is put back for drawing without returning to
        // the dialog that was just checked.
        Ctrl line = gp_dlgdisplay->ctrls[2];
        strcpy(line.value, "secret");
        // Six is the length of "secret": the cursor stands after the last character, as it did
        // when typing ended.
        line.cursor_index = 6;
        line.blink_count = blink_count;
        line.tap_pending = tap_pending;
        ctrl_show(&line, 1);
        lcd_refresh();
        return devsim::glass();
    };
    EXPECT_EQ(drawn_with(2, 0), shown);
    // Draws the unmasked state as a counter-check: if both states looked alike, the comparison
    // above would prove nothing.
    EXPECT_NE(drawn_with(0, 1), shown) << "the last character in clear and inverted";
}

INSTANTIATE_TEST_SUITE_P(Ends, PasswordForm,
                         ::testing::Values(TAVLO_KEY_CONFIRM, TAVLO_KEY_OK, TAVLO_KEY_CANCEL));

// ---- progress -----------------------------------------------------------------------

const Box kTrough = {16, 49, 115, 58};
// One pixel larger than the trough on each side, 102 by 12, so the difference between the two
// areas is the frame, 224 pixels.
const Box kOuterBox = {15, 48, 116, 59};

int bar_width_on(const devsim::Glass &glass) {
    Box bar = bounds([&](int x, int y) { return glass.at(x, y); }, kTrough);
    // No ink in the trough leaves the box inside out; the position checks below would fail on it,
    // so an empty bar returns early.
    if (bar.x1 > bar.x2) return 0;
    // The bar keeps one clear pixel to the trough's edges: it starts at column 17 and fills rows
    // 50 to 57. At full width, 98, it ends at column 114.
    EXPECT_EQ(bar.x1, 17);
    EXPECT_EQ(bar.y1, 50);
    EXPECT_EQ(bar.y2, 57);
    EXPECT_EQ(ink_in(glass, {bar.x1, bar.y1, bar.x2, bar.y2}), area(bar)) << "a solid bar";
    return bar.x2 - bar.x1 + 1;
}

TEST_F(Screens, TheProgressBarIsNinetyEightPixelsAtMost) {
    // Widths are percentage * 98 / 100 rounded down: 2 gives 1.96, so 1, and 99 gives 97.02, so
    // 97. INT_MIN and INT_MAX would overflow if multiplied before being limited to 0 to 100.
    struct Case {
        int percentage;
        int width;
    } cases[] = {{INT_MIN, 0}, {-5, 0},   {0, 0},    {1, 0},    {2, 1},       {50, 49},
                 {99, 97},     {100, 98}, {101, 98}, {250, 98}, {INT_MAX, 98}};
    for (const Case &c : cases) {
        tavlo_open_upgrading(c.percentage);
        const devsim::Glass glass = devsim::glass();
        EXPECT_EQ(bar_width_on(glass), c.width) << c.percentage << " %";
        // Around the trough the picture is untouched, the outer box in its colour.
        for (int y = 0; y < devsim::kHeight; ++y)
            for (int x = 0; x < devsim::kWidth; ++x) {
                bool in_trough =
                    x >= kTrough.x1 && x <= kTrough.x2 && y >= kTrough.y1 && y <= kTrough.y2;
                if (!in_trough) {
                    // ASSERT ends the test at the first wrong pixel; EXPECT could report thousands
                    // for one misplaced picture.
                    ASSERT_EQ(glass.at(x, y), picture_bit(x, y)) << x << "," << y;
                }
            }
    }
    // The glass still shows the last case, a full bar: 1224 - 1000 + 98 * 8 = 1008, that is, a
    // solid frame and the bar with its clear margin.
    EXPECT_EQ(ink_in(devsim::glass(), kOuterBox), area(kOuterBox) - area(kTrough) + 98 * 8);
}

TEST_F(Screens, ProgressScreensLookAsDesigned) {
    for (int percentage : {0, 50, 100}) {
        tavlo_open_upgrading(percentage);
        EXPECT_GOLDEN("progress_" + std::to_string(percentage), devsim::glass());
    }
}

TEST(Picture, LetteringAndBorderStayInTheirPlaces) {
    auto border = [](int x, int y) {
        // The border steps sideways every three rows: rows 0 to 2 use columns 5 to 7 and 127 to
        // 129, rows 3 to 5 use columns three to the left, and so on down.
        if ((y / 3) % 2 == 0) return (x >= 5 && x <= 7) || (x >= 127 && x <= 129);
        return (x >= 2 && x <= 4) || (x >= 124 && x <= 126);
    };
    for (int y = 0; y < devsim::kHeight; ++y)
        for (int x = 0; x < devsim::kWidth; ++x)
            if (border(x, y)) {
                ASSERT_FALSE(picture_bit(x, y)) << "border at " << x << "," << y;
            }
    // Lettering and border are both clear bits on a set background, so the border has to be
    // excluded before the lettering can be measured.
    auto mark = [&](int x, int y) { return !picture_bit(x, y) && !border(x, y); };

    Box large = bounds(mark, {0, 0, 131, 31});
    EXPECT_EQ((std::vector<int>{large.x1, large.y1, large.x2, large.y2}),
              (std::vector<int>{29, 14, 100, 26}));
    // The box ends at row 43, so apart from the border the stored picture is solid below it. The
    // trough at rows 49 to 58 is thus cleared by tavlo_open_upgrading and is not part of the
    // picture.
    Box small = bounds(mark, {0, 32, 131, 63});
    EXPECT_EQ((std::vector<int>{small.x1, small.y1, small.x2, small.y2}),
              (std::vector<int>{34, 36, 97, 43}));
}

// ---- status screen and notice line ----------------------------------------------------

TEST_F(Screens, TheStatusScreenLooksAsDesigned) {
    // Text 0 is the title, 1 to 4 are the lines and 5 to 8 the soft key captions.
    UpdateInfo info = update_info({"Upgrade Status", "Line one", "Line two", "Line three",
                                   "Line four under the keys", "Start", "Retry", "Skip", "Reboot"});
    tavlo_open_update_info(&info);
    EXPECT_GOLDEN("status_screen", devsim::glass());
}

TEST_F(Screens, ASoftKeyWithAnEmptyCaptionIsNotShown) {
    // Just text 7, the third caption, is set. Four keys share 132 columns, 33 each, so the third
    // starts at 66: it keeps its place although its neighbours are missing.
    UpdateInfo info = update_info({"", "", "", "", "", "", "", "Go", ""});
    tavlo_open_update_info(&info);
    const devsim::Glass glass = devsim::glass();
    const Box bottom = {0, 52, 131, 63};
    Box keys = bounds([&](int x, int y) { return glass.at(x, y); }, bottom);
    EXPECT_EQ((std::vector<int>{keys.x1, keys.y1, keys.x2, keys.y2}),
              (std::vector<int>{66, 52, 97, 63}));
}

TEST_F(Screens, AnEmptyStatusScreenIsAReversedTitleBarAlone) {
    UpdateInfo info = update_info({});
    tavlo_open_update_info(&info);
    const devsim::Glass glass = devsim::glass();
    EXPECT_EQ(ink_in(glass, {0, 0, 131, 11}), 132 * 12);
    // The whole glass holds as much ink as the title bar alone, 1584 pixels, so nothing is drawn
    // below row 11.
    EXPECT_EQ(glass.ink_count(), 132 * 12);
}

TEST_F(Screens, StatusTextsAreCutAtTheirFields) {
    UpdateInfo info = update_info({"Title"});
    memset(info.text[1], 'x', sizeof info.text[1]);  // no NUL: runs into the next field
    strcpy(info.text[2], "next");
    tavlo_open_update_info(&info);
    EXPECT_EQ(std::string(gp_dlgdisplay->ctrls[1].label), std::string(63, 'x'));
    EXPECT_STREQ(gp_dlgdisplay->ctrls[2].label, "next");
}

TEST_F(Screens, TheNoticeLineStandsAloneAndCentred) {
    tavlo_open_upgrading(30);  // something to clear
    tavlo_display_updating_line("Please wait");
    const devsim::Glass glass = devsim::glass();
    EXPECT_GOLDEN("notice_line", glass);
    Box text = bounds([&](int x, int y) { return glass.at(x, y); });
    // Rows 26 to 37 are a 12-row line in the middle of 64, with 26 rows above and 26 below. As the
    // bounds cover the whole glass, they also show that the progress screen is gone.
    EXPECT_GE(text.y1, 26);
    EXPECT_LE(text.y2, 37);
    // Compares the left margin with the right one; a difference of 1 is allowed because an odd
    // number of spare columns cannot be split evenly.
    EXPECT_LE(std::abs(text.x1 - (131 - text.x2)), 1) << "centred";
}

TEST_F(Screens, CallsThatShowNothingLeaveThePanelAsItWas) {
    tavlo_display_updating_line("Kept");
    const int refreshes = devsim::refresh_count();
    // 1056 bytes are 132 * 64 / 8, the whole panel. The copy catches drawing without a refresh,
    // while the refresh count catches a redraw that leaves the same picture.
    const std::vector<uint8_t> panel(devsim::fb_memory(), devsim::fb_memory() + 1056);
    tavlo_display_updating_line(nullptr);
    // No key is scheduled and no reader is running, so a form that waited here would hang the
    // test.
    tavlo_open_user_setting(nullptr);  // and waits for no key
    tavlo_open_update_info(nullptr);
    tavlo_open_ip_setting(0x1234);
    tavlo_display_ext_upgrading(0x1234);
    EXPECT_EQ(devsim::refresh_count(), refreshes);
    EXPECT_EQ(std::vector<uint8_t>(devsim::fb_memory(), devsim::fb_memory() + 1056), panel);
    EXPECT_EQ(devsim::reader_threads_started(), 0);
}

}  // namespace
