// The stock screens as the library draws them, for the library and for whatever watches
// or reads them (the simulator's screen watch, tavlo-sim's coverage report, the glass's
// reading of the progress screen): the entry points that show a screen, the titles and
// soft keys of the library's own texts, where the soft keys sit, and the progress bar. Not
// installed: a host needs none of it, and tavlo.h is its header. tests/check_screen_facts.sh holds
// the entry points against tavlo.h and the preload.
#pragma once

#include <stdint.h>

namespace tavlo_screens {

struct Box {
    int32_t x, y, width, height;
};

// The four soft keys along the bottom row, one pixel apart.
constexpr int kSoftKeys = 4;
constexpr int32_t kSoftKeyRowTop = 52;
constexpr Box kSoftKeyBoxes[kSoftKeys] = {
    {0, kSoftKeyRowTop, 32, 12},
    {33, kSoftKeyRowTop, 32, 12},
    {66, kSoftKeyRowTop, 32, 12},
    {99, kSoftKeyRowTop, 32, 12},
};

// The progress screen: on its picture, a box of the picture's colour around a blank
// trough, and the bar from the trough's left, one pixel inside it.
constexpr Box kProgressBox = {15, 48, 102, 12};
constexpr Box kProgressTrough = {16, 49, 100, 10};
constexpr int32_t kProgressBarMaxWidth = 98;  // at 100 %
constexpr Box kProgressBar = {kProgressTrough.x + 1, kProgressTrough.y + 1, kProgressBarMaxWidth,
                              kProgressTrough.height - 2};

// The titles of the facade's screens.
constexpr char kUserSettingsTitle[] = "User Settings";
constexpr char kUpgradeStatusTitle[] = "Upgrade Status";
constexpr char kExpansionStatusTitle[] = "Upgrading Expansion Status";
constexpr const char *kTitles[] = {kUserSettingsTitle, kUpgradeStatusTitle, kExpansionStatusTitle};

// The user form's captions from left to right, the input mode's as the form opens; the
// status screens' "Start" on the left and "Reboot" on the right.
constexpr const char *kFormCaptions[kSoftKeys] = {"Cancel", "abc", "Delete", "OK"};
constexpr char kStartCaption[] = "Start";
constexpr char kRebootCaption[] = "Reboot";

// Every soft key of the facade's screens, by the title of its screen.
struct SoftKey {
    const char *title, *caption;
};
constexpr SoftKey kSoftKeysOffered[] = {
    {kUserSettingsTitle, kFormCaptions[0]},  {kUserSettingsTitle, kFormCaptions[1]},
    {kUserSettingsTitle, kFormCaptions[2]},  {kUserSettingsTitle, kFormCaptions[3]},
    {kUpgradeStatusTitle, kRebootCaption},   {kExpansionStatusTitle, kStartCaption},
    {kExpansionStatusTitle, kRebootCaption},
};

// The methods of CTavlo that draw or log a screen, in the header's order, and those that
// do not. Every method is in one of the two.
constexpr const char *kScreenMethods[] = {
    "DispNoticeInfo",
    "OpenUserSetting",
    "SetUpgradingProgressBar",
    "ShowUpgradingAutop2FailedInfoWithID",
    "ShowUpgradedExtInfo",
    "ShowUpgradingExtInfo",
    "ShowUpgradingExtFailed",
    "ShowUpgradingFailedInfo",
    "ShowUpgradingFailedInfoWithID",
    "ShowInfo",
    "ShowVersion",
};
constexpr const char *kOtherMethods[] = {"Init", "Deinit", "GetKeyPressed"};

// The C functions that draw a screen: the template's, then the stock screens'.
constexpr const char *kScreenFunctions[] = {
    "tavlo_open_display_info",     "tavlo_open_user_setting", "tavlo_open_ip_setting",
    "tavlo_open_upgrading",        "tavlo_open_update_info",  "tavlo_display_updating_line",
    "tavlo_display_ext_upgrading",
};

}  // namespace tavlo_screens
