// The library's screen entry points as the host reaches them. The preload comes first in
// the lookup, so these definitions are the ones the host's calls find, and the library's
// own calls too: its screens call one another through the PLT (objdump -R lists the
// facade's methods and the C screen functions as jump slots), and the facade's methods
// are defined here under their own C++ names. Each forwards to the library's definition.
//
// A facade method counts as the host's call only: one that another method calls (the
// WithID form calls ShowUpgradingFailedInfo, a char * form its const char * one) is not
// counted again. A C screen function counts whenever it runs, from the host or from a
// method: it is what drew the screen. A template handed to tavlo_open_display_info is
// also measured for cut texts (template_lint.h).
#include "sim/preload/screen_watch.h"

#include <pthread.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>

#include "sim/devices/next_symbol.h"
#include "sim/preload/link.h"
#include "sim/preload/link_client.h"
#include "sim/preload/template_lint.h"
#include "tavlo.h"

namespace {

namespace link = devsim::link;

constexpr int kSoftKeys = 4;
constexpr int32_t kSoftKeyRowTop = 52;  // the stock screens' bottom row of captions
constexpr const char *kUntitled = "(no title)";

std::atomic<bool> g_watching{false};
thread_local int t_method_depth = 0;

// What this process has told the front end, and the screen shown last.
struct Watch {
    std::mutex mutex;
    std::set<std::string> sent;
    std::string title = kUntitled;
    std::string soft_keys[kSoftKeys];
};
Watch *g_watch = nullptr;

// A child has its own link, and the front end hears each of its events anew.
void after_fork_in_child() { g_watch = new Watch; }

std::string field(const char *text) { return std::string(text, strnlen(text, 63)); }

void send_event(link::ScreenEventKind kind, const std::string &name,
                const std::string &caption = "") {
    const std::string seen = std::string(1, static_cast<char>(kind)) + name + '\0' + caption;
    {
        std::lock_guard<std::mutex> lock(g_watch->mutex);
        if (!g_watch->sent.insert(seen).second) return;
    }
    link::ScreenEvent event;
    event.kind = kind;
    memcpy(event.name, name.data(), std::min(name.size(), sizeof event.name - 1));
    memcpy(event.caption, caption.data(), std::min(caption.size(), sizeof event.caption - 1));
    devsim::link_client::send_and_wait(&event, sizeof event);
}

void screen_function_ran(const char *name) {
    if (g_watching.load(std::memory_order_relaxed)) send_event(link::kCalled, name);
}

struct MethodCall {
    explicit MethodCall(const char *name) {
        if (t_method_depth++ == 0) screen_function_ran(name);
    }
    ~MethodCall() { --t_method_depth; }
    MethodCall(const MethodCall &) = delete;
    MethodCall &operator=(const MethodCall &) = delete;
};

bool drawn(const DisplayLine &line) {
    return line.width > 0 && line.height > 0 && line.label[0] != '\0';
}

// Its column in the bottom row, by the middle of its box.
int soft_key_column(const DisplayLine &line) {
    const int32_t middle = line.x + line.width / 2;
    const int32_t column = middle * kSoftKeys / TAVLO_LCD_WIDTH;
    return column < 0 ? 0 : column >= kSoftKeys ? kSoftKeys - 1 : static_cast<int>(column);
}

// The title is line 0's text when that line starts at the top row; the soft keys are the
// texts in the bottom row.
void watch_template(const DisplayInfo *info) {
    if (!g_watching.load(std::memory_order_relaxed) || info == nullptr) return;
    const DisplayLine &top = info->lines[0];
    const std::string title = drawn(top) && top.y == 0 ? field(top.label) : kUntitled;
    std::string soft_keys[kSoftKeys];
    for (const DisplayLine &line : info->lines)
        if (drawn(line) && line.y >= kSoftKeyRowTop)
            soft_keys[soft_key_column(line)] = field(line.label);
    {
        std::lock_guard<std::mutex> lock(g_watch->mutex);
        g_watch->title = title;
        for (int column = 0; column < kSoftKeys; ++column)
            g_watch->soft_keys[column] = soft_keys[column];
    }
    if (title != kUntitled) send_event(link::kTitled, title);
    for (const std::string &caption : soft_keys)
        if (!caption.empty()) send_event(link::kOffered, title, caption);
}

// The keys under the bottom row, left to right, as the form takes them: cancel, the input
// mode, delete (backspace too), OK (confirm too).
int column_of_key(int32_t key) {
    switch (key & 0xFF) {
    case TAVLO_KEY_CANCEL:
        return 0;
    case TAVLO_KEY_INPUT_MODE:
        return 1;
    case TAVLO_KEY_DELETE:
    case TAVLO_KEY_BACKSPACE:
        return 2;
    case TAVLO_KEY_OK:
    case TAVLO_KEY_CONFIRM:
        return 3;
    default:
        return -1;
    }
}

// The forwarding to the library's definitions. The facade's are found by their C++
// names, which the definitions below carry as the compiler spells them.
using notice_fn = void (*)(CTavlo *, const char *);
using notice_mutable_fn = void (*)(CTavlo *, char *);
using user_setting_method_fn = int (*)(CTavlo *, char *, int, char *, int);
using progress_method_fn = int (*)(CTavlo *, int);
using two_numbers_fn = void (*)(CTavlo *, int, int);
using one_number_fn = void (*)(CTavlo *, int);
using no_argument_fn = void (*)(CTavlo *);
using text_code_fn = void (*)(CTavlo *, const char *, int);
using text_code_mutable_fn = void (*)(CTavlo *, char *, int);
using info_fn = void (*)(CTavlo *, const char **, int);
using display_info_fn = int32_t (*)(DisplayInfo *, int32_t);
using user_setting_fn = void (*)(UserSetting *);
using unused_fn = void (*)(uintptr_t);
using upgrading_fn = void (*)(int32_t);
using update_info_fn = void (*)(UpdateInfo *);
using line_fn = void (*)(const char *);

NEXT_SYMBOL(next_notice, _ZN6CTavlo14DispNoticeInfoEPKc, notice_fn)
NEXT_SYMBOL(next_notice_mutable, _ZN6CTavlo14DispNoticeInfoEPc, notice_mutable_fn)
NEXT_SYMBOL(next_user_setting_method, _ZN6CTavlo15OpenUserSettingEPciS0_i, user_setting_method_fn)
NEXT_SYMBOL(next_progress, _ZN6CTavlo23SetUpgradingProgressBarEi, progress_method_fn)
NEXT_SYMBOL(next_autop2, _ZN6CTavlo35ShowUpgradingAutop2FailedInfoWithIDEii, two_numbers_fn)
NEXT_SYMBOL(next_ext_upgraded, _ZN6CTavlo19ShowUpgradedExtInfoEi, one_number_fn)
NEXT_SYMBOL(next_ext_upgrading, _ZN6CTavlo20ShowUpgradingExtInfoEi, one_number_fn)
NEXT_SYMBOL(next_ext_failed, _ZN6CTavlo22ShowUpgradingExtFailedEv, no_argument_fn)
NEXT_SYMBOL(next_failed, _ZN6CTavlo23ShowUpgradingFailedInfoEPKci, text_code_fn)
NEXT_SYMBOL(next_failed_mutable, _ZN6CTavlo23ShowUpgradingFailedInfoEPci, text_code_mutable_fn)
NEXT_SYMBOL(next_failed_id, _ZN6CTavlo29ShowUpgradingFailedInfoWithIDEPKci, text_code_fn)
NEXT_SYMBOL(next_failed_id_mutable, _ZN6CTavlo29ShowUpgradingFailedInfoWithIDEPci,
            text_code_mutable_fn)
NEXT_SYMBOL(next_info, _ZN6CTavlo8ShowInfoEPPKci, info_fn)
NEXT_SYMBOL(next_version, _ZN6CTavlo11ShowVersionEv, no_argument_fn)
NEXT_SYMBOL(next_display_info, tavlo_open_display_info, display_info_fn)
NEXT_SYMBOL(next_user_setting, tavlo_open_user_setting, user_setting_fn)
NEXT_SYMBOL(next_ip_setting, tavlo_open_ip_setting, unused_fn)
NEXT_SYMBOL(next_upgrading, tavlo_open_upgrading, upgrading_fn)
NEXT_SYMBOL(next_update_info, tavlo_open_update_info, update_info_fn)
NEXT_SYMBOL(next_updating_line, tavlo_display_updating_line, line_fn)
NEXT_SYMBOL(next_ext_upgrading_screen, tavlo_display_ext_upgrading, unused_fn)

}  // namespace

