#include "tools/tavlo-sim/run/recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "glass/glass_reading.h"
#include "tavlo.h"
#include "tools/tavlo-sim/run/exit_status.h"
#include "tools/tavlo-sim/keys/key_script.h"
#include "tools/tavlo-sim/scenario/step_kinds.h"
#include "tools/tavlo-sim/keys/typing.h"

namespace tavlosim {
namespace {

// Screens kept for one typing run; a run that draws more is recorded as its keys.
constexpr size_t kTypingScreensKept = 4096;

// A comment line cannot be left by a line feed or a control character in it.
std::string printable(const std::string &text) {
    std::string out;
    for (unsigned char c : text) out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    return out;
}

// The first text of the screen that the one before it does not show: wait-text finds a
// text inside another ("in" in "Settings"), and would pass on that one.
std::string telling_text(const std::vector<glasstext::Text> &texts, const glass::Glass &before) {
    for (const glasstext::Text &text : texts)
        if (!shows(before, text.chars)) return text.chars;
    return texts.front().chars;
}

std::string first_text(const glass::Glass &glass) {
    const std::vector<glasstext::Text> texts = texts_on(glass);
    return texts.empty() ? "" : texts.front().chars;
}

// A wait that took a real while gets a time-out to match: twice that, in whole seconds,
// where the default would be short.
uint64_t timeout_for(uint64_t waited_us) {
    if (2 * waited_us <= kDefaultTimeoutUs) return kDefaultTimeoutUs;
    return (2 * waited_us + 999999) / 1000000 * 1000000;
}

std::string secret_variable(int number) { return "TAVLO_SECRET_" + std::to_string(number); }

std::string base_name(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

uint64_t steady_us() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

}  // namespace

SessionRecorder::SessionRecorder(const std::vector<std::string> &host, uint64_t start_us,
                                 bool secrets_as_typed)
    : secrets_as_typed_(secrets_as_typed), since_us_(start_us) {
    for (const std::string &word : host) command_ += (command_.empty() ? "" : " ") + word;
    name_ = "a session of " + (host.empty() ? std::string("the host") : base_name(host[0]));
}

void SessionRecorder::screen(const glass::Glass &glass) {
    glass_ = glass;
    if (!typing_) return;
    if (typing_->screens.size() < kTypingScreensKept)
        typing_->screens.push_back(texts_on(glass));
    else
        typing_overflowed_ = true;
}

void SessionRecorder::key(uint16_t code, uint64_t now_us) {
    const std::vector<glasstext::Text> texts = texts_on(glass_);
    const std::string title = texts.empty() ? "" : texts.front().chars;
    if (title != title_) {
        end_typing();
        end_presses();
        if (title.empty())
            add("# a screen without text");
        else
            add("- " + step_yaml(steps::WaitText{telling_text(texts, keyed_glass_),
                                                 timeout_for(now_us - since_us_)}));
        title_ = title;
    }
    keyed_glass_ = glass_;
    if (is_typing_key(code) && shows_caption(texts)) {
        if (!typing_) {
            end_presses();
            typing_.reset(new TypingRun);
            typing_->start_mode = mode_shown(glass_);
            typing_->start = texts;
            typing_overflowed_ = false;
        }
        typing_->keys.push_back(code);
    } else {
        end_typing();
        presses_.push_back(code);
    }
    since_us_ = now_us;
}

void SessionRecorder::end_presses() {
    if (presses_.empty()) return;
    steps::Press press;
    for (uint16_t code : presses_)
        press.presses.push_back({press.presses.size() * kPressGapUs, code});
    add("- " + step_yaml(press));
    presses_.clear();
}

void SessionRecorder::end_typing() {
    if (!typing_) return;
    const std::unique_ptr<TypingRun> run = std::move(typing_);
    int modes = 0;
    for (uint16_t code : run->keys) modes += code == TAVLO_KEY_INPUT_MODE;
    std::string text;
    const bool taps = modes < static_cast<int>(run->keys.size());
    bool password = false;
    if (taps && !typing_overflowed_ && typed_text(*run, &text, &password)) {
        if (password && !secrets_as_typed_) {
            const std::string variable = secret_variable(++secrets_);
            add("# the password typed here is read from the environment at the replay: set " +
                variable + " to it (--record-secrets writes it as typed)");
            add("- type: \"${" + variable + "}\"");
        } else {
            add("- " + step_yaml(steps::Type{text}));
        }
        // The type step chooses its own mode changes; the line is left in the mode that
        // the session left it in, for the keys after it.
        const int left_in = (run->start_mode + modes) % 4;
        const int typed_in = keys_for(text, run->start_mode).mode;
        for (int i = 0; i < (left_in - typed_in + 4) % 4; ++i)
            presses_.push_back(TAVLO_KEY_INPUT_MODE);
        return;
    }
    if (taps) add("# the text these keys typed could not be told from the screens");
    presses_.insert(presses_.end(), run->keys.begin(), run->keys.end());
}

std::string SessionRecorder::scenario(bool quit, int status, uint64_t now_us) {
    end_typing();
    end_presses();
    const std::string last = first_text(glass_);
    if (quit) {
        add("# the session was ended by a quit while the host ran on");
        if (!last.empty()) add("- " + step_yaml(steps::WaitText{last, kDefaultTimeoutUs}));
    } else {
        add("- " + step_yaml(steps::ExpectExit{status, timeout_for(now_us - since_us_)}));
        if (!last.empty()) add("- " + step_yaml(steps::ExpectText{last}));
    }
    bool any_step = false;
    for (const std::string &step : steps_) any_step = any_step || step[0] == '-';
    if (!any_step) add("- " + step_yaml(steps::Wait{1000000}));  // a scenario has a step
    std::string text =
        "# Recorded by tavlo-sim --record; replay it with\n#   tavlo-sim --scenario "
        "FILE -- " +
        printable(command_) + "\n";
    for (int secret = 1; secret <= secrets_; ++secret)
        text += "# with " + secret_variable(secret) + " set to the password typed\n";
    text += "name: " + yaml_quoted(name_) + "\nsteps:\n";
    for (const std::string &step : steps_) text += "  " + step + "\n";
    return text;
}

// The front end's viewer, with the recorder hearing its screens and the keys held until
// their turn: a key goes to the host once the screen of the key before it has come (or
// kKeyAnswerUs has passed without one), and not sooner than kKeySpacingUs after it. The
// host takes a key within a poll (50 ms in a form) and draws it at once, so each key is
// recorded with the screen it was pressed on, and a typing run with every screen of it.
// The start counts as a key: the first waits for the first screen.
class Recording::Watcher : public Viewer {
public:
    static constexpr uint64_t kKeySpacingUs = 100000;
    static constexpr uint64_t kKeyAnswerUs = 1000000;
    static constexpr size_t kKeysHeld = 256;  // a flood beyond is dropped

