#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "sim/tavlo-sim/drawing.h"
#include "sim/tavlo-sim/host_output.h"
#include "sim/tavlo-sim/keyboard.h"
#include "sim/tavlo-sim/runs.h"
#include "sim/tavlo-sim/terminal.h"

namespace tavlosim {
namespace {

constexpr size_t kLogShownAtEnd = 12;

void write_out(const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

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

void take_lines(HostOutput &host_output, View *view, WebView *web) {
    for (const std::string &line : host_output.take_lines()) {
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
    std::string text;
    for (const std::string &line : glass_lines(view.glass)) text += line + "\n";
    text += lights_note(view.lights) + "\n";
    const size_t shown = std::min(kLogShownAtEnd, view.log.size());
    for (size_t i = view.log.size() - shown; i < view.log.size(); ++i) text += view.log[i] + "\n";
    text += "tavlo-sim: the host " + view.state + "\n";
    write_out(text);
}

// One message of the host; false when the host has gone.
bool take_message(LinkServer &link, View *view, WebView *web) {
    HostMessage message;
    if (!link.receive(&message)) return false;
    if (message.kind == HostMessage::Screen) view->glass = message.glass;
    else if (message.kind == HostMessage::Lights) view->lights = message.lights;
    else add_log(view, "tavlo-sim: " + command_note(message));
    if (web) show_on_web(*web, message);
    redraw(*view);
    link.acknowledge();
    return true;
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

int run_interactive(LinkServer &link, const Host &host, WebServer *web_server) {
    if (!enter_terminal()) {
        fprintf(stderr, "tavlo-sim: standard input and output must be a terminal\n");
        return 2;
    }
    HostOutput host_output(host.output);
    WebView *web = web_server ? &web_server->view() : nullptr;
    View view;
    view.state = "running";
    if (web_server) {
        // The log soon scrolls the greeting away; the state line keeps the port in view.
        view.state += "  web :" + std::to_string(web_server->port());
        for (const std::string &line : web_server->greeting()) add_log(&view, "tavlo-sim: " + line);
    }
    redraw(view);
    bool linked = true, quit = false;
    while (linked && !quit) {
        pollfd ready[4] = {{STDIN_FILENO, POLLIN, 0},
                           {host_output.ended() ? -1 : host_output.fd(), POLLIN, 0},
                           {link.fd(), POLLIN, 0},
                           {web ? web->key_fd() : -1, POLLIN, 0}};
        // A timeout, so that a resized terminal is drawn again soon.
        if (poll(ready, 4, 500) == 0) redraw(view);
        // An error on the terminal ends the run too: its read fails, and poll would
        // otherwise report it again at once, for ever.
        if (ready[0].revents) quit = !take_keys(link);
        if (ready[1].revents) {
            take_lines(host_output, &view, web);
            redraw(view);
        }
        if (ready[2].revents & (POLLIN | POLLHUP | POLLERR)) linked = take_message(link, &view, web);
        if (ready[3].revents)
            for (uint16_t code : web->take_keys()) link.send_key(code);
    }
    link.close_connection();
    const int status = quit ? end_host(host) : wait_host(host);
    take_lines(host_output, &view, web);
    view.state = quit ? "was ended by a quit" : describe_end(status);
    if (web) web->finish(view.state);
    restore_terminal();
    print_final(view);
    return quit ? 0 : exit_code_of(status);
}

}  // namespace tavlosim
