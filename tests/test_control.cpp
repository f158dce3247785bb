// One control on the glass: its box, frame, label, value, password mask and cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sim/devices/devsim.h"
#include "tavlo.h"

namespace {

// Fixture for the cases that draw. Each of them starts with a fresh lcd_init, and a failed
// assertion in SetUp skips the test body. Cases that only inspect the fields of a Ctrl use plain
// TEST and need no screen.
class ControlTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(lcd_init(), 0); }
};

// Passes 0 for the extra argument and returns the control by value, so a test can then poke fields
// that have no setter, such as frame, focused or tap_pending.
Ctrl make(uint8_t type, uint16_t x, uint16_t y, uint16_t width, uint16_t height,
          uint16_t value_width, const char *label, const char *value) {
    Ctrl ctrl;
    ctrl_init(&ctrl, type, x, y, width, height, value_width, 0, label, value);
    return ctrl;
}

void clear_screen() { lcd_fill_color(0, 0, TAVLO_LCD_WIDTH, TAVLO_LCD_HEIGHT, 0); }

// The glass after drawing the control, forced, on a cleared screen.
devsim::Glass shown(Ctrl ctrl) {
    // Without the clear, ink from an earlier drawing would be counted too. The control arrives by
    // value, so drawing it resets the dirty flag of the copy and the caller's control stays as it
    // was.
    clear_screen();
    ctrl_show(&ctrl, 1);
    lcd_refresh();
    return devsim::glass();
}

// The glass after the text routine alone has drawn a text in ink on a cleared screen.
devsim::Glass text_alone(TextAttr attr, uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                         const char *text) {
    clear_screen();
    // The 12 and the 1 match the font_size and fgcolor that ctrl_init gives a control, which makes
    // the result comparable with a control's own text.
    lcd_show_text(&attr, x, y, width, height, text, 12, 1);
    lcd_refresh();
    return devsim::glass();
}

// Both corners are inclusive: a box at x 10 with width 50 is read as columns 10 to 59.
int ink_in(const devsim::Glass &glass, int x0, int y0, int x1, int y1) {
    int ink = 0;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) ink += glass.at(x, y);
    return ink;
}

}  // namespace

TEST(ControlInit, Defaults) {
    Ctrl ctrl;
    // A non-zero fill makes any field that ctrl_init forgets show up as a wrong value below.
    memset(&ctrl, 0xA5, sizeof ctrl);
    ctrl_init(&ctrl, TAVLO_CTRL_EDIT, 3, 4, 100, 14, 60, 7, "Name:", "12");
    EXPECT_EQ(ctrl.x, 3);
    EXPECT_EQ(ctrl.y, 4);
    EXPECT_EQ(ctrl.width, 100);
    EXPECT_EQ(ctrl.height, 14);
    EXPECT_EQ(ctrl.value_width, 60);
    EXPECT_EQ(ctrl.type, 1);
    EXPECT_EQ(ctrl.extra, 7);
    EXPECT_EQ(ctrl.dirty, 1);
    EXPECT_EQ(ctrl.font_size, 12);
    EXPECT_EQ(ctrl.bkcolor, 0);
    EXPECT_EQ(ctrl.fgcolor, 1);
    EXPECT_EQ(ctrl.input_mode, 1);
    // The cursor starts behind the last character, so its index is the length of "12".
    EXPECT_EQ(ctrl.cursor_index, 2);
    EXPECT_EQ(ctrl.cursor_visible, 1);
    EXPECT_STREQ(ctrl.label, "Name:");
    EXPECT_STREQ(ctrl.value, "12");
    // Everything else is cleared, the text fields behind their NULs included.
    EXPECT_EQ(ctrl.hidden | ctrl.text_option | ctrl.spare1 | ctrl.focused, 0);
    // Fields are OR-ed together because the result is zero only if every one of them is zero.
    EXPECT_EQ(ctrl.round_a | ctrl.round_b | ctrl.value_y | ctrl.spare2, 0);
    EXPECT_EQ(ctrl.align | ctrl.reverse | ctrl.frame, 0);
    EXPECT_EQ(ctrl.blink_count | ctrl.last_key | ctrl.tap_index | ctrl.tap_pending, 0);
    for (size_t i = strlen(ctrl.label); i < sizeof ctrl.label; i++) EXPECT_EQ(ctrl.label[i], 0);
    for (size_t i = strlen(ctrl.value); i < sizeof ctrl.value; i++) EXPECT_EQ(ctrl.value[i], 0);
}

