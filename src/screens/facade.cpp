// CTavlo: the upgrade program's screens in its own terms, each a stock screen with fixed
// English texts. The class holds nothing; every instance drives the one dialog.
#include "tavlo.h"

#include <stdio.h>
#include <string.h>

#include "device/log.h"
#include "screens/waiting.h"
#include "tavlo_screen_facts.h"
#include "widgets/widgets.h"

using tavlo_screens::kExpansionStatusTitle;
using tavlo_screens::kRebootCaption;
using tavlo_screens::kStartCaption;
using tavlo_screens::kUpgradeStatusTitle;
using tavlo_screens::kUserSettingsTitle;

namespace {

const char kProductName[] = "Tavlo";

enum Slot {
    kTitle = 0,
    kLine1 = 1,
    kLine2 = 2,
    kLine3 = 3,
    kLine4 = 4,
    kLeftKey = 5,  // soft keys 5 to 8, from left to right
    kRightKey = 8,
};
const int kSlots = 9;
const int kMaxInfoTexts = 5;  // a title and four text lines

struct StatusScreen {
    UpdateInfo info;

    StatusScreen() { memset(&info, 0, sizeof info); }
    void set(int slot, const char *text) { copy_text_field(info.text[slot], text); }
    // snprintf cuts a longer text to the 63 characters that the slot holds.
    void set_number(int slot, const char *format, int number) {
        snprintf(info.text[slot], sizeof info.text[slot], format, number);
    }
    void show() { tavlo_open_update_info(&info); }
};
static_assert(sizeof(StatusScreen::info.text) / sizeof(StatusScreen::info.text[0]) == kSlots,
              "one slot for each string of UpdateInfo");

void show_expansion_status(int count, const char *line4, const char *left_key,
                           const char *right_key) {
    StatusScreen screen;
    screen.set(kTitle, kExpansionStatusTitle);
    screen.set(kLine2, "Please connect Expansion..");
    screen.set_number(kLine3, "Upgraded count:%d", count);
    screen.set(kLine4, line4);
    screen.set(kLeftKey, left_key);
    screen.set(kRightKey, right_key);
    screen.show();
}

}  // namespace

CTavlo::CTavlo() {}

CTavlo::~CTavlo() {}

int CTavlo::Init() {
    tavlo_init();
    return 0;  // a failed set-up shows only in the log
}

void CTavlo::Deinit() { tavlo_deinit(); }

int CTavlo::GetKeyPressed() { return tavlo_get_keypressed(); }

void CTavlo::DispNoticeInfo(const char *text) { tavlo_display_updating_line(text); }

// The char * forms are kept for the hosts built against them; the texts are only read.
void CTavlo::DispNoticeInfo(char *text) { DispNoticeInfo(static_cast<const char *>(text)); }

namespace {

void log_unanswered_form() {
    if (gp_dlgdisplay == nullptr)
        qm_log_err("%s:no dialog, Init was not called or failed.", "OpenUserSetting");
    else if (waiting_call_ended_by_deinit())
        qm_log_err("%s:Deinit ended the form before it was answered.", "OpenUserSetting");
    else
        qm_log_err("%s:the keypad is not working, the form cannot be answered.", "OpenUserSetting");
}

}  // namespace

int CTavlo::OpenUserSetting(char *user, int user_length, char *password, int password_length) {
    if (user == nullptr || password == nullptr || user_length < 0 || password_length < 0) {
        qm_log_err("%s:invalid params.", "OpenUserSetting");
        return -1;
    }
    UserSetting setting;
    memset(&setting, 0, sizeof setting);
    copy_text_field(setting.title, kUserSettingsTitle);
    copy_text_field(setting.user_label, "User:");
    copy_text_field(setting.password_label, "Passwd:");
    tavlo_open_user_setting(&setting);
    // The caller's lengths are its buffer sizes: a text that fills one has no NUL.
    strncpy(user, setting.user, static_cast<size_t>(user_length));
    strncpy(password, setting.password, static_cast<size_t>(password_length));
    int32_t result = setting.result;
    explicit_bzero(&setting, sizeof setting);  // the password is the caller's alone now
    // A host that takes anything but 2 for a confirmation must never see one here.
    if (result == 0) {
        if (!waiting_call_refused()) log_unanswered_form();  // a refusal is logged already
        return -1;
    }
    return result;
}

int CTavlo::SetUpgradingProgressBar(int percentage) {
    tavlo_open_upgrading(percentage);
    return 0;
}

void CTavlo::ShowUpgradingAutop2FailedInfoWithID(int code, int id) {
    qm_log_debug("Do %s", "ShowUpgradingAutop2FailedInfoWithID");
    StatusScreen screen;
    screen.set(kTitle, kUpgradeStatusTitle);
    screen.set_number(kLine1, "Upgrade failed:%d", code);
    screen.set(kLine2, "Autoprovision failed,");
    screen.set(kLine3, "Please check errors on web");
    screen.set_number(kLine4, "%d", id);
    screen.set(kRightKey, kRebootCaption);
    screen.show();
}

void CTavlo::ShowUpgradedExtInfo(int count) {
    qm_log_debug("Do %s", "ShowUpgradedExtInfo");
    show_expansion_status(count, "", kStartCaption, kRebootCaption);
}

void CTavlo::ShowUpgradingExtInfo(int count) {
    qm_log_debug("Do %s", "ShowUpgradingExtInfo");
    show_expansion_status(count, "Upgrading, Please wait...", "", "");
}

void CTavlo::ShowUpgradingExtFailed() {
    qm_log_debug("Do %s", "ShowUpgradingExtFailed");
    StatusScreen screen;
    screen.set(kTitle, kExpansionStatusTitle);
    screen.set(kLine1, "Upgrade Expansion failed,");
    screen.set(kLine2, "Please check the ROM file!");
    screen.set(kRightKey, kRebootCaption);
    screen.show();
}

void CTavlo::ShowUpgradingFailedInfo(const char *text, int code) {
    qm_log_debug("Do %s", "ShowUpgradingFailedInfo");
    StatusScreen screen;
    screen.set(kTitle, kUpgradeStatusTitle);
    if (code != 0)
        snprintf(screen.info.text[kLine1], sizeof screen.info.text[kLine1], "%s:%d",
                 text != nullptr ? text : "", code);
    else
        screen.set(kLine1, text);
    screen.set(kRightKey, kRebootCaption);
    screen.show();
}

void CTavlo::ShowUpgradingFailedInfo(char *text, int code) {
    ShowUpgradingFailedInfo(static_cast<const char *>(text), code);
}

void CTavlo::ShowUpgradingFailedInfoWithID(const char *text, int code) {
    ShowUpgradingFailedInfo(text, code);
}

void CTavlo::ShowUpgradingFailedInfoWithID(char *text, int code) {
    ShowUpgradingFailedInfoWithID(static_cast<const char *>(text), code);
}

void CTavlo::ShowInfo(const char **texts, int count) {
    if (texts == nullptr || count <= 0) {
        qm_log_err("%s: invalid params.", "ShowInfo");
        return;
    }
    if (count > kMaxInfoTexts) count = kMaxInfoTexts;
    StatusScreen screen;
    for (int slot = 0; slot < count; ++slot) screen.set(slot, texts[slot]);
    screen.show();
}

void CTavlo::ShowVersion() {
    qm_log_info("\n\nInit %s, Version %s, Build at %s %s\n", kProductName, TAVLO_VERSION, __DATE__,
                __TIME__);
}
