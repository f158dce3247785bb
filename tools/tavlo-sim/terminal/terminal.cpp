#include "tools/tavlo-sim/terminal/terminal.h"

#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <initializer_list>

namespace tavlosim {
namespace {

termios g_saved;
volatile sig_atomic_t g_entered = 0;

// Leave the alternate screen, show the cursor, reset the colours.
constexpr char kLeave[] = "\033[0m\033[?25h\033[?1049l";
constexpr char kEnter[] = "\033[?1049h\033[?25l\033[H\033[2J";

void on_fatal_signal(int signal_number) {
    restore_terminal();
    ::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

}  // namespace

bool enter_terminal() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || tcgetattr(STDIN_FILENO, &g_saved) != 0)
        return false;
    termios raw = g_saved;
    cfmakeraw(&raw);
    raw.c_oflag |= OPOST | ONLCR;  // "\n" still starts a new line
    // The handlers first: a signal that comes just after the switch still restores it.
    g_entered = 1;
    for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS})
        ::signal(signal_number, on_fatal_signal);
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) return g_entered = 0, false;
    atexit(restore_terminal);
    write_all(kEnter, strlen(kEnter));
    return true;
}

void restore_terminal() {
    if (!g_entered) return;
    g_entered = 0;
    write_all(kLeave, strlen(kLeave));
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
}

void write_all(const char *text, size_t size) {
    while (size > 0) {
        ssize_t n = write(STDOUT_FILENO, text, size);
        if (n <= 0) return;
        text += n;
        size -= static_cast<size_t>(n);
    }
}

void terminal_size(int *rows, int *columns) {
    winsize size = {};
    const bool known = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0;
    *rows = known ? size.ws_row : 24;
    *columns = known ? size.ws_col : 80;
}

}  // namespace tavlosim
