// The dialog: loading a template, drawing over its background, focus moves, the key
// table, the write-back on confirmation and the blink tick, seen mostly on the glass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim/devices/devsim.h"
#include "support/testlog.h"
#include "support/template_line.h"
#include "tavlo.h"

namespace {

constexpr uint8_t kTitle = 0, kUser = 1, kPassword = 2, kCaption = TAVLO_MODE_CAPTION_LINE;

// A user and password form: a title, an edit line, a password line and four captions,
// the mode caption in line 9; the focus starts on the edit line and moves between the two.
DisplayInfo form() {
    DisplayInfo info;
    memset(&info, 0, sizeof info);
    set_line(info, kTitle, 0, 0, 132, 13, 0, TAVLO_CTRL_LABEL, "User Settings");
    info.lines[kTitle].align = TAVLO_ALIGN_CENTRE;
    info.lines[kTitle].reverse = 1;
    set_line(info, kUser, 0, 14, 132, 13, 90, TAVLO_CTRL_EDIT, "User:", "ad");
    set_line(info, kPassword, 0, 28, 132, 13, 90, TAVLO_CTRL_PASSWORD, "Passwd:");
    const char *captions[] = {"Cancel", "abc", "Delete", "OK"};
    for (int i = 0; i < 4; i++)
        set_line(info, 8 + i, 33 * i, 51, 33, 13, 0, TAVLO_CTRL_LABEL, captions[i]);
    info.focus = kUser;
    info.first_focus = kUser;
    info.last_focus = kPassword;
    return info;
}

class DialogTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(lcd_init(), 0);
        dlg = dlg_init();
        ASSERT_NE(dlg, nullptr);
        info = form();
    }
    // The library never releases a dialog; a test gives its own back.
    void TearDown() override { free(dlg); }

    void open() { open_dlg(dlg, &info); }
    int key(uint8_t code) { return dlg->handle_key(dlg, code); }
    void keys(std::initializer_list<uint8_t> codes) {
        for (uint8_t code : codes) ASSERT_EQ(key(code), 0) << "code " << int(code);
    }
    void blink() { dlg->blink(dlg); }
    Ctrl &ctrl(int i) { return dlg->ctrls[i]; }

    // The screen the dialog would show if the given line were a plain edit line with
    // this value, its cursor and multi-tap state unchanged. Draws it, so the dialog is
    // repainted afterwards.
    devsim::Glass as_plain_line(int line, const char *value) {
        Dlg copy = *dlg;
        copy.ctrls[line].type = TAVLO_CTRL_EDIT;
        strcpy(copy.ctrls[line].value, value);
        dlg_show(&copy, 1);
        const devsim::Glass glass = devsim::glass();
        dlg_show(dlg, 1);
        return glass;
    }

    Dlg *dlg = nullptr;
    DisplayInfo info;
};

int ink_in(const devsim::Glass &glass, int x0, int y0, int x1, int y1) {
    int ink = 0;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) ink += glass.at(x, y);
    return ink;
}

// The whole frame of a line's box is on the glass.
bool framed(const devsim::Glass &glass, const DisplayLine &line) {
    const int x1 = line.x + line.width - 1, y1 = line.y + line.height - 1;
    return ink_in(glass, line.x, line.y, line.x, y1) == line.height &&
           ink_in(glass, x1, line.y, x1, y1) == line.height &&
           ink_in(glass, line.x, line.y, x1, line.y) == line.width &&
           ink_in(glass, line.x, y1, x1, y1) == line.width;
}

}  // namespace

