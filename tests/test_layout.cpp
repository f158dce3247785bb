// The records that cross the library boundary, laid out as a host built on its own sees
// them: on 32-bit ARM and on 64-bit hosts.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tavlo.h"

namespace {

// Pins the binary layout of the shared records twice, at compile time and at run time. Static
// assertions compare field offsets, sizes and alignments with literal numbers, so a moved field
// stops the build. The Layout tests then act as a host that has only those numbers: one fills a
// raw byte buffer, opens a dialog on it and reads the result back by offset, the other looks up
// symbol names. The pointer width selects the expected number wherever a pointer shifts the fields
// behind it.
constexpr bool k32 = sizeof(void *) == 4;
static_assert(sizeof(void *) == 4 || sizeof(void *) == 8, "32-bit or 64-bit pointers");

// Both offsets are given at each use, and k32 picks the one for the current build, so one
// compilation checks one column. The other column needs a build of the other pointer width.
#define AT(record, field, offset32, offset64)                                 \
    static_assert(offsetof(record, field) == (k32 ? (offset32) : (offset64)), \
                  #record "." #field " is not where a host looks for it")
// For fields with no pointer in front of them, whose offset is the same in both builds.
#define AT_ALL(record, field, offset) AT(record, field, offset, offset)

AT_ALL(FontHeader, signature, 0);
AT_ALL(FontHeader, blob_size, 2);
AT_ALL(FontHeader, tag, 4);
AT_ALL(FontHeader, first_code, 6);
AT_ALL(FontHeader, last_code, 8);
AT_ALL(FontHeader, record_size, 10);
AT_ALL(FontHeader, first_offset, 12);
static_assert(sizeof(FontHeader) == 14 && alignof(FontHeader) == 2, "FontHeader");

AT_ALL(Glyph, width, 0);
AT_ALL(Glyph, height, 1);
AT_ALL(Glyph, bits, 2);
static_assert(sizeof(Glyph) == 28 && alignof(Glyph) == 1, "Glyph");

AT_ALL(TextAttr, reserved, 0);
AT_ALL(TextAttr, option, 1);
AT_ALL(TextAttr, reverse, 2);
AT_ALL(TextAttr, align, 3);
AT_ALL(TextAttr, cursor_index, 4);
AT_ALL(TextAttr, cursor_visible, 5);
AT_ALL(TextAttr, invert_last, 6);
static_assert(sizeof(TextAttr) == 7 && alignof(TextAttr) == 1, "TextAttr");

AT_ALL(Ctrl, x, 0);
AT_ALL(Ctrl, y, 2);
AT_ALL(Ctrl, width, 4);
AT_ALL(Ctrl, height, 6);
AT_ALL(Ctrl, value_width, 8);
AT_ALL(Ctrl, type, 10);
AT_ALL(Ctrl, extra, 11);
AT_ALL(Ctrl, dirty, 12);
AT_ALL(Ctrl, hidden, 13);
AT_ALL(Ctrl, text_option, 14);
AT_ALL(Ctrl, spare1, 15);
AT_ALL(Ctrl, focused, 16);
AT_ALL(Ctrl, round_a, 17);
AT_ALL(Ctrl, round_b, 18);
AT_ALL(Ctrl, font_size, 20);
AT_ALL(Ctrl, bkcolor, 22);
AT_ALL(Ctrl, fgcolor, 24);
AT_ALL(Ctrl, value_y, 26);
AT_ALL(Ctrl, spare2, 27);
AT_ALL(Ctrl, align, 28);
AT_ALL(Ctrl, reverse, 29);
AT_ALL(Ctrl, frame, 30);
AT_ALL(Ctrl, cursor_index, 31);
AT_ALL(Ctrl, cursor_visible, 32);
AT_ALL(Ctrl, input_mode, 33);
AT_ALL(Ctrl, blink_count, 34);
AT_ALL(Ctrl, last_key, 35);
AT_ALL(Ctrl, tap_index, 36);
AT_ALL(Ctrl, tap_pending, 37);
AT_ALL(Ctrl, label, 38);
AT_ALL(Ctrl, value, 102);
// value starts at 102 and the record ends at 166, which leaves 64 bytes: 63 characters and the
// NUL.
static_assert(sizeof(Ctrl) == 166 && alignof(Ctrl) == 2, "Ctrl");

AT_ALL(DisplayLine, x, 0);
AT_ALL(DisplayLine, y, 4);
AT_ALL(DisplayLine, width, 8);
AT_ALL(DisplayLine, height, 12);
AT_ALL(DisplayLine, value_width, 16);
AT_ALL(DisplayLine, align, 20);
AT_ALL(DisplayLine, font_size, 21);
AT_ALL(DisplayLine, frame, 22);
AT_ALL(DisplayLine, reverse, 23);
AT_ALL(DisplayLine, type, 24);
AT_ALL(DisplayLine, label, 25);
AT_ALL(DisplayLine, value, 89);
// The alignment of 4 keeps the size a multiple of 4, so x stays aligned in each element of an
// array with a stride of 156.
static_assert(sizeof(DisplayLine) == 156 && alignof(DisplayLine) == 4, "DisplayLine");

AT_ALL(DisplayInfo, focus, 0);
AT_ALL(DisplayInfo, first_focus, 1);
AT_ALL(DisplayInfo, last_focus, 2);
// The three bytes in front end at 3; pointer alignment moves this field to 4 or to 8.
AT(DisplayInfo, background, 4, 8);
AT(DisplayInfo, lines, 8, 16);
// Twelve lines of 156 bytes take 1872, which added to the start of the array gives 8 + 1872 = 1880
// or 16 + 1872 = 1888.
static_assert(sizeof(DisplayInfo) == (k32 ? 1880 : 1888) && alignof(DisplayInfo) == (k32 ? 4 : 8),
              "DisplayInfo");

AT(Dlg, load, 0, 0);
AT(Dlg, show, 4, 8);
AT(Dlg, handle_key, 8, 16);
AT(Dlg, reserved, 12, 24);
AT(Dlg, blink, 16, 32);
AT(Dlg, x, 20, 40);
AT(Dlg, y, 22, 42);
AT(Dlg, width, 24, 44);
AT(Dlg, height, 26, 46);
AT(Dlg, id, 28, 48);
AT(Dlg, dirty, 29, 49);
AT(Dlg, count, 30, 50);
AT(Dlg, focus, 31, 51);
AT(Dlg, first_focus, 32, 52);
AT(Dlg, last_focus, 33, 53);
AT(Dlg, background, 36, 56);
AT(Dlg, ctrls, 40, 64);
// Follows twelve controls of 166 bytes, 1992 in all: 40 + 1992 = 2032, or 64 + 1992 = 2056.
AT(Dlg, display_info, 2032, 2056);
static_assert(sizeof(Dlg) == (k32 ? 2036 : 2064) && alignof(Dlg) == (k32 ? 4 : 8), "Dlg");

AT_ALL(UserSetting, title, 0);
AT_ALL(UserSetting, user_label, 64);
AT_ALL(UserSetting, password_label, 128);
AT_ALL(UserSetting, user, 192);
AT_ALL(UserSetting, password, 256);
AT_ALL(UserSetting, spare, 320);
AT_ALL(UserSetting, result, 324);
static_assert(sizeof(UserSetting) == 328 && alignof(UserSetting) == 4, "UserSetting");

AT_ALL(UpdateInfo, text, 0);
// sizeof does not evaluate its operand, so no UpdateInfo is created here. With the total of 576
// below, the record holds nine texts.
static_assert(sizeof(UpdateInfo{}.text[0]) == 64, "UpdateInfo: 64-byte texts");
static_assert(sizeof(UpdateInfo) == 576 && alignof(UpdateInfo) == 1, "UpdateInfo");

// A host that knows the records only by these offsets, as one compiled elsewhere does.
constexpr size_t kLines = k32 ? 8 : 16;
// Literal on purpose: with sizeof the run-time test would follow a changed header instead of
// noticing the change.
constexpr size_t kLineSize = 156;
constexpr size_t kCtrls = k32 ? 40 : 64;
constexpr size_t kCtrlSize = 166;
constexpr size_t kDisplayInfo = k32 ? 2032 : 2056;

// memcpy writes the value in the machine's own byte order and needs neither an aligned address nor
// an int32_t object there.
void put32(unsigned char *at, int32_t value) { memcpy(at, &value, 4); }
uint16_t get16(const unsigned char *at) {
    uint16_t value;
    memcpy(&value, at, 2);
    return value;
}

}  // namespace

TEST(Layout, AHostFillsATemplateAndReadsTheDialogByOffset) {
    // The buffer is later used as a DisplayInfo, whose alignment is up to 8. The zero fill leaves
    // background null and the other eleven lines empty.
    alignas(8) unsigned char info[k32 ? 1880 : 1888] = {};
    info[0] = 1;  // focus
    info[1] = 1;  // first_focus
    info[2] = 2;  // last_focus
    unsigned char *line = info + kLines + 1 * kLineSize;
    put32(line + 0, 3);
    put32(line + 4, 13);
    put32(line + 8, 129);
    put32(line + 12, 14);
    put32(line + 16, 90);
    line[20] = 2;  // align
    line[22] = 1;  // frame
    line[24] = 1;  // type: edit line
    strcpy(reinterpret_cast<char *>(line + 25), "User:");
    strcpy(reinterpret_cast<char *>(line + 89), "admin");

    Dlg *dlg = dlg_init();
    ASSERT_NE(dlg, nullptr);
    open_dlg(dlg, reinterpret_cast<DisplayInfo *>(info));

    const unsigned char *raw = reinterpret_cast<const unsigned char *>(dlg);
    const unsigned char *ctrl = raw + kCtrls + 1 * kCtrlSize;
    EXPECT_EQ(raw[k32 ? 31 : 51], 1);   // focus
    // The count covers all twelve slots, although the template fills just one.
    EXPECT_EQ(raw[k32 ? 30 : 50], 12);  // count
    // The template holds these five measures as 32-bit integers, the control as 16-bit ones, hence
    // put32 on the way in and get16 on the way out.
    EXPECT_EQ(get16(ctrl + 0), 3);
    EXPECT_EQ(get16(ctrl + 2), 13);
    EXPECT_EQ(get16(ctrl + 4), 129);
    EXPECT_EQ(get16(ctrl + 6), 14);
    EXPECT_EQ(get16(ctrl + 8), 90);
    EXPECT_EQ(ctrl[10], 1);  // type
    // No line field supplies this; it follows from the template's focus of 1.
    EXPECT_EQ(ctrl[16], 1);  // focused
    EXPECT_EQ(ctrl[28], 2);  // align
    EXPECT_EQ(ctrl[30], 1);  // frame
    EXPECT_STREQ(reinterpret_cast<const char *>(ctrl + 38), "User:");
    EXPECT_STREQ(reinterpret_cast<const char *>(ctrl + 102), "admin");
    unsigned char *target;
    memcpy(&target, raw + kDisplayInfo, sizeof target);
    // The dialog keeps the address of the host's template, so the buffer has to outlive the
    // dialog's use of it.
    EXPECT_EQ(target, info);

    // Type at the start of the value, then confirm: the host reads what was typed.
    EXPECT_EQ(dlg->handle_key(dlg, 9), 0);  // key "9": w
    EXPECT_EQ(dlg->handle_key(dlg, TAVLO_KEY_CONFIRM), 1);
    // Read from the host's buffer, not from the control: the typed text has to be back in the
    // template once confirm returns 1.
    EXPECT_STREQ(reinterpret_cast<const char *>(line + 89), "wadmin");
    EXPECT_STREQ(reinterpret_cast<const char *>(line + 25), "User:");
    free(dlg);
}

TEST(Layout, TheDialogsInternalStepsAreNotExported) {
    // dlsym finds a name only in a dynamic symbol table, so null means that a host cannot bind to
    // it.
    for (const char *name : {"dlg_load", "dlg_handle_key", "dlg_blink", "ctrl_insert_char"})
        EXPECT_EQ(dlsym(RTLD_DEFAULT, name), nullptr) << name;
    // These lookups also show that the search itself works, without which the nulls above would
    // prove little. The names are plain, so the functions need C linkage.
    for (const char *name :
         {"ctrl_init", "ctrl_show", "ctrl_add_char", "dlg_init", "open_dlg", "dlg_show",
          "dlg_next_item", "dlg_prev_item", "g_input_text", "g_input_char_list"})
        EXPECT_NE(dlsym(RTLD_DEFAULT, name), nullptr) << name;
}