namespace devsim {
namespace screen_watch {

void configure(bool watching) {
    g_watch = new Watch;
    pthread_atfork(nullptr, nullptr, after_fork_in_child);
    g_watching.store(watching);
}

void key_taken(int32_t key) {
    if (key == 0 || !g_watching.load(std::memory_order_relaxed)) return;
    const int column = column_of_key(key);
    if (column < 0) return;
    std::string title, caption;
    {
        std::lock_guard<std::mutex> lock(g_watch->mutex);
        title = g_watch->title;
        caption = g_watch->soft_keys[column];
    }
    if (!caption.empty()) send_event(link::kPressed, title, caption);
}

}  // namespace screen_watch
}  // namespace devsim

void CTavlo::DispNoticeInfo(const char *text) {
    MethodCall call("CTavlo::DispNoticeInfo");
    next_notice()(this, text);
}

void CTavlo::DispNoticeInfo(char *text) {
    MethodCall call("CTavlo::DispNoticeInfo");
    next_notice_mutable()(this, text);
}

int CTavlo::OpenUserSetting(char *user, int user_length, char *password, int password_length) {
    MethodCall call("CTavlo::OpenUserSetting");
    return next_user_setting_method()(this, user, user_length, password, password_length);
}

int CTavlo::SetUpgradingProgressBar(int percentage) {
    MethodCall call("CTavlo::SetUpgradingProgressBar");
    return next_progress()(this, percentage);
}