TEST(DialogInit, Defaults) {
    Dlg *dlg = dlg_init();
    ASSERT_NE(dlg, nullptr);
    EXPECT_NE(dlg->load, nullptr);
    EXPECT_EQ(dlg->show, dlg_show);
    EXPECT_NE(dlg->handle_key, nullptr);
    EXPECT_NE(dlg->reserved, nullptr);
    EXPECT_NE(dlg->blink, nullptr);
    EXPECT_EQ(dlg->x, 0);
    EXPECT_EQ(dlg->y, 0);
    EXPECT_EQ(dlg->width, 132);
    EXPECT_EQ(dlg->height, 64);
    EXPECT_EQ(dlg->id, 0);
    EXPECT_EQ(dlg->dirty, 1);
    EXPECT_EQ(dlg->count, 0);
    EXPECT_EQ(dlg->focus, 0);
    EXPECT_EQ(dlg->first_focus | dlg->last_focus, 0);
    EXPECT_EQ(dlg->background, 0u);
    EXPECT_EQ(dlg->display_info, nullptr);
    const Dlg before = *dlg;
    dlg->reserved(dlg, 7);
    EXPECT_EQ(memcmp(dlg, &before, sizeof before), 0);
    Dlg *second = dlg_init();
    EXPECT_NE(second, dlg);
    free(second);
    free(dlg);
}

TEST_F(DialogTest, OpenLogsLoadsAndRepaintsEverything) {
    testlog::clear();
    open();
    EXPECT_EQ(testlog::count(testlog::Level::Debug, "Opened Dialog 0x0."), 1);
    EXPECT_EQ(devsim::refresh_count(), 1);
    EXPECT_EQ(dlg->display_info, &info);
    EXPECT_EQ(dlg->count, 12);
    EXPECT_EQ(dlg->dirty, 0);
    const devsim::Glass glass = devsim::glass();
    EXPECT_GT(ink_in(glass, 0, 0, 131, 12), 132 * 13 * 3 / 4);  // the reversed title
    EXPECT_GT(ink_in(glass, 0, 14, 131, 26), 2 * 132);          // the focused user line
    EXPECT_TRUE(framed(glass, info.lines[kUser]));
    EXPECT_FALSE(framed(glass, info.lines[kPassword]));

    dlg->id = 0x2A;
    testlog::clear();
    open_dlg(dlg, nullptr);
    EXPECT_EQ(testlog::count(testlog::Level::Debug, "Opened Dialog 0x2A."), 1);
    EXPECT_EQ(devsim::refresh_count(), 2);
    EXPECT_EQ(devsim::glass(), glass);  // shown with force as it was
    EXPECT_EQ(dlg->display_info, &info);
}

TEST_F(DialogTest, NeverLoadedItPaintsItsBackgroundOnceAndNoControls) {
    dlg->background = 1;
    ctrl(0).width = 50;  // not drawn: there are no controls before a load
    ctrl(0).height = 10;
    dlg_show(dlg, 0);
    EXPECT_EQ(devsim::glass().ink_count(), 132 * 64);
    EXPECT_EQ(dlg->dirty, 0);
    lcd_fill_color(0, 0, 10, 10, 0);
    dlg_show(dlg, 0);
    EXPECT_EQ(devsim::glass().ink_count(), 132 * 64 - 100);
    EXPECT_EQ(devsim::refresh_count(), 2);
}

// A forced show widens the redraw region by the dialog's box as the host set it; a show
// that is not forced, by the boxes of the lines it redraws.
TEST_F(DialogTest, TheRedrawRegionOfAShow) {
    auto region = [] {
        uint16_t min_x, min_y, max_x, max_y;
        lcd_get_redraw(&min_x, &min_y, &max_x, &max_y);
        return std::vector<int>{min_x, min_y, max_x, max_y};
    };
    region();  // from (0, 0)-(0, 0) on
    dlg->x = 5;
    dlg->y = 3;
    dlg->width = 100;
    dlg->height = 40;
    dlg_show(dlg, 1);  // never loaded: no lines
    EXPECT_EQ(region(), (std::vector<int>{0, 0, 104, 42}));
    dlg->x = dlg->y = 0;
    dlg->width = TAVLO_LCD_WIDTH;
    dlg->height = TAVLO_LCD_HEIGHT;
    open();
    EXPECT_EQ(region(), (std::vector<int>{0, 0, 131, 63}));
    keys({2});  // the user line, 0, 14 and 132 x 13
    EXPECT_EQ(region(), (std::vector<int>{0, 0, 131, 26}));
}

