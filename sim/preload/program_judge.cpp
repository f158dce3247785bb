#include "sim/preload/program_judge.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "sim/preload/executable.h"
#include "sim/preload/link.h"
#include "sim/preload/link_client.h"

namespace devsim {
namespace program_judge {
namespace {

namespace link = devsim::link;

// The stages of a program, passed on to the next one in the environment.
constexpr const char *kLaunchStage = "launch";  // the host's process, before a host program
constexpr const char *kHostedStage = "hosted";  // the host's process, after one
constexpr const char *kChildStage = "child";    // any other process of the run

constexpr size_t kEntry = 64;
char g_launch_entry[kEntry];  // "TAVLO_SIM_STAGE=launch"
char g_hosted_entry[kEntry];
char g_child_entry[kEntry];
char g_stage[32];
pid_t g_pid;
bool g_uses_library;

bool stage_is(const char *stage) { return strcmp(g_stage, stage) == 0; }

// "ARGV... (why ...)": the text of a Command record, made on the stack.
void report_not_run(char *const argv[], const char *why) {
    char message[4096];
    link::Command header;
    header.ran = 0;
    memcpy(message, &header, sizeof header);
    size_t used = sizeof header;
    auto append = [&](const char *format, const char *text) {
        const int n = snprintf(message + used, sizeof message - used, format, text);
        if (n > 0) used = std::min(sizeof message - 1, used + static_cast<size_t>(n));
    };
    for (size_t i = 0; argv && argv[i]; ++i) append(i ? " %s" : "%s", argv[i]);
    if (why) append(" (%s: the simulator cannot follow it)", why);
    link_client::report_and_wait(message, used);
}

bool same_file(const char *path, const struct stat &program) {
    struct stat status;
    return stat(path, &status) == 0 && status.st_dev == program.st_dev &&
           status.st_ino == program.st_ino;
}

// The script's #! line names this program: itself, or as env's program ("#!/usr/bin/env
// sh", "#!/usr/bin/env -S sh -e").
bool names_this_program(const ScriptLine &line) {
    struct stat self;
    if (stat("/proc/self/exe", &self) != 0) return false;
    if (same_file(line.interpreter, self)) return true;
    const char *base = strrchr(line.interpreter, '/');
    if (strcmp(base ? base + 1 : line.interpreter, "env") != 0) return false;
    const char *word = line.argument + strspn(line.argument, " \t");
    while (*word == '-') {  // env's own options
        word += strcspn(word, " \t");
        word += strspn(word, " \t");
    }
    char name[PATH_MAX], found[PATH_MAX];
    snprintf(name, sizeof name, "%.*s", static_cast<int>(strcspn(word, " \t")), word);
    return *name && search_path(name, found) && same_file(found, self);
}

// The first argument that is no option names a script whose #! line names this program:
// the program is that script's interpreter.
bool interprets_its_script(int argc, char **argv) {
    for (int i = 1; i < argc && i <= 3; ++i) {
        if (argv[i][0] == '-') continue;
        const int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
        char head[kScriptLineBytes];
        ScriptLine line;
        const bool named = fd >= 0 && script_line_of(fd, head, &line) && names_this_program(line);
        if (fd >= 0) close(fd);
        return named;
    }
    return false;
}

// libtavlo among the loaded objects, however it came (a dlopen too). Reads the dynamic
// linker's list without its lock: the child of a vfork may ask.
bool library_loaded() {
    for (const link_map *object = _r_debug.r_map; object; object = object->l_next) {
        const char *name = object->l_name ? object->l_name : "";
        const char *base = strrchr(name, '/');
        if (strncmp(base ? base + 1 : name, "libtavlo.so", strlen("libtavlo.so")) == 0) return true;
    }
    return false;
}

bool uses_library() {
    if (!g_uses_library && library_loaded()) g_uses_library = true;
    return g_uses_library;
}

}  // namespace

char *next_stage_entry() {
    if (getpid() != g_pid || stage_is(kChildStage)) return g_child_entry;
    if (uses_library() || stage_is(kHostedStage)) return g_hosted_entry;
    return g_launch_entry;
}

char *child_stage_entry() { return g_child_entry; }

bool refused(const char *path, char *const argv[]) {
    const char *why = why_not_followed(path);
    if (!why) return false;
    report_not_run(argv, why);
    errno = EACCES;
    return true;
}

bool runs_host_program() { return uses_library(); }

void judge(int argc, char **argv, bool commands_allowed) {
    snprintf(g_launch_entry, kEntry, "%s=%s", link::kStageVariable, kLaunchStage);
    snprintf(g_hosted_entry, kEntry, "%s=%s", link::kStageVariable, kHostedStage);
    snprintf(g_child_entry, kEntry, "%s=%s", link::kStageVariable, kChildStage);
    const char *stage = getenv(link::kStageVariable);
    snprintf(g_stage, sizeof g_stage, "%s", stage ? stage : kChildStage);
    g_pid = getpid();
    g_uses_library = dlsym(RTLD_DEFAULT, "tavlo_init") != nullptr || library_loaded();

    const bool may_run = commands_allowed || stage_is(link::kHostStage) || g_uses_library ||
                         (stage_is(kLaunchStage) && interprets_its_script(argc, argv));
    // A program started where the simulator does not see it (the C library's own wordexp,
    // a raw execve with this environment) is judged as a child, whatever this one was.
    putenv(g_child_entry);
    if (may_run) return;
    report_not_run(argv, nullptr);
    _exit(127);
}

}  // namespace program_judge
}  // namespace devsim
