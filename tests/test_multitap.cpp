// Multi-tap text entry: the key lists of the four modes, cycling, insertion and deletion
// at the cursor, and the 63-character limit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tavlo.h"

namespace {

enum Mode { kCapitals = 0, kSmall = 1, kDigits = 2, kMixed = 3 };

const char kSymbols[] = "*.!@$^-_+{}[]():;\"/,'<>~#";

Ctrl edit_line(const char *value = "", uint8_t type = TAVLO_CTRL_EDIT) {
    Ctrl ctrl;
    ctrl_init(&ctrl, type, 0, 0, 132, 14, 90, 0, "User:", value);
    return ctrl;
}

// Plays a script on a control: a key character is pressed, "." is one blink tick,
// "<" and ">" move the cursor, "~" switches the input mode.
void play(Ctrl *ctrl, const std::string &script) {
    for (char c : script) {
        if (c == '.')
            ctrl_show_cursor(ctrl, !ctrl->cursor_visible);
        else if (c == '<')
            ctrl_move_left(ctrl);
        else if (c == '>')
            ctrl_move_right(ctrl);
        else if (c == '~')
            ctrl_switch_input(ctrl);
        else
            ASSERT_EQ(ctrl_add_char(ctrl, c), 0) << "key " << c;
    }
}

// The characters under each key, "0" to "9", "*", "#", in the order that presses give them.
const char *const kLists[4][12] = {
    {" 0", "1", "ABC", "DEF", "GHI", "JKL", "MNO", "PQRS", "TUV", "WXYZ", kSymbols, "#"},
    {" 0", "1", "abc", "def", "ghi", "jkl", "mno", "pqrs", "tuv", "wxyz", kSymbols, "#"},
    {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "*.:@-/", "#"},
    {"0 ", "1", "2abcABC", "3defDEF", "4ghiGHI", "5jklJKL", "6mnoMNO", "7pqrsPQRS", "8tuvTUV",
     "9wxyzWXYZ", kSymbols, "#"},
};

const char kKeys[] = "0123456789*#";

}  // namespace

TEST(MultiTapTables, CaptionsOfTheFourModes) {
    const char *captions[] = {"ABC", "abc", "123", "1Ab"};
    for (int mode = 0; mode < 4; mode++) {
        EXPECT_STREQ(g_input_text[mode], captions[mode]);
        EXPECT_EQ(g_input_text[mode][4], '\0');
        EXPECT_EQ(ctrl_get_input_text(mode), g_input_text[mode]);
    }
    for (int mode : {4, 7, 255}) EXPECT_STREQ(ctrl_get_input_text(mode), "abc") << mode;
}

TEST(MultiTapTables, EveryListIsNulPaddedToThirtyBytes) {
    EXPECT_EQ(sizeof g_input_char_list, 4u * 12 * 30);
    for (int mode = 0; mode < 4; mode++)
        for (int key = 0; key < 12; key++) {
            const char *entry = g_input_char_list[mode][key];
            EXPECT_STREQ(entry, kLists[mode][key]) << "mode " << mode << " key " << kKeys[key];
            for (size_t i = std::string(entry).size(); i < 30; i++)
                EXPECT_EQ(entry[i], '\0') << "mode " << mode << " key " << key << " byte " << i;
        }
    EXPECT_EQ(std::string(kSymbols).size(), 25u);
}

// Pressing a key again and again within the window walks through its list and wraps;
// a one-character list adds a new character with each press instead.
TEST(MultiTap, EveryKeyOfEveryModeCyclesThroughItsList) {
    for (int mode = 0; mode < 4; mode++)
        for (int key = 0; key < 12; key++) {
            const std::string list = kLists[mode][key];
            Ctrl ctrl = edit_line();
            ctrl.input_mode = mode;
            std::string seen;
            for (size_t press = 0; press <= list.size(); press++) {
                ASSERT_EQ(ctrl_add_char(&ctrl, kKeys[key]), 0);
                seen += ctrl.value[ctrl.cursor_index - 1];
            }
            SCOPED_TRACE(testing::Message() << "mode " << mode << " key " << kKeys[key]);
            if (list.size() > 1) {
                EXPECT_EQ(seen, list + list[0]);
                EXPECT_EQ(std::string(ctrl.value), std::string(1, list[0]));
                EXPECT_EQ(ctrl.tap_pending, 1);
            } else {
                EXPECT_EQ(std::string(ctrl.value), list + list);
                EXPECT_EQ(ctrl.tap_pending, 0);
            }
        }
}