TEST(ControlInit, CursorByType) {
    // Type 3 is none of the named types and gets the same treatment as a label: cursor at 0 and
    // not visible.
    struct Case {
        uint8_t type;
        int cursor;
        int visible;
    } cases[] = {
        {TAVLO_CTRL_LABEL, 0, 0}, {TAVLO_CTRL_EDIT, 2, 1}, {TAVLO_CTRL_PASSWORD, 2, 1}, {3, 0, 0}};
    for (const Case &c : cases) {
        Ctrl ctrl = make(c.type, 0, 0, 10, 10, 5, "a", "12");
        EXPECT_EQ(ctrl.cursor_index, c.cursor) << "type " << int(c.type);
        EXPECT_EQ(ctrl.cursor_visible, c.visible) << "type " << int(c.type);
    }
}

TEST(ControlInit, NullTextsAreEmptyAndLongOnesAreCut) {
    Ctrl ctrl = make(TAVLO_CTRL_EDIT, 0, 0, 10, 10, 5, nullptr, nullptr);
    EXPECT_STREQ(ctrl.label, "");
    EXPECT_STREQ(ctrl.value, "");
    EXPECT_EQ(ctrl.cursor_index, 0);

    const std::string long_text(100, 'q');
    ctrl = make(TAVLO_CTRL_PASSWORD, 0, 0, 10, 10, 5, long_text.c_str(), long_text.c_str());
    // The last byte of each text field is kept for the NUL, so 100 characters are cut to 63 and
    // the cursor index follows the cut length, not the given one.
    EXPECT_EQ(std::string(ctrl.label), std::string(63, 'q'));
    EXPECT_EQ(std::string(ctrl.value), std::string(63, 'q'));
    EXPECT_EQ(ctrl.cursor_index, 63);

    ctrl_init(nullptr, TAVLO_CTRL_EDIT, 0, 0, 10, 10, 5, 0, "a", "b");
}

TEST(ControlSetters, StoreTheirArgumentsAndMarkTheControlDirty) {
    Ctrl ctrl = make(TAVLO_CTRL_EDIT, 1, 2, 50, 14, 30, "a", "b");
    // Clears dirty first, so the 1 seen afterwards must come from the setter. The final call with
    // null has to return without a crash. One control serves all checks and keeps earlier
    // settings, so each predicate looks only at what its own setter should have stored.
    auto check = [&](const char *name, void (*set)(Ctrl *), bool (*stored)(const Ctrl &)) {
        ctrl.dirty = 0;
        set(&ctrl);
        EXPECT_TRUE(stored(ctrl)) << name;
        EXPECT_EQ(ctrl.dirty, 1) << name;
        set(nullptr);
    };
    check(
        "pos", [](Ctrl *c) { ctrl_set_pos(c, 5, 6, 70, 20); },
        [](const Ctrl &c) {
            // The value width is not among the arguments of ctrl_set_pos and must keep the 30
            // given at creation.
            return c.x == 5 && c.y == 6 && c.width == 70 && c.height == 20 && c.value_width == 30;
        });
    check(
        "align", [](Ctrl *c) { ctrl_set_align(c, TAVLO_ALIGN_RIGHT); },
        [](const Ctrl &c) { return c.align == TAVLO_ALIGN_RIGHT; });
    check(
        "reverse", [](Ctrl *c) { ctrl_set_reverse(c, 1); },
        [](const Ctrl &c) { return c.reverse == 1; });
    // This value needs the full 16 bits; stored in a single byte it would come back as 1.
    check(
        "bkcolor", [](Ctrl *c) { ctrl_set_bkcolor(c, 0x8001); },
        [](const Ctrl &c) { return c.bkcolor == 0x8001; });
    // The number is kept as given, not reduced to 0 or 1.
    check(
        "hide", [](Ctrl *c) { ctrl_set_hide(c, 3); }, [](const Ctrl &c) { return c.hidden == 3; });
    check(
        "roundrect", [](Ctrl *c) { ctrl_set_roundrect(c, 4, 9); },
        [](const Ctrl &c) { return c.round_a == 4 && c.round_b == 9; });
}