TEST_F(DialogTest, Backgrounds) {
    DisplayInfo bare;
    memset(&bare, 0, sizeof bare);
    bare.focus = 255;
    uint8_t picture[TAVLO_LCD_BYTES];
    for (int i = 0; i < TAVLO_LCD_BYTES; i++) picture[i] = static_cast<uint8_t>(i * 37 + 11);

    bare.background = 1;
    open_dlg(dlg, &bare);
    EXPECT_EQ(devsim::glass().ink_count(), 132 * 64);
    bare.background = 0;
    open_dlg(dlg, &bare);
    EXPECT_EQ(devsim::glass().ink_count(), 0);
    bare.background = reinterpret_cast<uintptr_t>(picture);
    open_dlg(dlg, &bare);
    const devsim::Glass glass = devsim::glass();
    int wrong = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 132; x++) {
            const int bit = x + 132 * y;
            wrong += glass.at(x, y) != ((picture[bit / 8] >> (bit % 8)) & 1);
        }
    EXPECT_EQ(wrong, 0);

    // The lines are drawn over it; it shows between them.
    info.background = 1;
    open();
    const devsim::Glass behind = devsim::glass();
    EXPECT_EQ(ink_in(behind, 0, 13, 131, 13), 132);
    EXPECT_EQ(ink_in(behind, 0, 41, 131, 50), 132 * 10);
    EXPECT_LT(ink_in(behind, 1, 29, 130, 39), 130 * 11 / 4);  // the password line's paper
}

TEST_F(DialogTest, LoadInitialisesEveryLineAsALabel) {
    info.lines[3].frame = 1;
    info.lines[4].x = 0x10005;  // the control takes the low 16 bits
    info.lines[4].value_width = -1;
    dlg->load(dlg, &info);
    EXPECT_EQ(dlg->dirty, 1);  // open_dlg shows with force; the load leaves it
    EXPECT_EQ(dlg->count, 12);
    EXPECT_EQ(dlg->focus, kUser);
    EXPECT_EQ(dlg->first_focus, kUser);
    EXPECT_EQ(dlg->last_focus, kPassword);

    const Ctrl &user = ctrl(kUser);
    EXPECT_EQ(user.type, 1);
    EXPECT_EQ(user.focused, 1);
    EXPECT_STREQ(user.label, "User:");
    EXPECT_STREQ(user.value, "ad");
    EXPECT_EQ(user.cursor_index, 0);  // before the first character
    EXPECT_EQ(user.cursor_visible, 0);
    EXPECT_EQ(user.input_mode, 1);
    EXPECT_EQ(user.dirty, 1);
    EXPECT_EQ(user.value_width, 90);
    EXPECT_EQ(ctrl(kPassword).type, TAVLO_CTRL_PASSWORD);
    EXPECT_EQ(ctrl(kPassword).focused, 0);
    EXPECT_EQ(ctrl(kTitle).reverse, 1);
    EXPECT_EQ(ctrl(kTitle).align, TAVLO_ALIGN_CENTRE);
    EXPECT_EQ(ctrl(3).frame, 1);
    EXPECT_EQ(ctrl(4).x, 5);
    EXPECT_EQ(ctrl(4).value_width, 0xFFFF);

    // A second load leaves nothing of the first screen.
    keys({2, 33, TAVLO_KEY_DOWN, 3});
    open();
    EXPECT_STREQ(ctrl(kUser).value, "ad");
    EXPECT_EQ(ctrl(kUser).input_mode, 1);
    EXPECT_STREQ(ctrl(kPassword).value, "");
    EXPECT_STREQ(ctrl(kCaption).label, "abc");
    EXPECT_EQ(dlg->focus, kUser);
    EXPECT_EQ(ctrl(kPassword).focused, 0);
}