TEST(MultiTap, Sequences) {
    struct Case {
        int mode;
        const char *script;
        const char *value;
        int cursor;
        int pending;
    } cases[] = {
        {kSmall, "2", "a", 1, 1},
        {kSmall, "22", "b", 1, 1},
        {kSmall, "2222", "a", 1, 1},
        {kSmall, "23", "ad", 2, 1},
        {kSmall, "2.2", "b", 1, 1},    // one tick: still cycling
        {kSmall, "2..2", "aa", 2, 1},  // two ticks end the window
        {kSmall, "2>2", "aa", 2, 1},   // a move ends it at once
        {kSmall, "2<2", "aa", 1, 1},   // the new one goes in front
        {kSmall, "1", "1", 1, 0},
        {kSmall, "11", "11", 2, 0},
        {kSmall, "##", "##", 2, 0},
        {kSmall, "2#2", "a#a", 3, 1},
        {kCapitals, "0", " ", 1, 1},
        {kCapitals, "00", "0", 1, 1},
        {kCapitals, "7777", "S", 1, 1},
        {kMixed, "0", "0", 1, 1},
        {kMixed, "00", " ", 1, 1},
        {kMixed, "2222", "c", 1, 1},
        {kMixed, "22222", "A", 1, 1},
        {kMixed, "999999999", "Z", 1, 1},
        {kDigits, "2233", "2233", 4, 0},
        {kDigits, "**", ".", 1, 1},
        {kDigits, "*******", "*", 1, 1},
        {kDigits, "1*1", "1*1", 3, 0},
        // A mode switch keeps the pending character: the same key cycles on in the new
        // mode's list, from the next position.
        {kSmall, "22~~~2", "C", 1, 1},
        {kSmall, "2~2", "a2", 2, 0},  // "123" has one character under "2"
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " script \"" << c.script << "\"");
        Ctrl ctrl = edit_line();
        ctrl.input_mode = c.mode;
        play(&ctrl, c.script);
        EXPECT_STREQ(ctrl.value, c.value);
        EXPECT_EQ(ctrl.cursor_index, c.cursor);
        EXPECT_EQ(ctrl.tap_pending, c.pending);
    }
}

TEST(MultiTap, InsertsAndCyclesAtTheCursor) {
    Ctrl ctrl = edit_line("ac");
    ctrl.cursor_index = 1;
    ASSERT_EQ(ctrl_add_char(&ctrl, '2'), 0);
    EXPECT_STREQ(ctrl.value, "aac");
    EXPECT_EQ(ctrl.cursor_index, 2);
    ASSERT_EQ(ctrl_add_char(&ctrl, '2'), 0);
    EXPECT_STREQ(ctrl.value, "abc");
    EXPECT_EQ(ctrl.cursor_index, 2);
}

TEST(MultiTap, APasswordLineTakesTheSameCharactersInClear) {
    Ctrl ctrl = edit_line("", TAVLO_CTRL_PASSWORD);
    play(&ctrl, "22.3..7777");
    EXPECT_STREQ(ctrl.value, "bds");
}

