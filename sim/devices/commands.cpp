// The shell commands, system and popen: the library's refresh and version commands are
// the simulator's; any other runs only as a handler decides.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include "sim/devices/device_state.h"

namespace devsim {
namespace detail {
namespace {

constexpr int kCommandNotFound = 127 << 8;
// The board's cat (BusyBox's) where the kernel has no version file: /proc/misc is then the
// kernel's list of misc devices, a file, and no folder.
constexpr char kCatCannotOpen[] = "cat: can't open '/proc/misc/hwver': Not a directory\n";

// A command other than the library's two: with a handler (tavlo-sim) it runs for real or
// not at all; without one (tests) nothing real may ever run.
bool foreign_command(CommandState &commands, const char *command) {
    if (!commands.handler) refuse("refused to run a command", command);
    return commands.handler(command ? command : "");
}

// What system gives when no shell runs: -1 when no process can be started (fork fails),
// the shell's status 127 when /bin/sh cannot be run. False when a shell runs.
bool shell_cannot_run(int *status) {
    if (fault(Fault::ShellFork)) return errno = EAGAIN, *status = -1, true;
    if (fault(Fault::ShellMissing)) return *status = kCommandNotFound, true;
    return false;
}

// The kernel reaps the children itself when the process ignores SIGCHLD or asked it to
// (SA_NOCLDWAIT): a wait for the shell that ran then finds no child, and system and
// pclose give -1 with ECHILD.
bool children_reaped_by_kernel() {
    struct sigaction action = {};
    sigaction(SIGCHLD, nullptr, &action);
    return action.sa_handler == SIG_IGN || (action.sa_flags & SA_NOCLDWAIT);
}

int waited_status(int status) {
    return children_reaped_by_kernel() ? (errno = ECHILD, -1) : status;
}

// A command under the lock; the refresh it makes is announced after it.
bool run_simulated(const char *command, int *status) {
    Lock lock(state().mutex);
    State &s = state();
    s.commands.log.push_back(command ? command : "(null)");
    if (command && strcmp(command, device::kRefreshCommand) == 0) {
        if (!shell_cannot_run(status)) *status = waited_status(refresh_command(s));
        return true;
    }
    if (foreign_command(s.commands, command)) return false;
    *status = kCommandNotFound;
    return true;
}

// What a reader of the command's standard output gets. The bytes come from memory, so
// that no pipe's capacity holds up a long output; the stream's descriptor is a pipe's
// all the same, close-on-exec as popen's is: only with the mode letter "e".
struct CommandOutput {
    std::string bytes;
    size_t taken = 0;
    int reads = 0;
    int fd = -1;
    bool interrupted = false;  // Fault::VersionReadInterrupted
};

constexpr size_t kFirstPartBytes = 3;

// As a pipe's read under a signal whose handler lacks SA_RESTART, when interrupted: the
// first read, and the one that waits for the rest after a first part, give EINTR.
ssize_t read_output(void *cookie, char *buffer, size_t size) {
    CommandOutput *output = static_cast<CommandOutput *>(cookie);
    const int read = output->reads++;
    if (output->interrupted && (read == 0 || read == 2)) return errno = EINTR, -1;
    size_t count = std::min(size, output->bytes.size() - output->taken);
    if (output->interrupted && read == 1) count = std::min(count, kFirstPartBytes);
    memcpy(buffer, output->bytes.data() + output->taken, count);
    output->taken += count;
    return static_cast<ssize_t>(count);
}

int close_output(void *cookie) {
    CommandOutput *output = static_cast<CommandOutput *>(cookie);
    real::close(output->fd);
    delete output;
    return 0;
}

FILE *stream_of(CommandState &commands, const std::string &output, int status, const char *mode,
                bool interrupted = false) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, mode && strchr(mode, 'e') ? O_CLOEXEC : 0) != 0)
        refuse("pipe", strerror(errno));
    real::close(pipe_fds[1]);
    CommandOutput *source = new CommandOutput;
    source->bytes = output;
    source->fd = pipe_fds[0];
    source->interrupted = interrupted;
    FILE *stream = fopencookie(source, "r", {read_output, nullptr, nullptr, close_output});
    if (!stream) refuse("fopencookie", strerror(errno));
    // fileno names the pipe, as it would for popen's stream; the C library's own reads
    // go through read_output.
    stream->_fileno = pipe_fds[0];
    commands.streams[stream] = status;
    return stream;
}

}  // namespace

bool run_command(const char *command, int *status) {
    if (fast_refresh_command(command, status)) return true;
    bool handled = run_simulated(command, status);
    announce_refresh();
    return handled;
}

bool open_command(const char *command, const char *mode, FILE **stream) {
    Lock lock(state().mutex);
    CommandState &commands = state().commands;
    commands.log.push_back(command ? command : "(null)");
    if (!command || strcmp(command, device::kVersionCommand) != 0) {
        if (foreign_command(commands, command)) return false;
        *stream = stream_of(commands, "", kCommandNotFound, mode);
        return true;
    }
    // popen starts its shell with posix_spawn, which reports a shell that cannot be run.
    if (fault(Fault::Popen) || fault(Fault::ShellFork) || fault(Fault::ShellMissing)) {
        errno = fault(Fault::ShellMissing) ? ENOENT : EAGAIN;
        *stream = nullptr;
        return true;
    }
    if (fault(Fault::VersionMissing)) {
        say_as_the_board(kCatCannotOpen);
        *stream = stream_of(commands, "", 1 << 8, mode);
        return true;
    }
    *stream =
        stream_of(commands, commands.version_output, 0, mode, fault(Fault::VersionReadInterrupted));
    return true;
}

bool close_command(FILE *stream, int *status) {
    Lock lock(state().mutex);
    State &s = state();
    auto found = s.commands.streams.find(stream);
    if (found == s.commands.streams.end()) return false;
    *status = waited_status(found->second);
    s.commands.streams.erase(found);
    if (!close_on_exec(fileno(stream))) s.files.inheritable.push_back(device::kVersionCommand);
    fclose(stream);
    return true;
}

}  // namespace detail

using detail::Lock;
using detail::state;

void set_hwver_output(const std::string &output) {
    Lock lock(state().mutex);
    state().commands.version_output = output;
}

std::vector<std::string> commands() {
    Lock lock(state().mutex);
    return state().commands.log;
}

void set_command_handler(CommandHandler handler) {
    Lock lock(state().mutex);
    state().commands.handler = handler;
}

}  // namespace devsim