    Watcher(Viewer &front, SessionRecorder &recorder, LinkServer &link)
        : front_(front), recorder_(recorder), link_(link) {}

    void hold(uint16_t code) {
        if (held_.size() < kKeysHeld) held_.push_back(code);
        pass_due_key();
    }

    bool going_on() override { return front_.going_on(); }
    Wait wait() const override {
        Wait waiting = front_.wait();
        if (held_.empty()) return waiting;
        const uint64_t now = steady_us(), due = due_us();
        const int ms = due > now ? static_cast<int>((due - now + 999) / 1000) : 0;
        if (waiting.timeout_ms < 0 || ms < waiting.timeout_ms) waiting.timeout_ms = ms;
        return waiting;
    }
    void on_wake(bool input_ready) override {
        front_.on_wake(input_ready);
        pass_due_key();
    }
    void on_lines(const std::vector<std::string> &lines) override { front_.on_lines(lines); }
    void on_screen(const ScreenMessage &message) override {
        recorder_.screen(message.glass);
        answered_ = true;
        front_.on_screen(message);
    }
    void on_lights(const LightsMessage &message) override { front_.on_lights(message); }
    void on_command(const CommandMessage &message) override { front_.on_command(message); }
    void on_limit(const LimitMessage &message) override { front_.on_limit(message); }
    void on_idle(const IdleMessage &message) override { front_.on_idle(message); }
    void on_screen_event(const ScreenEventMessage &message) override {
        front_.on_screen_event(message);
    }
    void on_end(const EndMessage &message) override { front_.on_end(message); }
    void on_cut_text(const CutTextMessage &message) override { front_.on_cut_text(message); }
    void on_turn(bool heard) override {
        pass_due_key();
        front_.on_turn(heard);
    }

private:
    uint64_t due_us() const { return passed_us_ + (answered_ ? kKeySpacingUs : kKeyAnswerUs); }

    void pass_due_key() {
        if (held_.empty()) return;
        const uint64_t now = steady_us();
        if (now < due_us()) return;
        const uint16_t code = held_.front();
        held_.pop_front();
        recorder_.key(code, now);
        link_.pass_key(code);
        passed_us_ = now;
        answered_ = false;
    }

    Viewer &front_;
    SessionRecorder &recorder_;
    LinkServer &link_;
    std::deque<uint16_t> held_;
    uint64_t passed_us_ = steady_us();
    bool answered_ = false;
};

Recording::Recording(const std::string &file, const std::vector<std::string> &host,
                     bool secrets_as_typed)
    : file_(file), recorder_(host, steady_us(), secrets_as_typed) {
    folder_.hold_folder_of(file, &leaf_, &unheld_);
}

Viewer &Recording::watch(Viewer &front, LinkServer &link) {
    Watcher *watcher = new Watcher(front, recorder_, link);
    watcher_.reset(watcher);
    link.set_key_gate([watcher](uint16_t code) { watcher->hold(code); });
    return *watcher;
}

int Recording::finish(const HostRun &run, bool quit, int code) {
    std::string error;
    if (!write(run, quit, code, &error)) {
        fprintf(stderr, "tavlo-sim: %s\n", error.c_str());
        return kExitNotSimulated;
    }
    fprintf(stderr, "tavlo-sim: the session is recorded in %s\n", file_.c_str());
    return code;
}

bool Recording::write(const HostRun &run, bool quit, int code, std::string *error) {
    if (!run.reached_simulator())
        return *error = "no recording: the host never reached the simulator", false;
    const std::string text = recorder_.scenario(quit, code, steady_us());
    if (!folder_.held()) return *error = "cannot write " + file_ + ": " + unheld_, false;
    return folder_.write_text(leaf_, file_, text, error);
}

bool check_record_file(const std::string &file, std::string *error) {
    const std::string leaf = base_name(file);
    if (leaf.empty() || leaf == "." || leaf == "..")
        return *error = "--record needs a file, not " + file, false;
    const size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash + 1);
    struct stat status;
    if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return *error = "--record " + file + ": no folder " + folder, false;
    if (lstat(file.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
        return *error = "--record " + file +
                        (S_ISLNK(status.st_mode) ? ": a symbolic link, which is not written through"
                                                 : ": not a plain file"),
               false;
    if (access(folder.c_str(), W_OK) != 0)
        return *error = "--record " + file + ": " + strerror(errno), false;
    return true;
}

}  // namespace tavlosim