TEST_F(DialogTest, FocusWrapsInsideItsRangeAndTheFrameFollows) {
    info.focus = kPassword;
    open();
    keys({TAVLO_KEY_DOWN});
    EXPECT_EQ(dlg->focus, kUser);
    EXPECT_TRUE(framed(devsim::glass(), info.lines[kUser]));
    EXPECT_FALSE(framed(devsim::glass(), info.lines[kPassword]));
    keys({TAVLO_KEY_UP});
    EXPECT_EQ(dlg->focus, kPassword);
    EXPECT_TRUE(framed(devsim::glass(), info.lines[kPassword]));
    EXPECT_FALSE(framed(devsim::glass(), info.lines[kUser]));
    EXPECT_EQ(ctrl(kUser).focused, 0);
}

// Glyphs leave their two top rows blank: ink there, in the value area, is the cursor.
TEST_F(DialogTest, MovingUpShowsTheCursorAtOnceMovingDownFromTheNextTick) {
    // The value area starts at column 42; a cursor before the first character stands at 44.
    auto cursor_shown = [](int line_y) { return devsim::glass().at(44, line_y + 1); };
    info.focus = kPassword;
    open();
    keys({TAVLO_KEY_UP});
    EXPECT_EQ(ctrl(kUser).cursor_visible, 1);
    EXPECT_TRUE(cursor_shown(14));

    keys({TAVLO_KEY_DOWN});
    EXPECT_EQ(ctrl(kUser).cursor_visible, 0);
    EXPECT_FALSE(cursor_shown(14));
    EXPECT_EQ(ctrl(kPassword).cursor_visible, 0);
    EXPECT_FALSE(cursor_shown(28));
    blink();
    EXPECT_EQ(ctrl(kPassword).cursor_visible, 1);
    EXPECT_TRUE(cursor_shown(28));
    blink();
    EXPECT_FALSE(cursor_shown(28));
}

TEST_F(DialogTest, LeavingALineEndsItsPendingCharacter) {
    open();
    keys({2, 2, TAVLO_KEY_DOWN});
    const Ctrl &user = ctrl(kUser);
    EXPECT_EQ(user.tap_pending, 0);
    EXPECT_EQ(user.blink_count, 2);
    EXPECT_EQ(user.cursor_visible, 0);
    keys({TAVLO_KEY_UP, 2});
    EXPECT_STREQ(user.value, "baad");  // a new character: "b" was not cycled on to "c"
    EXPECT_EQ(user.cursor_index, 2);

    // With a range of one line the focus stays, but the pending state ends all the same.
    info.first_focus = info.last_focus = kUser;
    open();
    keys({2, TAVLO_KEY_DOWN, 2});
    EXPECT_STREQ(ctrl(kUser).value, "aaad");
    keys({TAVLO_KEY_UP});
    EXPECT_EQ(dlg->focus, kUser);
    EXPECT_EQ(ctrl(kUser).cursor_visible, 1);
    EXPECT_EQ(ctrl(kUser).tap_pending, 0);
}

TEST_F(DialogTest, TheInputModeKeyWritesItsCaptionIntoLineNine) {
    open();
    keys({33});
    EXPECT_EQ(ctrl(kUser).input_mode, 2);
    EXPECT_STREQ(ctrl(kCaption).label, "123");
    EXPECT_STREQ(info.lines[kCaption].label, "abc");  // the template keeps its own
    const devsim::Glass glass = devsim::glass();

    Dlg *expected = dlg_init();
    DisplayInfo shown_info = form();
    strcpy(shown_info.lines[kCaption].label, "123");
    open_dlg(expected, &shown_info);
    EXPECT_EQ(glass, devsim::glass());
    free(expected);

    std::string captions;
    for (int i = 0; i < 4; i++) {
        open_dlg(dlg, &info);
        for (int j = 0; j <= i; j++) keys({33});
        captions += ctrl(kCaption).label;
        captions += ' ';
    }
    EXPECT_EQ(captions, "123 1Ab ABC abc ");
}

