#include "tools/tavlo-sim/interactive_run.h"

#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <memory>

#include "tools/tavlo-sim/terminal/drawing.h"
#include "tools/tavlo-sim/run/exit_status.h"
#include "tools/tavlo-sim/run/host_run.h"
#include "tools/tavlo-sim/terminal/keyboard.h"
#include "tools/tavlo-sim/link/message_notes.h"
#include "tools/tavlo-sim/terminal/terminal.h"
#include "tools/tavlo-sim/web/page_viewer.h"
#include "tools/tavlo-sim/run/log_level.h"

namespace tavlosim {
namespace {

constexpr size_t kLogShownAtEnd = 12;

void write_out(const std::string &text) { write_all(text.data(), text.size()); }

// A log line that cannot move the terminal's cursor or change its colours.
std::string printable(const std::string &line) {
    std::string out;
    for (char c : line) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? ' ' : c;
    return out;
}

void add_log(View *view, const std::string &line) {
    view->log.push_back(printable(line));
    if (view->log.size() > kLogKept) view->log.pop_front();
}

void redraw(const View &view) {
    int rows, columns;
    terminal_size(&rows, &columns);
    write_out(compose_frame(view, rows, columns));
}

// After the terminal is back: the last screen and the end of the log stay in view.
void print_final(const View &view) {
    int rows, columns;
    terminal_size(&rows, &columns);
    write_out(compose_final(view, rows, columns, kLogShownAtEnd));
}

// The keys of one read of the terminal; false on a quit.
bool take_keys(LinkServer &link) {
    char buffer[256];
    ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) return false;
    for (int code : decode_keys(std::string(buffer, static_cast<size_t>(n)))) {
        if (code == kQuit) return false;
        link.send_key(static_cast<uint16_t>(code));
    }
    return true;
}

// The terminal's view of the run, drawn again after every turn (a resized terminal too),
// and the web page's when there is one.
class TerminalViewer : public Viewer {
public:
    TerminalViewer(LinkServer &link, View &view, WebViewer *web, CoverageRun *coverage)
        : link_(link), view_(view), web_(web), coverage_(coverage) {}

    bool going_on() override { return !quit_; }
    Wait wait() const override {
        // A time limit, so that a resized terminal is drawn again soon.
        Wait waiting = web_ ? web_->wait() : Wait();
        waiting.timeout_ms = 500;
        waiting.input_fd = STDIN_FILENO;
        return waiting;
    }
    void on_wake(bool input_ready) override {
        // An error on the terminal ends the run too: its read fails, and poll would report
        // it again at once, for ever.
        if (input_ready) quit_ = !take_keys(link_);
        if (web_) web_->on_wake(false);
    }
    void on_lines(const std::vector<std::string> &lines) override {
        for (const std::string &line : lines)
            if (shown_in_views(line)) add_log(&view_, line);
        if (web_) web_->on_lines(lines);
    }
    void on_screen(const ScreenMessage &message) override {
        view_.glass = message.glass;
        if (web_) web_->on_screen(message);
    }
    void on_lights(const LightsMessage &message) override {
        view_.lights = message.lights;
        if (web_) web_->on_lights(message);
    }
    void on_command(const CommandMessage &message) override {
        add_log(&view_, "tavlo-sim: " + command_note(message));
        if (web_) web_->on_command(message);
    }
    void on_screen_event(const ScreenEventMessage &message) override {
        if (coverage_) take_screen_event(coverage_, message);
    }
    void on_turn(bool) override { redraw(view_); }

    bool quit() const { return quit_; }

private:
    LinkServer &link_;
    View &view_;
    WebViewer *web_;
    CoverageRun *const coverage_;
    bool quit_ = false;
};

}  // namespace

int run_interactive(LinkServer &link, Host &host, WebServer *web_server, Recording *recording,
                    CoverageRun *coverage) {
    if (!enter_terminal()) {
        fprintf(stderr, "tavlo-sim: standard input and output must be a terminal\n");
        return kExitUsage;
    }
    HostRun run(link, host);
    WebView *web = web_server ? &web_server->view() : nullptr;
    std::unique_ptr<WebViewer> web_viewer(web ? new WebViewer(*web, link) : nullptr);
    View view;
    view.state = "running";
    if (web_server) {
        // The log soon scrolls the greeting away; the state line keeps the port in view.
        view.state += "  web :" + std::to_string(web_server->port());
        for (const std::string &line : web_server->greeting()) add_log(&view, "tavlo-sim: " + line);
    }
    redraw(view);
    TerminalViewer viewer(link, view, web_viewer.get(), coverage);
    run.pump(recording ? recording->watch(viewer, link) : viewer);
    int code = end_of_run(run, viewer.quit(), &view.state);
    run.pass_output(viewer);
    if (web) web->finish(view.state);
    restore_terminal();
    print_final(view);
    if (recording) code = recording->finish(run, viewer.quit(), code);
    return code;
}

}  // namespace tavlosim