TEST(ControlCursor, ThreeBlinkTicksEndThePendingCharacter) {
    Ctrl ctrl = make(TAVLO_CTRL_EDIT, 0, 0, 10, 10, 5, "", "a");
    ctrl.tap_pending = 1;
    // The count rises to 1 and 2 and then stays there. The third tick finds it already at 2 and
    // clears the pending flag instead, whatever visibility is passed.
    const struct {
        uint8_t visible;
        int blink_count;
        int pending;
    } ticks[] = {{0, 1, 1}, {1, 2, 1}, {0, 2, 0}, {1, 2, 0}};
    for (const auto &tick : ticks) {
        ctrl.dirty = 0;
        ctrl_show_cursor(&ctrl, tick.visible);
        EXPECT_EQ(ctrl.cursor_visible, tick.visible);
        EXPECT_EQ(ctrl.blink_count, tick.blink_count);
        EXPECT_EQ(ctrl.tap_pending, tick.pending);
        EXPECT_EQ(ctrl.dirty, 1);
    }
    ctrl_show_cursor(nullptr, 1);
}

TEST_F(ControlTest, AZeroSizedControlIsNeverDrawn) {
    // One zero dimension is enough to suppress drawing. Reverse and frame are switched on so that
    // even a partly drawn control would leave ink.
    for (auto size : {std::make_pair(0, 14), std::make_pair(50, 0)}) {
        Ctrl ctrl = make(TAVLO_CTRL_EDIT, 0, 0, size.first, size.second, 0, "Label", "value");
        ctrl.reverse = 1;
        ctrl.frame = 1;
        EXPECT_EQ(shown(ctrl).ink_count(), 0);
        clear_screen();
        ctrl_show(&ctrl, 1);
        // The early return comes before the flag is reset, so the control still counts as undrawn.
        // This needs the direct call above, since shown() works on a copy.
        EXPECT_EQ(ctrl.dirty, 1);
    }
    ctrl_show(nullptr, 1);
}

TEST_F(ControlTest, AControlThatIsNotDirtyIsDrawnOnlyWhenForced) {
    Ctrl ctrl = make(TAVLO_CTRL_LABEL, 10, 10, 40, 12, 0, "", "");
    ctrl.reverse = 1;  // a box of ink: any drawing shows
    // The new control is dirty, so this draws even without force and resets the flag. The screen
    // is then wiped to prove that the second unforced call adds nothing.
    ctrl_show(&ctrl, 0);
    EXPECT_EQ(ctrl.dirty, 0);
    clear_screen();
    ctrl_show(&ctrl, 0);
    lcd_refresh();
    EXPECT_EQ(devsim::glass().ink_count(), 0);
    ctrl_show(&ctrl, 1);
    lcd_refresh();
    EXPECT_EQ(devsim::glass().ink_count(), 40 * 12);
}

TEST_F(ControlTest, TheFrameIsCutAtTheScreensEdges) {
    // The box would reach column 139. Its right edge is moved in to 131, leaving 32 columns.
    Ctrl right = make(TAVLO_CTRL_LABEL, 100, 20, 40, 10, 0, "", "");
    right.frame = 1;
    devsim::Glass glass = shown(right);
    EXPECT_EQ(ink_in(glass, 131, 20, 131, 29), 10);  // right edge on the last column
    EXPECT_EQ(ink_in(glass, 100, 20, 100, 29), 10);
    EXPECT_EQ(ink_in(glass, 100, 20, 131, 20), 32);
    EXPECT_EQ(ink_in(glass, 100, 29, 131, 29), 32);
    // The sides add only 8 rows each, because their corner pixels already belong to the horizontal
    // edges: 64 + 16 = 80.
    EXPECT_EQ(glass.ink_count(), 2 * 32 + 2 * 8);

    Ctrl bottom = make(TAVLO_CTRL_LABEL, 5, 60, 20, 8, 0, "", "");
    // Focus alone draws the same frame as the frame flag. Rows 60 to 67 are cut to 60 to 63, so
    // each side adds two rows between the horizontal edges.
    bottom.focused = 1;
    glass = shown(bottom);
    EXPECT_EQ(ink_in(glass, 5, 63, 24, 63), 20);  // bottom edge on the last row
    EXPECT_EQ(ink_in(glass, 5, 60, 24, 60), 20);
    EXPECT_EQ(glass.ink_count(), 2 * 20 + 2 * 2);
}