TEST(MultiTap, KeysThatAreNotTaken) {
    Ctrl label = edit_line("x", TAVLO_CTRL_LABEL);
    Ctrl other_type = edit_line("x", 3);
    Ctrl edit = edit_line("x");
    for (Ctrl *ctrl : {&label, &other_type}) {
        const Ctrl before = *ctrl;
        EXPECT_EQ(ctrl_add_char(ctrl, '2'), -1);
        EXPECT_EQ(memcmp(ctrl, &before, sizeof before), 0);
    }
    for (char key : {'a', 'A', ' ', '\0', '+', static_cast<char>(0xB2)}) {
        const Ctrl before = edit;
        EXPECT_EQ(ctrl_add_char(&edit, key), -1) << static_cast<int>(key);
        EXPECT_EQ(memcmp(&edit, &before, sizeof before), 0);
    }
    EXPECT_EQ(ctrl_add_char(nullptr, '2'), -1);
}

TEST(MultiTap, DeleteRemovesTheCharacterInFrontOfTheCursor) {
    Ctrl ctrl = edit_line("abc");
    ASSERT_EQ(ctrl.cursor_index, 3);
    EXPECT_EQ(ctrl_del_char(&ctrl), 0);
    EXPECT_STREQ(ctrl.value, "ab");
    EXPECT_EQ(ctrl.cursor_index, 2);
    ctrl.cursor_index = 1;
    EXPECT_EQ(ctrl_del_char(&ctrl), 0);
    EXPECT_STREQ(ctrl.value, "b");
    EXPECT_EQ(ctrl.cursor_index, 0);
    EXPECT_EQ(memcmp(ctrl.value, "b\0\0\0", 4), 0);
}

TEST(MultiTap, DeleteEndsThePendingCharacter) {
    Ctrl ctrl = edit_line();
    play(&ctrl, "23");
    EXPECT_EQ(ctrl_del_char(&ctrl), 0);
    EXPECT_EQ(ctrl.blink_count, 2);
    EXPECT_EQ(ctrl.tap_pending, 0);
    play(&ctrl, "2");  // the window is over: a new character
    EXPECT_STREQ(ctrl.value, "aa");
}

TEST(MultiTap, DeleteAtTheStartChangesNothing) {
    Ctrl ctrl = edit_line("abc");
    ctrl.cursor_index = 0;
    ctrl.blink_count = 1;
    ctrl.tap_pending = 1;
    ctrl.dirty = 0;
    const Ctrl before = ctrl;
    EXPECT_EQ(ctrl_del_char(&ctrl), -1);
    EXPECT_EQ(memcmp(&ctrl, &before, sizeof before), 0);
    EXPECT_EQ(ctrl_del_char(nullptr), -1);
}

TEST(MultiTap, MovesStopAtTheEndsButStillEndTheWindow) {
    Ctrl ctrl = edit_line("ab");
    ctrl_move_left(&ctrl);
    ctrl_move_left(&ctrl);
    ctrl_move_left(&ctrl);
    EXPECT_EQ(ctrl.cursor_index, 0);
    for (int i = 0; i < 5; i++) ctrl_move_right(&ctrl);
    EXPECT_EQ(ctrl.cursor_index, 2);

    play(&ctrl, "2");
    ctrl.dirty = 0;
    ctrl_move_right(&ctrl);
    EXPECT_EQ(ctrl.cursor_index, 3);
    EXPECT_EQ(ctrl.blink_count, 2);
    EXPECT_EQ(ctrl.tap_pending, 0);
    EXPECT_EQ(ctrl.dirty, 1);

    ctrl.cursor_index = 0;
    play(&ctrl, "2");
    ctrl_move_left(&ctrl);
    EXPECT_EQ(ctrl.cursor_index, 0);
    EXPECT_EQ(ctrl.tap_pending, 0);

    ctrl_move_left(nullptr);
    ctrl_move_right(nullptr);
}

TEST(MultiTap, SwitchInputGoesRoundTheFourModes) {
    Ctrl ctrl = edit_line();
    std::string captions;
    for (int i = 0; i < 4; i++) {
        ctrl_switch_input(&ctrl);
        captions += ctrl_get_input_text(ctrl.input_mode);
        captions += ' ';
    }
    EXPECT_EQ(captions, "123 1Ab ABC abc ");
    EXPECT_EQ(ctrl.input_mode, 1);
    ctrl_switch_input(nullptr);
}

