// A host for the screen coverage tests: it shows the screens that its arguments name, in
// order, each through the entry point the name says ("failed-id" the WithID method,
// "c-form" tavlo_open_user_setting itself), and "poll" waits for a key on the screen
// shown last, as an upgrade program does on its status screens.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "tavlo.h"

extern "C" {
void qm_log_err(const char *, ...) {}
void qm_log_info(const char *, ...) {}
void qm_log_debug(const char *, ...) {}
void qm_log_crit(const char *, ...) {}
}

namespace {

char g_text[] = "Flash write failed";

void poll_for_a_key(CTavlo &ui) {
    while (ui.GetKeyPressed() == 0) usleep(50000);
}

void user_form_in_c() {
    UserSetting setting;
    memset(&setting, 0, sizeof setting);
    strcpy(setting.title, "Log in\tnow");  // a tab, which the coverage file escapes
    strcpy(setting.user_label, "User:");
    strcpy(setting.password_label, "PIN:");
    tavlo_open_user_setting(&setting);
}

void update_info_in_c() {
    UpdateInfo info;
    memset(&info, 0, sizeof info);
    strcpy(info.text[0], "Own Status");
    strcpy(info.text[6], "Retry");
    tavlo_open_update_info(&info);
}

struct Screen {
    const char *name;
    void (*show)(CTavlo &ui);
};

const char *g_lines[] = {"Device Info", "Model: T200"};

const Screen kScreens[] = {
    {"notice", [](CTavlo &ui) { ui.DispNoticeInfo("Checking"); }},
    {"notice-mutable", [](CTavlo &ui) { ui.DispNoticeInfo(g_text); }},
    {"form",
     [](CTavlo &ui) {
         char user[64], password[64];
         ui.OpenUserSetting(user, sizeof user, password, sizeof password);
     }},
    {"progress", [](CTavlo &ui) { ui.SetUpgradingProgressBar(50); }},
    {"autop2", [](CTavlo &ui) { ui.ShowUpgradingAutop2FailedInfoWithID(7, 12); }},
    {"ext-upgraded", [](CTavlo &ui) { ui.ShowUpgradedExtInfo(2); }},
    {"ext-upgrading", [](CTavlo &ui) { ui.ShowUpgradingExtInfo(1); }},
    {"ext-failed", [](CTavlo &ui) { ui.ShowUpgradingExtFailed(); }},
    {"failed", [](CTavlo &ui) { ui.ShowUpgradingFailedInfo("Flash write failed", 5); }},
    {"failed-mutable", [](CTavlo &ui) { ui.ShowUpgradingFailedInfo(g_text, 5); }},
    {"failed-id", [](CTavlo &ui) { ui.ShowUpgradingFailedInfoWithID("Flash write failed", 5); }},
    {"failed-id-mutable", [](CTavlo &ui) { ui.ShowUpgradingFailedInfoWithID(g_text, 5); }},
    {"info", [](CTavlo &ui) { ui.ShowInfo(g_lines, 2); }},
    {"version", [](CTavlo &ui) { ui.ShowVersion(); }},
    {"c-form", [](CTavlo &) { user_form_in_c(); }},
    {"ip", [](CTavlo &) { tavlo_open_ip_setting(0); }},
    {"upgrading", [](CTavlo &) { tavlo_open_upgrading(30); }},
    {"update-info", [](CTavlo &) { update_info_in_c(); }},
    {"line", [](CTavlo &) { tavlo_display_updating_line("One line"); }},
    {"ext", [](CTavlo &) { tavlo_display_ext_upgrading(0); }},
    {"poll", poll_for_a_key},
};

bool show(CTavlo &ui, const char *name) {
    for (const Screen &screen : kScreens)
        if (strcmp(screen.name, name) == 0) return screen.show(ui), true;
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    CTavlo ui;
    ui.Init();
    for (int i = 1; i < argc; ++i)
        if (!show(ui, argv[i])) return fprintf(stderr, "no screen %s\n", argv[i]), 2;
    ui.Deinit();
    return 0;
}
