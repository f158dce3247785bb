#include "sim/preload/exec_carrier.h"

#include <alloca.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "sim/devices/next_symbol.h"
#include "sim/preload/executable.h"
#include "sim/preload/link.h"
#include "sim/preload/program_judge.h"

namespace devsim {
namespace exec_carrier {
namespace {

namespace link = devsim::link;

constexpr size_t kEntry = 256;
char g_link_entry[kEntry];      // "TAVLO_SIM_LINK=..."
char g_mode_entry[kEntry];      // "TAVLO_SIM_MODE=..."
char g_emulator_entry[kEntry];  // "TAVLO_SIM_EMULATOR=...", in a board build's run only
char g_preload[PATH_MAX];       // this simulator's file

bool starts_with(const char *entry, const char *name) {
    const size_t length = strlen(name);
    return strncmp(entry, name, length) == 0 && entry[length] == '=';
}

bool ours(const char *entry) {
    return starts_with(entry, "LD_PRELOAD") || starts_with(entry, link::kSocketVariable) ||
           starts_with(entry, link::kModeVariable) || starts_with(entry, link::kStageVariable) ||
           starts_with(entry, link::kEmulatorVariable);
}

const char *preload_of(char *const envp[]) {
    for (size_t i = 0; envp && envp[i]; ++i)
        if (starts_with(envp[i], "LD_PRELOAD")) return envp[i] + strlen("LD_PRELOAD=");
    return nullptr;
}

size_t count(char *const envp[]) {
    size_t n = 0;
    while (envp && envp[n]) ++n;
    return n;
}

// The room that with_simulator needs: the pointers, and the LD_PRELOAD entry.
size_t environment_bytes(char *const envp[]) {
    const char *preload = preload_of(envp);
    return (count(envp) + 6) * sizeof(char *) + strlen("LD_PRELOAD=::") + strlen(g_preload) +
           (preload ? strlen(preload) : 0);
}

// envp with the simulator's entries in place of whatever the caller has of them, laid
// out in room (of environment_bytes): the caller's other preloads stay, after this one.
char **with_simulator(char *const envp[], void *room) {
    char **out = static_cast<char **>(room);
    char *preload_entry = reinterpret_cast<char *>(out + count(envp) + 6);
    const char *preload = preload_of(envp);
    if (preload && strstr(preload, g_preload))
        sprintf(preload_entry, "LD_PRELOAD=%s", preload);
    else
        sprintf(preload_entry, "LD_PRELOAD=%s%s%s", g_preload, preload && *preload ? ":" : "",
                preload ? preload : "");
    size_t n = 0;
    for (size_t i = 0; envp && envp[i]; ++i)
        if (!ours(envp[i])) out[n++] = envp[i];
    out[n++] = preload_entry;
    out[n++] = g_link_entry;
    out[n++] = g_mode_entry;
    out[n++] = program_judge::next_stage_entry();
    if (g_emulator_entry[0]) out[n++] = g_emulator_entry;
    out[n] = nullptr;
    return out;
}

// Declares name: envp with the simulator's entries, on the caller's stack.
#define SIMULATOR_ENVIRONMENT(envp, name)                \
    void *name##_room = alloca(environment_bytes(envp)); \
    char **name = with_simulator(envp, name##_room)

// In a board build's run the kernel cannot start a program for the board by itself (only
// where binfmt_misc hands such programs to the emulator, which this machine need not do):
// it is started through the emulator, as tavlo-sim started the host.
bool needs_emulator(const char *path) {
    return g_emulator_entry[0] && path && built_for_this_machine(path);
}

size_t emulated_room(char *const argv[]) { return (count(argv) + 8) * sizeof(char *); }

// The emulator's arguments for path and argv, laid out in room (of emulated_room): the
// simulator's LD_PRELOAD goes to the emulated program alone, and leaves env (one of
// with_simulator), where it would be the emulator's own.
char **emulated_arguments(const char *path, char *const argv[], char **env, void *room) {
    char **out = static_cast<char **>(room);
    size_t n = 0;
    out[n++] = strchr(g_emulator_entry, '=') + 1;
    out[n++] = const_cast<char *>("-E");
    size_t kept = 0;
    for (size_t i = 0; env[i]; ++i) {
        if (starts_with(env[i], "LD_PRELOAD"))
            out[n++] = env[i];
        else
            env[kept++] = env[i];
    }
    env[kept] = nullptr;
    out[n++] = const_cast<char *>("-0");
    out[n++] = const_cast<char *>(argv && argv[0] ? argv[0] : path);
    out[n++] = const_cast<char *>(path);
    for (size_t i = 1; argv && argv[0] && argv[i]; ++i) out[n++] = argv[i];
    out[n] = nullptr;
    return out;
}

// Declares name: the emulator's arguments for path, on the caller's stack.
#define EMULATED_ARGUMENTS(path, argv, env, name)    \
    void *name##_room = alloca(emulated_room(argv)); \
    char **name = emulated_arguments(path, argv, env, name##_room)

using program_judge::refused;

bool refused_on_path(const char *file, char *const argv[]) {
    char found[PATH_MAX];
    return file && search_path(file, found) && refused(found, argv);
}

// In a board build's run: file is found in PATH, at found, and needs the emulator.
bool emulated_on_path(const char *file, char *found) {
    return g_emulator_entry[0] && file && search_path(file, found) && needs_emulator(found);
}

using execve_fn = int (*)(const char *, char *const[], char *const[]);
using fexecve_fn = int (*)(int, char *const[], char *const[]);
using execveat_fn = int (*)(int, const char *, char *const[], char *const[], int);
using spawn_fn = int (*)(pid_t *, const char *, const posix_spawn_file_actions_t *,
                         const posix_spawnattr_t *, char *const[], char *const[]);
// Resolved at the start: never in the child of a vfork.
execve_fn g_execve, g_execvpe;
fexecve_fn g_fexecve;
execveat_fn g_execveat;
spawn_fn g_posix_spawn, g_posix_spawnp;

void copy_entry(char *entry, const char *name, const char *value) {
    snprintf(entry, kEntry, "%s=%s", name, value ? value : "");
}

// The arguments of execl and its relatives, up to the null one, into args.
#define COLLECT_ARGUMENTS(first, args, after_null)                                     \
    va_list counting;                                                                  \
    va_start(counting, first);                                                         \
    size_t argument_count = 1;                                                         \
    while (va_arg(counting, char *)) ++argument_count;                                 \
    va_end(counting);                                                                  \
    char **args = static_cast<char **>(alloca((argument_count + 1) * sizeof(char *))); \
    va_list taking;                                                                    \
    va_start(taking, first);                                                           \
    args[0] = const_cast<char *>(first);                                               \
    for (size_t i = 1; i <= argument_count; ++i) args[i] = va_arg(taking, char *);     \
    after_null;                                                                        \
    va_end(taking)

}  // namespace

void start() {
    Dl_info self;
    if (dladdr(reinterpret_cast<void *>(&start), &self) && self.dli_fname)
        snprintf(g_preload, sizeof g_preload, "%s", self.dli_fname);
    copy_entry(g_link_entry, link::kSocketVariable, getenv(link::kSocketVariable));
    copy_entry(g_mode_entry, link::kModeVariable, getenv(link::kModeVariable));
    const char *emulator = getenv(link::kEmulatorVariable);
    if (emulator && *emulator) copy_entry(g_emulator_entry, link::kEmulatorVariable, emulator);
    g_execve = next_symbol<execve_fn>("execve");
    g_execvpe = next_symbol<execve_fn>("execvpe");
    g_fexecve = next_symbol<fexecve_fn>("fexecve");
    g_execveat = next_symbol<execveat_fn>("execveat");
    g_posix_spawn = next_symbol<spawn_fn>("posix_spawn");
    g_posix_spawnp = next_symbol<spawn_fn>("posix_spawnp");
}

void restore_environment() {
    const char *preload = getenv("LD_PRELOAD");
    if (!preload || !strstr(preload, g_preload)) {
        char entry[PATH_MAX + 4096];
        snprintf(entry, sizeof entry, "%s%s%s", g_preload, preload && *preload ? ":" : "",
                 preload ? preload : "");
        setenv("LD_PRELOAD", entry, 1);
    }
    putenv(g_link_entry);
    putenv(g_mode_entry);
    putenv(program_judge::child_stage_entry());
}

}  // namespace exec_carrier
}  // namespace devsim

using namespace devsim::exec_carrier;

extern "C" {

int execve(const char *path, char *const argv[], char *const envp[]) {
    if (refused(path, argv)) return -1;
    SIMULATOR_ENVIRONMENT(envp, env);
    if (needs_emulator(path)) {
        EMULATED_ARGUMENTS(path, argv, env, args);
        return g_execve(args[0], args, env);
    }
    return g_execve(path, argv, env);
}

// The other forms name their environment or their path search differently; each ends in
// one of the two above, which judge the program and bring the simulator along.
int execv(const char *path, char *const argv[]) { return execve(path, argv, environ); }

int execvpe(const char *file, char *const argv[], char *const envp[]) {
    if (refused_on_path(file, argv)) return -1;
    SIMULATOR_ENVIRONMENT(envp, env);
    char found[PATH_MAX];
    if (emulated_on_path(file, found)) {
        EMULATED_ARGUMENTS(found, argv, env, args);
        return g_execve(args[0], args, env);
    }
    return g_execvpe(file, argv, env);
}

int execvp(const char *file, char *const argv[]) { return execvpe(file, argv, environ); }

int execl(const char *path, const char *arg, ...) {
    COLLECT_ARGUMENTS(arg, args, (void)0);
    return execve(path, args, environ);
}

int execlp(const char *file, const char *arg, ...) {
    COLLECT_ARGUMENTS(arg, args, (void)0);
    return execvpe(file, args, environ);
}

int execle(const char *path, const char *arg, ...) {
    COLLECT_ARGUMENTS(arg, args, char *const *envp = va_arg(taking, char *const *));
    return execve(path, args, envp);
}

int fexecve(int fd, char *const argv[], char *const envp[]) {
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (refused(path, argv)) return -1;
    SIMULATOR_ENVIRONMENT(envp, env);
    return g_fexecve(fd, argv, env);
}

int execveat(int dirfd, const char *path, char *const argv[], char *const envp[], int flags) {
    char where[PATH_MAX];
    if (path[0] == '/' || dirfd == AT_FDCWD)
        snprintf(where, sizeof where, "%s", path);
    else if (path[0] == '\0')  // AT_EMPTY_PATH: the program is dirfd itself
        snprintf(where, sizeof where, "/proc/self/fd/%d", dirfd);
    else
        snprintf(where, sizeof where, "/proc/self/fd/%d/%s", dirfd, path);
    if (refused(where, argv)) return -1;
    SIMULATOR_ENVIRONMENT(envp, env);
    if (g_execveat) return g_execveat(dirfd, path, argv, env, flags);
    return static_cast<int>(syscall(SYS_execveat, dirfd, path, argv, env, flags));
}

int posix_spawn(pid_t *pid, const char *path, const posix_spawn_file_actions_t *actions,
                const posix_spawnattr_t *attributes, char *const argv[], char *const envp[]) {
    if (refused(path, argv)) return EACCES;
    SIMULATOR_ENVIRONMENT(envp, env);
    if (needs_emulator(path)) {
        EMULATED_ARGUMENTS(path, argv, env, args);
        return g_posix_spawn(pid, args[0], actions, attributes, args, env);
    }
    return g_posix_spawn(pid, path, actions, attributes, argv, env);
}

int posix_spawnp(pid_t *pid, const char *file, const posix_spawn_file_actions_t *actions,
                 const posix_spawnattr_t *attributes, char *const argv[], char *const envp[]) {
    if (refused_on_path(file, argv)) return EACCES;
    SIMULATOR_ENVIRONMENT(envp, env);
    char found[PATH_MAX];
    if (emulated_on_path(file, found)) {
        EMULATED_ARGUMENTS(found, argv, env, args);
        return g_posix_spawn(pid, args[0], actions, attributes, args, env);
    }
    return g_posix_spawnp(pid, file, actions, attributes, argv, env);
}

}  // extern "C"
