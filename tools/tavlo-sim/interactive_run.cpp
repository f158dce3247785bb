#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "tools/tavlo-sim/drawing.h"
#include "tools/tavlo-sim/keyboard.h"
#include "tools/tavlo-sim/runs.h"
#include "tools/tavlo-sim/terminal.h"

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

void take_lines(const std::vector<std::string> &lines, View *view, WebView *web) {
    for (const std::string &line : lines) {
        add_log(view, line);
        if (web) web->add_log(line);
    }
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

void show_message(const HostMessage &message, View *view, WebView *web) {
    if (message.kind == HostMessage::Screen)
        view->glass = message.glass;
    else if (message.kind == HostMessage::Lights)
        view->lights = message.lights;
    else if (message.kind == HostMessage::Command)
        add_log(view, "tavlo-sim: " + command_note(message));
    if (web) show_on_web(*web, message);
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

}  // namespace

int run_interactive(LinkServer &link, Host &host, WebServer *web_server) {
    if (!enter_terminal()) {
        fprintf(stderr, "tavlo-sim: standard input and output must be a terminal\n");
        return kExitUsage;
    }
    HostRun run(link, host);
    WebView *web = web_server ? &web_server->view() : nullptr;
    View view;
    view.state = "running";
    if (web_server) {
        // The log soon scrolls the greeting away; the state line keeps the port in view.
        view.state += "  web :" + std::to_string(web_server->port());
        for (const std::string &line : web_server->greeting()) add_log(&view, "tavlo-sim: " + line);
    }
    redraw(view);
    bool quit = false;
    while (!quit && !run.over()) {
        // A time limit, so that a resized terminal is drawn again soon. An error on the
        // terminal ends the run too: its read fails, and poll would report it again at
        // once, for ever.
        if (run.wait(500, STDIN_FILENO, web ? web->key_fd() : -1)) quit = !take_keys(link);
        if (web)
            for (uint16_t code : web->take_keys()) link.send_key(code);
        HostMessage message;
        const bool taken = run.take_message(&message);
        take_lines(run.take_output(taken), &view, web);
        if (taken) {
            show_message(message, &view, web);
            run.acknowledge();
        }
        redraw(view);
    }
    const int code = end_of_run(link, &host, run, quit, &view.state);
    take_lines(run.take_output(false), &view, web);
    if (web) web->finish(view.state);
    restore_terminal();
    print_final(view);
    return code;
}

}  // namespace tavlosim