// Columns past 131 are bits of the next row in the shadow bitmap, so the fill's last
// eight columns come out at the left edge one row lower.
TEST_F(ControlTest, TheFillAndTheRedrawRegionAreNotCut) {
    Ctrl ctrl = make(TAVLO_CTRL_LABEL, 100, 20, 40, 10, 0, "", "");
    ctrl.reverse = 1;
    uint16_t min_x, min_y, max_x, max_y;
    lcd_get_redraw(&min_x, &min_y, &max_x, &max_y);  // starts the region afresh
    const devsim::Glass glass = shown(ctrl);
    EXPECT_EQ(glass.ink_count(), 40 * 10);
    EXPECT_EQ(ink_in(glass, 100, 20, 131, 29), 32 * 10);
    EXPECT_EQ(ink_in(glass, 0, 21, 7, 30), 8 * 10);
    lcd_get_redraw(&min_x, &min_y, &max_x, &max_y);
    // The region keeps the uncut edge, 100 + 40 - 1 = 139, although the last column is 131.
    EXPECT_EQ(max_x, 139);
    EXPECT_EQ(max_y, 29);
}

TEST_F(ControlTest, AHiddenFocusedControlIsAnEmptyFramedBox) {
    Ctrl ctrl = make(TAVLO_CTRL_EDIT, 10, 10, 50, 14, 30, "Label", "value");
    ctrl.focused = 1;
    ctrl_set_hide(&ctrl, 1);
    const devsim::Glass glass = shown(ctrl);
    // The two sides add 12 rows each, 14 less the corners. The check on the interior then shows
    // that neither text nor cursor was drawn.
    EXPECT_EQ(glass.ink_count(), 2 * 50 + 2 * 12);
    EXPECT_EQ(ink_in(glass, 11, 11, 58, 22), 0);
}

// The label has no cursor and is aligned and cut in its own area, the box less the
// value's; the value is drawn in its area with the control's cursor.
TEST_F(ControlTest, LabelAndValueGoWhereTheTextRoutinePutsThem) {
    for (uint8_t align : {TAVLO_ALIGN_LEFT, TAVLO_ALIGN_CENTRE, TAVLO_ALIGN_RIGHT})
        for (const char *text : {"Name:", "A label wider than its area"}) {
            Ctrl ctrl = make(TAVLO_CTRL_EDIT, 4, 6, 120, 14, 80, text, "abc");
            ctrl.value_y = 3;
            ctrl.cursor_index = 1;
            ctrl.tap_pending = 1;
            ctrl.align = align;
            const devsim::Glass glass = shown(ctrl);

            TextAttr label = {};
            label.cursor_index = 255;
            label.align = align;
            const devsim::Glass label_glass = text_alone(label, 4, 6, 40, 14, text);
            TextAttr value = {};
            value.cursor_index = 1;
            value.cursor_visible = 1;
            value.invert_last = 1;
            value.align = align;
            const devsim::Glass value_glass = text_alone(value, 44, 9, 80, 14, "abc");

            int differences = 0;
            for (int y = 0; y < devsim::kHeight; y++)
                for (int x = 0; x < devsim::kWidth; x++)
                    differences += glass.at(x, y) != (label_glass.at(x, y) || value_glass.at(x, y));
            EXPECT_EQ(differences, 0) << "align " << int(align) << ", " << text;
            EXPECT_GT(ink_in(glass, 4, 6, 43, 19), 0);
        }
    // Left-aligned, the cursor bar spans the value's rows, three below the box.
    Ctrl ctrl = make(TAVLO_CTRL_EDIT, 4, 6, 120, 14, 80, "Name:", "abc");
    ctrl.value_y = 3;
    ctrl.cursor_index = 1;
    EXPECT_TRUE(shown(ctrl).at(51, 22));  // in front of "b", behind "a" (5 wide)
}

TEST_F(ControlTest, ReverseVideoInvertsTheWholeBox) {
    Ctrl normal = make(TAVLO_CTRL_EDIT, 0, 10, 132, 14, 70, "Name:", "abc");
    normal.cursor_index = 2;
    normal.tap_pending = 1;
    Ctrl reversed = normal;
    ctrl_set_reverse(&reversed, 1);
    const devsim::Glass a = shown(normal);
    const devsim::Glass b = shown(reversed);
    ASSERT_GT(a.ink_count(), 0);
    int same = 0;
    for (int y = 10; y < 24; y++)
        for (int x = 0; x < 132; x++) same += a.at(x, y) == b.at(x, y);
    // No pixel may agree, so the cursor and the highlighted pending character must flip along with
    // paper and text.
    EXPECT_EQ(same, 0);
    EXPECT_EQ(b.ink_count(), 132 * 14 - a.ink_count());
}

