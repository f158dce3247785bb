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

#include <dlfcn.h>
#include <pthread.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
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
#include "tavlo_screen_facts.h"

namespace {

namespace link = devsim::link;

using tavlo_screens::kSoftKeyRowTop;
using tavlo_screens::kSoftKeys;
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
    explicit MethodCall(const char *method) {
        if (t_method_depth++ == 0 && g_watching.load(std::memory_order_relaxed))
            send_event(link::kCalled, "CTavlo::" + std::string(method));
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

// The library's definition of a facade method that this file defines too. Its name is
// the one the compiler gave this file's definition, read back from the preload's own
// dynamic symbols, and the next definition of that name is the library's.
template <typename Method>
void *next_method_code(Method method) {
    // A pointer to a non-virtual member function holds the code's address first (the
    // Itanium C++ ABI, and ARM's).
    struct {
        void *code;
        ptrdiff_t adjustment;
    } parts;
    static_assert(sizeof parts == sizeof method, "a member function pointer of two words");
    memcpy(&parts, &method, sizeof parts);
    Dl_info own;
    void *next = nullptr;
    if (dladdr(parts.code, &own) != 0 && own.dli_sname != nullptr && own.dli_saddr == parts.code)
        next = dlsym(RTLD_NEXT, own.dli_sname);
    if (next == nullptr) {
        fprintf(stderr, "devsim: the library has no %s\n",
                own.dli_sname != nullptr ? own.dli_sname : "method of CTavlo");
        abort();
    }
    return next;
}

// A method as a function that takes the object first.
template <typename>
struct MethodAsFunction;
template <typename Result, typename... Arguments>
struct MethodAsFunction<Result (CTavlo::*)(Arguments...)> {
    using type = Result (*)(CTavlo *, Arguments...);
};

// Counts the host's call of a method and hands it on to the library's definition, kept
// as NEXT_SYMBOL keeps one.
template <auto method, typename... Arguments>
auto forward(CTavlo *self, const char *name, Arguments... arguments) {
    using Function = typename MethodAsFunction<decltype(method)>::type;
    static Function kept;
    Function next = __atomic_load_n(&kept, __ATOMIC_ACQUIRE);
    if (next == nullptr) {
        next = reinterpret_cast<Function>(next_method_code(method));
        __atomic_store_n(&kept, next, __ATOMIC_RELEASE);
    }
    MethodCall call(name);
    return next(self, arguments...);
}

// The C screen functions are found by their own names.
using display_info_fn = int32_t (*)(DisplayInfo *, int32_t);
using user_setting_fn = void (*)(UserSetting *);
using unused_fn = void (*)(uintptr_t);
using upgrading_fn = void (*)(int32_t);
using update_info_fn = void (*)(UpdateInfo *);
using line_fn = void (*)(const char *);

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

// The char * forms are overloads, named by their types.
using NoticeMethod = void (CTavlo::*)(const char *);
using NoticeMutableMethod = void (CTavlo::*)(char *);
using TextCodeMethod = void (CTavlo::*)(const char *, int);
using TextCodeMutableMethod = void (CTavlo::*)(char *, int);

void CTavlo::DispNoticeInfo(const char *text) {
    forward<static_cast<NoticeMethod>(&CTavlo::DispNoticeInfo)>(this, __func__, text);
}

void CTavlo::DispNoticeInfo(char *text) {
    forward<static_cast<NoticeMutableMethod>(&CTavlo::DispNoticeInfo)>(this, __func__, text);
}

int CTavlo::OpenUserSetting(char *user, int user_length, char *password, int password_length) {
    return forward<&CTavlo::OpenUserSetting>(this, __func__, user, user_length, password,
                                             password_length);
}

int CTavlo::SetUpgradingProgressBar(int percentage) {
    return forward<&CTavlo::SetUpgradingProgressBar>(this, __func__, percentage);
}

void CTavlo::ShowUpgradingAutop2FailedInfoWithID(int code, int id) {
    forward<&CTavlo::ShowUpgradingAutop2FailedInfoWithID>(this, __func__, code, id);
}

void CTavlo::ShowUpgradedExtInfo(int count) {
    forward<&CTavlo::ShowUpgradedExtInfo>(this, __func__, count);
}

void CTavlo::ShowUpgradingExtInfo(int count) {
    forward<&CTavlo::ShowUpgradingExtInfo>(this, __func__, count);
}

void CTavlo::ShowUpgradingExtFailed() { forward<&CTavlo::ShowUpgradingExtFailed>(this, __func__); }

void CTavlo::ShowUpgradingFailedInfo(const char *text, int code) {
    forward<static_cast<TextCodeMethod>(&CTavlo::ShowUpgradingFailedInfo)>(this, __func__, text,
                                                                           code);
}

void CTavlo::ShowUpgradingFailedInfo(char *text, int code) {
    forward<static_cast<TextCodeMutableMethod>(&CTavlo::ShowUpgradingFailedInfo)>(this, __func__,
                                                                                  text, code);
}

void CTavlo::ShowUpgradingFailedInfoWithID(const char *text, int code) {
    forward<static_cast<TextCodeMethod>(&CTavlo::ShowUpgradingFailedInfoWithID)>(this, __func__,
                                                                                 text, code);
}

void CTavlo::ShowUpgradingFailedInfoWithID(char *text, int code) {
    forward<static_cast<TextCodeMutableMethod>(&CTavlo::ShowUpgradingFailedInfoWithID)>(
        this, __func__, text, code);
}

void CTavlo::ShowInfo(const char **texts, int count) {
    forward<&CTavlo::ShowInfo>(this, __func__, texts, count);
}

void CTavlo::ShowVersion() { forward<&CTavlo::ShowVersion>(this, __func__); }

extern "C" {

int32_t tavlo_open_display_info(DisplayInfo *info, int32_t wait) {
    screen_function_ran(__func__);
    watch_template(info);
    devsim::template_lint::measure(info);
    return next_display_info()(info, wait);
}

void tavlo_open_user_setting(UserSetting *setting) {
    screen_function_ran(__func__);
    next_user_setting()(setting);
}

void tavlo_open_ip_setting(uintptr_t unused) {
    screen_function_ran(__func__);
    next_ip_setting()(unused);
}

void tavlo_open_upgrading(int32_t percentage) {
    screen_function_ran(__func__);
    next_upgrading()(percentage);
}

void tavlo_open_update_info(UpdateInfo *info) {
    screen_function_ran(__func__);
    next_update_info()(info);
}

void tavlo_display_updating_line(const char *text) {
    screen_function_ran(__func__);
    next_updating_line()(text);
}

void tavlo_display_ext_upgrading(uintptr_t unused) {
    screen_function_ran(__func__);
    next_ext_upgrading_screen()(unused);
}

}  // extern "C"
