/*
 * Starts the host as a child process and follows it to its end. start_host forks; the child wires
 * its output to a pipe, sets the environment and becomes the host, while the parent keeps the pid
 * and the pipe's read end in Host. The wait status from wait_host or end_host then feeds
 * describe_end and exit_code_of. A process can be reaped once, so a run calls one of the two
 * waits, not both.
 */
#include "sim/tavlo-sim/launch.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "sim/link.h"

namespace tavlosim {

std::string own_folder() {
    char path[PATH_MAX];
    // readlink adds no terminating null, so one byte is kept for it.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    std::string folder(path);
    return folder.substr(0, folder.rfind('/'));
}

namespace {

[[noreturn]] void exec_host(const std::vector<std::string> &argv, int output,
                            const std::string &preload, const std::string &link_path) {
    // A session of its own: the host has no terminal to be hung up, and ends when its
    // link to the front end does, however the front end goes.
    setsid();
    // Close-on-exec: only its copy on standard input reaches the host.
    int null_input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_input < 0 || dup2(null_input, 0) < 0 || dup2(output, 1) < 0 || dup2(output, 2) < 0)
        _exit(127);
    // The simulator goes first, so its symbols are found before those of libraries already listed.
    const char *old = getenv("LD_PRELOAD");
    const std::string preloads = old && *old ? preload + ":" + old : preload;
    setenv("LD_PRELOAD", preloads.c_str(), 1);
    setenv(devsim::link::kSocketVariable, link_path.c_str(), 1);
    std::vector<char *> args;
    for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    fprintf(stderr, "tavlo-sim: cannot start %s: %s\n", args[0], strerror(errno));
    _exit(127);
}

}  // namespace

bool start_host(const std::vector<std::string> &argv, const std::string &preload,
                const std::string &link_path, Host *host, std::string *error) {
    // The dynamic linker only warns about a preload it cannot find and runs the program without
    // it, so the check has to be made here.
    if (access(preload.c_str(), R_OK) != 0)
        return *error = "the simulator " + preload + " is missing", false;
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return *error = strerror(errno), false;
    pid_t pid = fork();
    if (pid < 0) {
        *error = strerror(errno);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return false;
    }
    if (pid == 0) exec_host(argv, pipe_fds[1], preload, link_path);
    // While the parent held this write end, the pipe would not report its end after the host has
    // gone.
    close(pipe_fds[1]);
    host->pid = pid;
    host->output = pipe_fds[0];
    return true;
}

int wait_host(const Host &host) {
    int status = 0;
    while (waitpid(host.pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

namespace {

// waitpid gives 0 while the host runs. Once it gives the pid, the host is reaped and *status is
// the one record of how it ended.
bool ended_within(const Host &host, std::chrono::milliseconds limit, int *status) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (waitpid(host.pid, status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace

int end_host(const Host &host) {
    // A host whose link has closed ends by itself; one that is stuck is made to.
    int status = 0;
    if (ended_within(host, std::chrono::milliseconds(1000), &status)) return status;
    kill(host.pid, SIGTERM);
    if (ended_within(host, std::chrono::milliseconds(1000), &status)) return status;
    // SIGKILL cannot be caught or ignored, so the last wait has no limit.
    kill(host.pid, SIGKILL);
    return wait_host(host);
}

std::string describe_end(int status) {
    char text[128];
    if (WIFSIGNALED(status))
        snprintf(text, sizeof text, "was killed by signal %d (%s)", WTERMSIG(status),
                 strsignal(WTERMSIG(status)));
    else
        snprintf(text, sizeof text, "exited with status %d", WEXITSTATUS(status));
    return text;
}

// Signal 11 gives 128 + 11 = 139; an exit status of 3 stays 3.
int exit_code_of(int status) {
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace tavlosim