void CTavlo::ShowUpgradingAutop2FailedInfoWithID(int code, int id) {
    MethodCall call("CTavlo::ShowUpgradingAutop2FailedInfoWithID");
    next_autop2()(this, code, id);
}

void CTavlo::ShowUpgradedExtInfo(int count) {
    MethodCall call("CTavlo::ShowUpgradedExtInfo");
    next_ext_upgraded()(this, count);
}

void CTavlo::ShowUpgradingExtInfo(int count) {
    MethodCall call("CTavlo::ShowUpgradingExtInfo");
    next_ext_upgrading()(this, count);
}

void CTavlo::ShowUpgradingExtFailed() {
    MethodCall call("CTavlo::ShowUpgradingExtFailed");
    next_ext_failed()(this);
}

void CTavlo::ShowUpgradingFailedInfo(const char *text, int code) {
    MethodCall call("CTavlo::ShowUpgradingFailedInfo");
    next_failed()(this, text, code);
}

void CTavlo::ShowUpgradingFailedInfo(char *text, int code) {
    MethodCall call("CTavlo::ShowUpgradingFailedInfo");
    next_failed_mutable()(this, text, code);
}

void CTavlo::ShowUpgradingFailedInfoWithID(const char *text, int code) {
    MethodCall call("CTavlo::ShowUpgradingFailedInfoWithID");
    next_failed_id()(this, text, code);
}

void CTavlo::ShowUpgradingFailedInfoWithID(char *text, int code) {
    MethodCall call("CTavlo::ShowUpgradingFailedInfoWithID");
    next_failed_id_mutable()(this, text, code);
}

void CTavlo::ShowInfo(const char **texts, int count) {
    MethodCall call("CTavlo::ShowInfo");
    next_info()(this, texts, count);
}

void CTavlo::ShowVersion() {
    MethodCall call("CTavlo::ShowVersion");
    next_version()(this);
}

extern "C" {

int32_t tavlo_open_display_info(DisplayInfo *info, int32_t wait) {
    screen_function_ran("tavlo_open_display_info");
    watch_template(info);
    devsim::template_lint::measure(info);
    return next_display_info()(info, wait);
}

void tavlo_open_user_setting(UserSetting *setting) {
    screen_function_ran("tavlo_open_user_setting");
    next_user_setting()(setting);
}

void tavlo_open_ip_setting(uintptr_t unused) {
    screen_function_ran("tavlo_open_ip_setting");
    next_ip_setting()(unused);
}

void tavlo_open_upgrading(int32_t percentage) {
    screen_function_ran("tavlo_open_upgrading");
    next_upgrading()(percentage);
}

void tavlo_open_update_info(UpdateInfo *info) {
    screen_function_ran("tavlo_open_update_info");
    next_update_info()(info);
}

void tavlo_display_updating_line(const char *text) {
    screen_function_ran("tavlo_display_updating_line");
    next_updating_line()(text);
}

void tavlo_display_ext_upgrading(uintptr_t unused) {
    screen_function_ran("tavlo_display_ext_upgrading");
    next_ext_upgrading_screen()(unused);
}

}  // extern "C"
