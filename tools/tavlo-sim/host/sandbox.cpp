#include "tools/tavlo-sim/host/sandbox.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/tavlo-sim/host/host_program.h"

namespace tavlosim {
namespace {

bool g_sandbox = true;

// Namespaces of its own for everything, a user namespace included (it is what lets an
// ordinary user make the others), and no process left once bwrap or tavlo-sim has gone.
// No capability, for root as for a user: root with its capabilities would remount the
// machine's files writable, or unmount /dev and find the machine's devices under it. No
// user namespace of the run's own making either: in one, a process has every capability
// again. bwrap sets no-new-privileges itself, so no set-user-ID program gives them back.
// The machine's files read-only; a /dev of bwrap's making (null, zero, full, random,
// urandom, tty, a fresh pts and ptmx: none of the machine's hardware), read-only apart
// from its /dev/shm; a /proc of the run's own processes.
const std::vector<std::string> kIsolation = {
    "--unshare-all",
    "--unshare-user",
    "--disable-userns",
    "--cap-drop",
    "ALL",
    "--die-with-parent",
    "--ro-bind",
    "/",
    "/",
    "--dev",
    "/dev",
    "--tmpfs",
    "/dev/shm",
    "--remount-ro",
    "/dev",
    "--proc",
    "/proc",
};

bool inside(const std::string &path, const std::string &folder) {
    return path == folder || (path.compare(0, folder.size(), folder) == 0 &&
                              (folder == "/" || path[folder.size()] == '/'));
}

// The machine's /run holds the sockets of its daemons (the init system's, the message
// bus's, a container engine's), which a connect reaches on a read-only file system too,
// and which would do what a root host asks: the run has a /run of its own.
const char kPrivateRun[] = "/run";

void add(std::vector<std::string> *command, std::initializer_list<std::string> words) {
    command->insert(command->end(), words);
}

// Runs `true` in a sandbox like a run's; its standard error says what went wrong.
bool probe(std::string *why) {
    if (program_path("bwrap") == "bwrap")
        return *why = "bwrap is not installed (Debian's bubblewrap)", false;
    int errors[2];
    if (pipe2(errors, O_CLOEXEC) != 0) return *why = strerror(errno), false;
    std::vector<std::string> words = kIsolation;
    add(&words, {"--", "true"});
    std::vector<char *> argv = {const_cast<char *>("bwrap")};
    for (std::string &word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null_output = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_output >= 0) dup2(null_output, 1);
        dup2(errors[1], 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(errors[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        said.append(buffer, static_cast<size_t>(n));
    }
    close(errors[0]);
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    while (!said.empty() && said.back() == '\n') said.pop_back();
    *why = said.empty() ? "bwrap failed" : said;
    return false;
}

}  // namespace

void set_sandbox(bool on) { g_sandbox = on; }
bool sandbox_on() { return g_sandbox; }

bool sandbox_available(std::string *why) {
    static int known = -1;  // not asked yet
    static std::string known_why;
    if (known < 0) known = probe(&known_why);
    *why = known_why;
    return known == 1;
}

bool sandbox_working_folder(std::string *folder, std::string *error) {
    char path[PATH_MAX];
    if (!getcwd(path, sizeof path))
        return *error = std::string("no working directory: ") + strerror(errno), false;
    *folder = path;
    if (*folder == "/")
        return *error =
                   "the working directory is /: the run's sandbox would make the whole "
                   "machine writable",
               false;
    // The machine's own folders: the sandbox would make what the machine runs on (its
    // programs, its configuration, its daemons' sockets and state, its devices)
    // writable to the host.
    for (const char *machine :
         {"/usr", "/etc", "/run", "/var/lib", "/boot", "/dev", "/proc", "/sys"})
        if (inside(*folder, machine))
            return *error = "the working directory " + *folder + " is the machine's (" + machine +
                            "): the run's sandbox would make it writable; run tavlo-sim in "
                            "a folder of your own",
                   false;
    return true;
}

std::vector<std::string> sandbox_command(const SandboxPlan &plan,
                                         const std::vector<std::string> &host) {
    std::vector<std::string> command = {"bwrap"};
    command.insert(command.end(), kIsolation.begin(), kIsolation.end());
    // The machine's /tmp as a host expects it (build trees, libraries and data files are
    // kept there), under an overlay whose writes stay in the run and go with it. A socket
    // seen through an overlay is not the socket beneath it: a connect is refused.
    add(&command, {"--overlay-src", "/tmp", "--tmp-overlay", "/tmp", "--tmpfs", kPrivateRun});
    for (const std::string &folder : plan.readable) {
        struct stat status;
        if (inside(folder, kPrivateRun) && stat(folder.c_str(), &status) == 0 &&
            S_ISDIR(status.st_mode))
            add(&command, {"--ro-bind", folder, folder});
    }
    add(&command, {"--bind", plan.working_folder, plan.working_folder});
    // Last, so that a working directory above it leaves it read-only.
    add(&command, {"--ro-bind", plan.link_folder, plan.link_folder});
    add(&command, {"--chdir", plan.working_folder});
    for (const auto &variable : plan.environment)
        add(&command, {"--setenv", variable.first, variable.second});
    command.push_back("--");
    command.insert(command.end(), host.begin(), host.end());
    return command;
}

std::string library_note(const std::string &line) {
    const std::string failed = ": error while loading shared libraries: ";
    const size_t at = line.find(failed);
    if (at == std::string::npos) return "";
    const size_t name = at + failed.size();
    return "tavlo-sim: " + line.substr(name, line.find(':', name) - name) +
           " was not loaded in the run's sandbox, which shows the machine's files read-only "
           "at their own paths and /tmp with its writes kept in the run, but a /run and a "
           "/dev of its own: a library there is seen only in a folder of LD_LIBRARY_PATH or "
           "of HOST's RUNPATH";
}

int host_wait_status(int sandbox_status) {
    if (!WIFEXITED(sandbox_status)) return sandbox_status;
    const int code = WEXITSTATUS(sandbox_status);
    return code > 128 && code - 128 < NSIG ? code - 128 : sandbox_status;
}

}  // namespace tavlosim