TEST_F(DialogTest, TheFocusKeysCarryTheInputModeOver) {
    open();
    keys({33, TAVLO_KEY_DOWN});
    EXPECT_EQ(ctrl(kPassword).input_mode, 2);
    EXPECT_STREQ(ctrl(kCaption).label, "123");
    keys({2, 2, 33, 33, TAVLO_KEY_UP});  // "22" in "123", then "ABC"
    EXPECT_STREQ(ctrl(kPassword).value, "22");
    EXPECT_EQ(ctrl(kUser).input_mode, 0);
    keys({2});
    EXPECT_STREQ(ctrl(kUser).value, "Aad");
}

TEST_F(DialogTest, TheInputModeKeyWorksOnALabelLineToo) {
    info.focus = info.first_focus = info.last_focus = 8;
    open();
    keys({33});
    EXPECT_EQ(ctrl(8).input_mode, 2);
    EXPECT_STREQ(ctrl(kCaption).label, "123");
    keys({2});  // a label takes no characters
    EXPECT_STREQ(ctrl(8).value, "");
}

// A password line shows the masked value; the typed character stays readable until the
// second blink tick and highlighted until the third.
TEST_F(DialogTest, PasswordMaskingAcrossBlinkTicks) {
    open();
    keys({TAVLO_KEY_DOWN, 2, 3});
    EXPECT_STREQ(ctrl(kPassword).value, "ad");
    const struct {
        const char *mask;
        int pending;
    } steps[] = {{"*d", 1}, {"*d", 1}, {"**", 1}, {"**", 0}, {"**", 0}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.mask);
        EXPECT_EQ(ctrl(kPassword).tap_pending, step.pending);
        const devsim::Glass glass = devsim::glass();
        EXPECT_EQ(glass, as_plain_line(kPassword, step.mask));
        blink();
    }
    keys({4});
    EXPECT_EQ(devsim::glass(), as_plain_line(kPassword, "**g"));
}

