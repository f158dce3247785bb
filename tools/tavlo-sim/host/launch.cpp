#include "tools/tavlo-sim/host/launch.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "sim/preload/executable.h"
#include "sim/preload/link.h"
#include "tools/tavlo-sim/host/board.h"
#include "tools/tavlo-sim/host/host_program.h"
#include "tools/tavlo-sim/host/library_path.h"
#include "tools/tavlo-sim/host/sandbox.h"

namespace tavlosim {

std::string own_folder() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    std::string folder(path);
    return folder.substr(0, folder.rfind('/'));
}

namespace {

int g_ended_pipe[2] = {-1, -1};

void on_child_ended(int) {
    const int saved = errno;
    const char byte = 0;
    if (write(g_ended_pipe[1], &byte, 1) < 0) {}  // full already: a reap is due anyway
    errno = saved;
}

bool watch_ended_processes(std::string *error) {
    if (g_ended_pipe[0] >= 0) return true;  // a run before this one set it up
    if (pipe2(g_ended_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return *error = strerror(errno), false;
    struct sigaction action = {};
    action.sa_handler = on_child_ended;
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, nullptr);
    // Orphans of the run become children of tavlo-sim, not of init.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    return true;
}

using Variables = std::vector<std::pair<std::string, std::string>>;

// The simulator's variables, as the host's process finds them.
Variables host_variables(const Environment &environment) {
    namespace link = devsim::link;
    const char *old = getenv("LD_PRELOAD");
    return {{"LD_PRELOAD", old && *old ? environment.preload + ":" + old : environment.preload},
            {link::kSocketVariable, environment.link_name},
            {link::kModeVariable, environment.mode},
            {link::kStageVariable, link::kHostStage}};
}

std::string folder_of(const std::string &path) {
    char *real = realpath(path.c_str(), nullptr);
    std::string folder = real ? real : path;
    free(real);
    return folder.substr(0, folder.rfind('/'));
}

// Made before the fork: the child only execs.
struct Start {
    std::vector<std::string> command;  // bwrap and its arguments before the host's, or argv
    Variables variables;               // set in the child's own environment (no sandbox)
    std::string program;               // the host's program, as execvp would find it
};

// What runs the host, with the variables of its environment and the folders it reads.
struct Runner {
    std::vector<std::string> command;
    Variables variables;
    std::vector<std::string> readable;
};

bool plan_runner(const std::vector<std::string> &argv, const Environment &environment,
                 const std::string &program, Runner *runner, std::string *error) {
    std::string why_not;
    if (!is_board_program(program, &why_not)) {
        *runner = {argv,
                   host_variables(environment),
                   {folder_of(program), folder_of(environment.preload)}};
        for (const std::string &folder : library_folders(program))
            runner->readable.push_back(folder);
        return true;
    }
    Board board;
    if (!find_board(program, environment.preload, &board, error)) return false;
    *runner = {
        board_command(board, program, argv),
        board_variables(board, host_variables(environment)),
        {folder_of(program), folder_of(board.preload), folder_of(board.emulator), board.sysroot}};
    return true;
}

bool plan_start(const std::vector<std::string> &argv, const Environment &environment, Start *start,
                std::string *error) {
    start->program = program_path(argv[0]);
    Runner runner;
    if (!plan_runner(argv, environment, start->program, &runner, error)) return false;
    if (!sandbox_on()) {
        start->command = runner.command;
        start->variables = runner.variables;
        return true;
    }
    std::string why;
    if (!sandbox_available(&why))
        return *error = "cannot make the run's sandbox: " + why +
                        "\n  tavlo-sim keeps the processes of a run in namespaces of their own; "
                        "where none can be made (some containers), --no-sandbox runs the host "
                        "without them, and whatever slips past the simulator reaches this "
                        "machine",
               false;
    SandboxPlan plan;
    if (!sandbox_working_folder(&plan.working_folder, error)) return false;
    plan.link_folder = environment.link_name.substr(0, environment.link_name.rfind('/'));
    plan.readable = runner.readable;
    plan.environment = runner.variables;
    start->command = sandbox_command(plan, runner.command);
    return true;
}

[[noreturn]] void exec_host(const Start &start, int output) {
    // A session of its own: the host has no terminal to be hung up, and its processes
    // are one group that a quit can end.
    setsid();
    // Close-on-exec: only its copy on standard input reaches the host.
    int null_input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null_input < 0 || dup2(null_input, 0) < 0 || dup2(output, 1) < 0 || dup2(output, 2) < 0)
        _exit(127);
    // Said in the same words with or without the sandbox.
    if (access(start.program.c_str(), X_OK) != 0) {
        fprintf(stderr, "tavlo-sim: cannot start %s: %s\n", start.program.c_str(), strerror(errno));
        _exit(127);
    }
    for (const auto &variable : start.variables)
        setenv(variable.first.c_str(), variable.second.c_str(), 1);
    std::vector<char *> args;
    for (const std::string &arg : start.command) args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    fprintf(stderr, "tavlo-sim: cannot start %s: %s\n", args[0], strerror(errno));
    _exit(127);
}

// The children of a process, from /proc (with the subreaper, every process of the run
// ends up one of tavlo-sim's).
std::vector<pid_t> children_of(pid_t self) {
    std::vector<pid_t> found;
    DIR *processes = opendir("/proc");
    if (!processes) return found;
    while (dirent *entry = readdir(processes)) {
        const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
        if (pid <= 0) continue;
        char path[64], text[512] = {};
        snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
        FILE *stat = fopen(path, "r");
        if (!stat) continue;
        const size_t n = fread(text, 1, sizeof text - 1, stat);
        fclose(stat);
        text[n] = '\0';
        const char *after_name = strrchr(text, ')');
        int parent = 0;
        if (after_name && sscanf(after_name + 1, " %*c %d", &parent) == 1 && parent == self)
            found.push_back(pid);
    }
    closedir(processes);
    return found;
}

void signal_all(const Host &host, int signal_number) {
    kill(-host.pid, signal_number);
    for (pid_t child : children_of(getpid())) kill(child, signal_number);
    // In the sandbox: bwrap's child is the first process of the run's PID namespace, and
    // the kernel ends every process of the namespace with it, those that left the
    // process group or stopped it (a tracer) included.
    if (host.sandboxed && signal_number == SIGKILL)
        for (pid_t first : children_of(host.pid)) kill(first, SIGKILL);
}

bool reaped_within(Host *host, int milliseconds) {
    for (int waited = 0; reap(host); waited += 10) {
        if (waited >= milliseconds) return false;
        const timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return true;
}

}  // namespace

bool start_host(const std::vector<std::string> &argv, const Environment &environment, Host *host,
                std::string *error) {
    if (access(environment.preload.c_str(), R_OK) != 0)
        return *error = "the simulator " + environment.preload + " is missing", false;
    const std::string program = program_path(argv[0]);
    std::string why_not_board;
    const char *why = is_board_program(program, &why_not_board)
                          ? (why_not_board.empty() ? nullptr : why_not_board.c_str())
                          : devsim::why_not_followed(program.c_str());
    if (why)
        return *error = "cannot start " + argv[0] + ": it is " + why +
                        ", and the simulator cannot follow it (it would use the real devices)",
               false;
    Start start;
    if (!plan_start(argv, environment, &start, error)) return false;
    if (!watch_ended_processes(error)) return false;
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return *error = strerror(errno), false;
    pid_t pid = fork();
    if (pid < 0) {
        *error = strerror(errno);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        return false;
    }
    if (pid == 0) exec_host(start, pipe_fds[1]);
    close(pipe_fds[1]);
    host->pid = pid;
    host->output = pipe_fds[0];
    host->sandboxed = sandbox_on();
    return true;
}

int ended_processes_fd() { return g_ended_pipe[0]; }

bool reap(Host *host) {
    char drained[64];
    while (read(g_ended_pipe[0], drained, sizeof drained) > 0) {}
    for (;;) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid == 0) return true;
        if (pid < 0 && errno == EINTR) continue;
        if (pid < 0) return false;  // ECHILD: none is left
        if (pid == host->pid) {
            host->ended = true;
            host->status = host->sandboxed ? host_wait_status(status) : status;
        }
    }
}

void end_processes(Host *host) {
    if (reaped_within(host, 1000)) return;  // a process whose link has closed ends by itself
    signal_all(*host, SIGTERM);
    if (reaped_within(host, 1000)) return;
    while (!reaped_within(host, 100)) signal_all(*host, SIGKILL);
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

int exit_code_of(int status) {
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace tavlosim