// A control whose mode a host set out of range types in "abc", like its caption says.
TEST(MultiTap, ModeAboveThreeTypesSmallLetters) {
    Ctrl ctrl = edit_line();
    ctrl.input_mode = 9;
    play(&ctrl, "22");
    EXPECT_STREQ(ctrl.value, "b");
}

TEST(MultiTapLimit, AFullValueTakesNoCharacter) {
    const std::string full(63, 'x');
    Ctrl ctrl = edit_line(full.c_str());
    ASSERT_EQ(ctrl.cursor_index, 63);
    const Ctrl before = ctrl;
    EXPECT_EQ(ctrl_add_char(&ctrl, '2'), -1);
    EXPECT_EQ(ctrl_add_char(&ctrl, '1'), -1);
    EXPECT_EQ(memcmp(&ctrl, &before, sizeof before), 0);
}

// A press that cannot be inserted leaves no pending state behind; if it did, its next
// press would count as cycling and remove the character that the user typed last.
TEST(MultiTapLimit, APressOnAFullValueKeepsWhatWasTyped) {
    const std::string almost(62, 'x');
    Ctrl ctrl = edit_line(almost.c_str());
    play(&ctrl, "2");
    ASSERT_EQ(std::string(ctrl.value), almost + "a");
    const Ctrl before = ctrl;
    EXPECT_EQ(ctrl_add_char(&ctrl, '3'), -1);
    EXPECT_EQ(memcmp(&ctrl, &before, sizeof before), 0);
    EXPECT_EQ(ctrl_add_char(&ctrl, '3'), -1);
    EXPECT_EQ(std::string(ctrl.value), almost + "a");
    // The pending character itself still cycles: removing it makes room.
    EXPECT_EQ(ctrl_add_char(&ctrl, '2'), 0);
    EXPECT_EQ(std::string(ctrl.value), almost + "b");
    EXPECT_EQ(ctrl.cursor_index, 63);
}

TEST(MultiTapLimit, TheSixtyFourthCharacterIsRefusedMidValue) {
    Ctrl ctrl = edit_line(std::string(63, 'x').c_str());
    ctrl.cursor_index = 10;
    EXPECT_EQ(ctrl_add_char(&ctrl, '#'), -1);
    EXPECT_EQ(std::string(ctrl.value), std::string(63, 'x'));
    EXPECT_EQ(ctrl_del_char(&ctrl), 0);
    EXPECT_EQ(ctrl_add_char(&ctrl, '#'), 0);
    EXPECT_EQ(std::string(ctrl.value), std::string(9, 'x') + "#" + std::string(53, 'x'));
    EXPECT_EQ(ctrl.value[63], '\0');
}

// A host may write a control itself: a value without its NUL and a cursor past the end
// are read as 63 characters and the end, and nothing beyond the record is touched.
TEST(MultiTapLimit, AControlWrittenByTheHostStaysInsideItsRecord) {
    struct Guarded {
        Ctrl ctrl;
        char after[64];
    } guarded;
    memset(guarded.after, 0x5A, sizeof guarded.after);
    guarded.ctrl = edit_line();
    memset(guarded.ctrl.value, 'x', sizeof guarded.ctrl.value);
    guarded.ctrl.cursor_index = 200;

    EXPECT_EQ(ctrl_add_char(&guarded.ctrl, '2'), -1);
    EXPECT_EQ(ctrl_del_char(&guarded.ctrl), 0);
    EXPECT_EQ(guarded.ctrl.cursor_index, 62);
    EXPECT_EQ(std::string(guarded.ctrl.value), std::string(62, 'x'));
    EXPECT_EQ(ctrl_add_char(&guarded.ctrl, '2'), 0);
    EXPECT_EQ(std::string(guarded.ctrl.value), std::string(62, 'x') + "a");
    for (char c : guarded.after) ASSERT_EQ(c, 0x5A);
}
