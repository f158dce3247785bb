// The ready-made screens of the upgrade program. Each builds its template on its own
// stack and shows it; only the user and password form waits for the user.
#include "tavlo.h"

#include <stddef.h>
#include <string.h>

#include "tavlo_screen_facts.h"
#include "widgets/widgets.h"

// The host fills these records in a program built apart from the library. They hold no
// pointers, so the layout is the same on the 32-bit device and on 64-bit hosts.
static_assert(sizeof(UserSetting) == 5 * 64 + 8, "UserSetting layout");
static_assert(offsetof(UserSetting, user_label) == 64, "UserSetting layout");
static_assert(offsetof(UserSetting, password_label) == 128, "UserSetting layout");
static_assert(offsetof(UserSetting, user) == 192, "UserSetting layout");
static_assert(offsetof(UserSetting, password) == 256, "UserSetting layout");
static_assert(offsetof(UserSetting, spare) == 320, "UserSetting layout");
static_assert(offsetof(UserSetting, result) == 324, "UserSetting layout");
static_assert(sizeof(UpdateInfo) == 9 * 64, "UpdateInfo layout");

namespace {

using tavlo_screens::Box;
using tavlo_screens::kSoftKeyBoxes;
using tavlo_screens::kSoftKeys;

const int kUserSettingLine = 1;
const int kPasswordLine = 2;
const int kFirstSoftKeyLine = 8;
static_assert(kFirstSoftKeyLine + 1 == TAVLO_MODE_CAPTION_LINE,
              "the input-mode caption is the second soft key");

using tavlo_screens::kProgressBar;

DisplayLine &place(DisplayInfo &info, int index, Box box, const char *label) {
    DisplayLine &line = info.lines[index];
    line.x = box.x;
    line.y = box.y;
    line.width = box.width;
    line.height = box.height;
    copy_text_field(line.label, label);
    return line;
}

// A centred caption in reverse video: titles and soft keys.
void place_caption(DisplayInfo &info, int index, Box box, const char *label) {
    DisplayLine &line = place(info, index, box, label);
    line.align = TAVLO_ALIGN_CENTRE;
    line.reverse = 1;
}

void place_input(DisplayInfo &info, int index, int32_t y, uint8_t type, const char *label) {
    DisplayLine &line = place(info, index, {0, y, 132, 12}, label);
    line.value_width = 90;
    line.type = type;
}

// Shows a template that lives on the caller's stack. The dialog must not keep its
// address once the caller has returned: a later confirmation (a waiting call with a null
// template runs on the previous screen) would write the values into a frame that is gone.
int32_t show_from_stack(DisplayInfo &info, int32_t wait) {
    int32_t result = tavlo_open_display_info(&info, wait);
    if (gp_dlgdisplay != nullptr && gp_dlgdisplay->display_info == &info)
        gp_dlgdisplay->display_info = nullptr;
    return result;
}

int32_t bar_width(int32_t percentage) {
    if (percentage > 100) return kProgressBar.width;
    if (percentage < 0) return 0;
    return percentage * kProgressBar.width / 100;
}

}  // namespace

extern "C" {

void tavlo_open_user_setting(UserSetting *setting) {
    if (setting == nullptr) return;
    DisplayInfo info;
    tavlo_displayline_init(&info);
    place_caption(info, 0, {0, 0, 132, 12}, setting->title);
    place_input(info, kUserSettingLine, 13, TAVLO_CTRL_EDIT, setting->user_label);
    place_input(info, kPasswordLine, 26, TAVLO_CTRL_PASSWORD, setting->password_label);
    for (int key = 0; key < kSoftKeys; ++key)
        place_caption(info, kFirstSoftKeyLine + key, kSoftKeyBoxes[key],
                      tavlo_screens::kFormCaptions[key]);
    info.focus = kUserSettingLine;
    info.first_focus = kUserSettingLine;
    info.last_focus = kPasswordLine;

    // 0 when the form could not wait for the user: both texts then stay empty.
    int32_t result = show_from_stack(info, 1);
    copy_text_field(setting->user, info.lines[kUserSettingLine].value);
    copy_text_field(setting->password, info.lines[kPasswordLine].value);
    setting->result = result;
    // The caller has the password now; no copy stays behind in this frame.
    explicit_bzero(&info, sizeof info);
}

void tavlo_open_ip_setting(uintptr_t) {}

void tavlo_open_upgrading(int32_t percentage) {
    DisplayInfo info;
    tavlo_displayline_init(&info);
    info.background = reinterpret_cast<uintptr_t>(g_image_upgrading);
    place(info, 1, tavlo_screens::kProgressBox, "").reverse = 1;  // the colour of the picture
    place(info, 2, tavlo_screens::kProgressTrough, "");
    place(info, 3, {kProgressBar.x, kProgressBar.y, bar_width(percentage), kProgressBar.height}, "")
        .reverse = 1;
    show_from_stack(info, 0);
}

void tavlo_open_update_info(UpdateInfo *update) {
    if (update == nullptr) return;
    DisplayInfo info;
    tavlo_displayline_init(&info);
    place_caption(info, 0, {0, 0, 132, 12}, update->text[0]);
    for (int i = 1; i <= 4; ++i) place(info, i, {0, 12 * i, 132, 12}, update->text[i]);
    for (int key = 0; key < kSoftKeys; ++key) {
        const char *caption = update->text[5 + key];
        if (caption[0] != '\0')
            place_caption(info, kFirstSoftKeyLine + key, kSoftKeyBoxes[key], caption);
    }
    show_from_stack(info, 0);
}

void tavlo_display_updating_line(const char *text) {
    if (text == nullptr) return;
    DisplayInfo info;
    tavlo_displayline_init(&info);
    place(info, 0, {0, 26, 132, 12}, text).align = TAVLO_ALIGN_CENTRE;
    show_from_stack(info, 0);
}

void tavlo_display_ext_upgrading(uintptr_t) {}

}  // extern "C"