// Paper of the ink's colour hides the texts, with or without reverse video.
TEST_F(ControlTest, BackgroundInkHidesTheTexts) {
    for (uint8_t reverse : {0, 1}) {
        Ctrl ctrl = make(TAVLO_CTRL_EDIT, 0, 10, 132, 14, 70, "Name:", "abc");
        ctrl_set_bkcolor(&ctrl, 1);
        ctrl_set_reverse(&ctrl, reverse);
        const devsim::Glass glass = shown(ctrl);
        const int box = ink_in(glass, 0, 10, 131, 23);
        // Either uniform result is accepted; what matters is that no glyph or cursor stands out
        // from the paper.
        EXPECT_TRUE(box == 0 || box == 132 * 14) << "reverse " << int(reverse);
        EXPECT_EQ(glass.ink_count(), box);
    }
}

// A password line shows "*" for each character, and the one in front of the cursor in
// clear until its second blink tick.
TEST_F(ControlTest, PasswordMask) {
    // The readable character is the one at cursor - 1: cursor 2 uncovers "b", while cursor 0 has
    // nothing in front of it and masks all three.
    struct Case {
        int cursor;
        int blink_count;
        const char *shown;
    } cases[] = {
        {3, 0, "**c"}, {3, 1, "**c"}, {3, 2, "***"}, {1, 1, "a**"},
        {2, 0, "*b*"}, {0, 0, "***"}, {0, 2, "***"},
    };
    for (const Case &c : cases) {
        Ctrl password = make(TAVLO_CTRL_PASSWORD, 0, 20, 132, 14, 90, "Passwd:", "abc");
        password.cursor_index = c.cursor;
        password.blink_count = c.blink_count;
        password.tap_pending = 1;
        // The copy keeps cursor, blink count and pending flag, so the two drawings can differ only
        // through the masking. The replacement text has the same length, which keeps the cursor
        // index valid.
        Ctrl plain = password;
        plain.type = TAVLO_CTRL_EDIT;
        strcpy(plain.value, c.shown);
        EXPECT_EQ(shown(password), shown(plain))
            << "cursor " << c.cursor << " blink_count " << c.blink_count;
    }
    // With no characters the cursor is at 0, so the mask must cope without a character in front of
    // it.
    Ctrl empty = make(TAVLO_CTRL_PASSWORD, 0, 20, 132, 14, 90, "Passwd:", "");
    Ctrl plain = empty;
    plain.type = TAVLO_CTRL_EDIT;
    EXPECT_EQ(shown(empty), shown(plain));
}

// Other types show the label only; a value written by the host without its NUL is
// read as 63 characters.
TEST_F(ControlTest, ValuesByType) {
    Ctrl label = make(TAVLO_CTRL_LABEL, 0, 20, 132, 14, 90, "Passwd:", "abc");
    Ctrl other = label;
    other.type = 7;
    Ctrl bare = make(TAVLO_CTRL_LABEL, 0, 20, 132, 14, 90, "Passwd:", "");
    // The bare label has the same value width, so the label area is equal and only a drawn value
    // could make a difference.
    EXPECT_EQ(shown(label), shown(bare));
    EXPECT_EQ(shown(other), shown(bare));

    Ctrl unterminated = make(TAVLO_CTRL_EDIT, 0, 20, 132, 14, 90, "Passwd:", "");
    memset(unterminated.value, 'x', sizeof unterminated.value);
    memset(unterminated.label, 'L', sizeof unterminated.label);
    // The control was created with an empty value, which left the cursor at 0; it is moved by hand
    // to where ctrl_init puts it for the 63 characters of the other control.
    unterminated.cursor_index = 63;
    Ctrl cut = make(TAVLO_CTRL_EDIT, 0, 20, 132, 14, 90, std::string(63, 'L').c_str(),
                    std::string(63, 'x').c_str());
    EXPECT_EQ(shown(unterminated), shown(cut));
}