TEST_F(DialogTest, TheKeyTable) {
    open();
    keys({33});  // "123": every key gives its own character first
    keys({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    EXPECT_STREQ(ctrl(kUser).value, "1234567890*#ad");
    EXPECT_EQ(ctrl(kUser).cursor_index, 12);
    const int refreshes = devsim::refresh_count();
    keys({TAVLO_KEY_LEFT, TAVLO_KEY_BACKSPACE});
    EXPECT_STREQ(ctrl(kUser).value, "1234567890#ad");
    EXPECT_EQ(ctrl(kUser).cursor_index, 10);
    keys({TAVLO_KEY_RIGHT, TAVLO_KEY_DELETE});
    EXPECT_STREQ(ctrl(kUser).value, "1234567890ad");
    EXPECT_EQ(ctrl(kUser).cursor_index, 10);
    EXPECT_EQ(devsim::refresh_count(), refreshes + 4);  // each key redraws
}

TEST_F(DialogTest, OtherCodesRedrawAndChangeNothing) {
    open();
    keys({2});
    const devsim::Glass glass = devsim::glass();
    for (int code = 0; code < 256; code++) {
        if ((code >= 1 && code <= 18) || (code >= 32 && code <= 35)) continue;
        const Dlg before = *dlg;
        const int refreshes = devsim::refresh_count();
        EXPECT_EQ(key(code), 0) << code;
        EXPECT_EQ(memcmp(dlg, &before, sizeof before), 0) << code;
        EXPECT_EQ(devsim::refresh_count(), refreshes + 1) << code;
    }
    EXPECT_EQ(devsim::glass(), glass);
}

TEST_F(DialogTest, ACharacterOrDeleteThatChangesNothingStillRedraws) {
    info.focus = info.first_focus = info.last_focus = kTitle;
    open();
    const int refreshes = devsim::refresh_count();
    keys({2, TAVLO_KEY_BACKSPACE});
    EXPECT_EQ(devsim::refresh_count(), refreshes + 2);
}

TEST_F(DialogTest, ConfirmationWritesEveryValueBack) {
    for (uint8_t confirm : {TAVLO_KEY_OK, TAVLO_KEY_CONFIRM}) {
        info = form();
        strcpy(info.lines[5].value, "kept");
        strcpy(info.lines[8].value, "also kept");
        open();
        keys({TAVLO_KEY_RIGHT, TAVLO_KEY_RIGHT, 2, TAVLO_KEY_DOWN, 7, 7, 7, 8});
        DisplayInfo expected = info;
        strcpy(expected.lines[kUser].value, "ada");
        strcpy(expected.lines[kPassword].value, "rt");  // in clear, not the mask
        const int refreshes = devsim::refresh_count();
        EXPECT_EQ(key(confirm), 1);
        EXPECT_EQ(devsim::refresh_count(), refreshes);  // no redraw
        EXPECT_EQ(memcmp(&info, &expected, sizeof info), 0) << "code " << int(confirm);
        EXPECT_STREQ(info.lines[kCaption].label, "abc");
    }
}

TEST_F(DialogTest, CancelWritesNothing) {
    open();
    keys({2, 3, TAVLO_KEY_DOWN, 4});
    const DisplayInfo before = info;
    const int refreshes = devsim::refresh_count();
    EXPECT_EQ(key(TAVLO_KEY_CANCEL), 2);
    EXPECT_EQ(devsim::refresh_count(), refreshes);
    EXPECT_EQ(memcmp(&info, &before, sizeof info), 0);
}

// Before the first load the focus is on control 0, but there is no template to fill.
TEST_F(DialogTest, ConfirmationWithoutATemplateWritesNothing) {
    EXPECT_EQ(key(TAVLO_KEY_OK), 1);
    EXPECT_EQ(key(TAVLO_KEY_CONFIRM), 1);
    EXPECT_EQ(key(TAVLO_KEY_CANCEL), 2);
    EXPECT_EQ(dlg->display_info, nullptr);
}

TEST_F(DialogTest, WithoutFocusEveryKeyIsIgnored) {
    for (uint8_t focus : {12, 200, 255}) {
        info = form();
        info.focus = focus;
        open();
        const devsim::Glass glass = devsim::glass();
        const Dlg before = *dlg;
        const int refreshes = devsim::refresh_count();
        for (int code = 0; code < 256; code++) EXPECT_EQ(key(code), -1) << code;
        for (int i = 0; i < 5; i++) blink();
        EXPECT_EQ(devsim::refresh_count(), refreshes) << "focus " << int(focus);
        EXPECT_EQ(memcmp(dlg, &before, sizeof before), 0) << "focus " << int(focus);
        EXPECT_EQ(devsim::glass(), glass);
        for (int i = 0; i < 12; i++) EXPECT_EQ(ctrl(i).focused, 0);
    }
}

// Ranges reaching past line 11 are taken as ending there; a first index above the last
// one, or a focus outside the range, leaves navigation doing nothing: the character
// typed before the focus key is then still pending.
TEST_F(DialogTest, MalformedFocusRanges) {
    struct Case {
        uint8_t focus, first, last, code, expected;
        bool navigates;
    } cases[] = {
        {11, 10, 40, TAVLO_KEY_DOWN, 10, true},   {10, 10, 40, TAVLO_KEY_UP, 11, true},
        {11, 200, 255, TAVLO_KEY_DOWN, 11, true}, {11, 200, 255, TAVLO_KEY_UP, 11, true},
        {3, 5, 2, TAVLO_KEY_DOWN, 3, false},      {3, 5, 2, TAVLO_KEY_UP, 3, false},
        {11, 13, 12, TAVLO_KEY_DOWN, 11, false},  {11, 255, 11, TAVLO_KEY_UP, 11, false},
        {1, 3, 5, TAVLO_KEY_DOWN, 1, false},      {7, 3, 5, TAVLO_KEY_UP, 7, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "focus " << int(c.focus) << " range " << int(c.first)
                                        << ".." << int(c.last) << " code " << int(c.code));
        info = form();
        for (int i = 0; i < 12; i++) set_line(info, i, 0, 5 * i, 132, 5, 90, TAVLO_CTRL_EDIT, "");
        info.focus = c.focus;
        info.first_focus = c.first;
        info.last_focus = c.last;
        open();
        keys({2, c.code});
        EXPECT_EQ(dlg->focus, c.expected);
        int focused = 0;
        for (int i = 0; i < 12; i++) focused += ctrl(i).focused;
        EXPECT_EQ(focused, 1);
        EXPECT_EQ(ctrl(c.expected).focused, 1);
        EXPECT_EQ(ctrl(c.focus).tap_pending, c.navigates ? 0 : 1);
        keys({3});  // the other keys still act on the focused line
        EXPECT_STRNE(ctrl(c.expected).value, "");
    }
}

// Texts without their NUL are read as 63 characters; the write-back stays in its field.
TEST_F(DialogTest, TextsWithoutTheirNul) {
    std::unique_ptr<DisplayInfo> heap(new DisplayInfo(form()));
    DisplayLine &last = heap->lines[11];
    memset(last.label, 'L', sizeof last.label);
    memset(last.value, 'v', sizeof last.value);
    heap->focus = heap->first_focus = heap->last_focus = 11;
    last.type = TAVLO_CTRL_EDIT;
    open_dlg(dlg, heap.get());
    EXPECT_EQ(std::string(ctrl(11).label), std::string(63, 'L'));
    EXPECT_EQ(std::string(ctrl(11).value), std::string(63, 'v'));
    EXPECT_EQ(key(2), 0);  // a full value takes nothing
    EXPECT_EQ(key(TAVLO_KEY_OK), 1);
    EXPECT_EQ(std::string(last.value), std::string(63, 'v'));
    EXPECT_EQ(std::string(last.label, sizeof last.label), std::string(64, 'L'));
}

TEST_F(DialogTest, ACountAboveTwelveDrawsTheTwelveControls) {
    open();
    const devsim::Glass glass = devsim::glass();
    dlg->count = 255;
    dlg_show(dlg, 1);
    EXPECT_EQ(devsim::glass(), glass);
}

// A host may widen the dialog it reaches through gp_dlgdisplay. The picture's length,
// width x height / 8, then does not fit an int as a product of two ints.
TEST_F(DialogTest, ThePictureLengthOfTheWidestDialogDoesNotOverflow) {
    const size_t rows_shown = TAVLO_LCD_HEIGHT;
    std::vector<uint8_t> picture(rows_shown * 65535 / 8 + 1, 0xFF);
    dlg->width = 65535;
    dlg->height = 65535;
    dlg->background = reinterpret_cast<uintptr_t>(picture.data());
    dlg_show(dlg, 1);
    EXPECT_EQ(devsim::glass().ink_count(), TAVLO_LCD_WIDTH * TAVLO_LCD_HEIGHT);
}

TEST_F(DialogTest, NullPointersDoNothing) {
    open();
    const Dlg before = *dlg;
    const int refreshes = devsim::refresh_count();
    testlog::clear();
    open_dlg(nullptr, &info);
    dlg_show(nullptr, 1);
    dlg_next_item(nullptr);
    dlg_prev_item(nullptr);
    dlg->load(nullptr, &info);
    dlg->load(dlg, nullptr);
    dlg->blink(nullptr);
    EXPECT_EQ(dlg->handle_key(nullptr, TAVLO_KEY_OK), -1);
    EXPECT_EQ(memcmp(dlg, &before, sizeof before), 0);
    EXPECT_EQ(devsim::refresh_count(), refreshes);
    EXPECT_TRUE(testlog::lines().empty());
}

TEST_F(DialogTest, ABlinkTickTogglesTheFocusedCursorAndRedraws) {
    open();
    const int refreshes = devsim::refresh_count();
    blink();
    EXPECT_EQ(ctrl(kUser).cursor_visible, 1);
    EXPECT_EQ(ctrl(kUser).blink_count, 1);
    EXPECT_EQ(ctrl(kPassword).blink_count, 0);
    blink();
    EXPECT_EQ(ctrl(kUser).cursor_visible, 0);
    EXPECT_EQ(devsim::refresh_count(), refreshes + 2);
}
