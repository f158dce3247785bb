#include "sim/preload/executable.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace devsim {
namespace {

#if defined(__x86_64__)
constexpr int kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int kMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr int kMachine = EM_ARM;
#elif defined(__i386__)
constexpr int kMachine = EM_386;
#else
constexpr int kMachine = EM_NONE;  // not checked
#endif

using Header = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);
constexpr int kClass = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr int kDeepestScript = 4;  // interpreters of interpreters, as the kernel allows

// Straight to the kernel: in a process of the run, open and close are the simulator's,
// which may take its lock, and the child of a vfork must not.
int open_to_read(const char *path) {
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC));
}

void close_file(int fd) { syscall(SYS_close, fd); }

bool changes_rights(int fd, const struct stat &status) {
    if ((status.st_mode & S_ISUID) && status.st_uid != geteuid()) return true;
    if ((status.st_mode & S_ISGID) && status.st_gid != getegid()) return true;
    return geteuid() != 0 && fgetxattr(fd, "security.capability", nullptr, 0) > 0;
}

// After an open that failed: the kernel opens a program (and an ELF interpreter) to
// execute it, not to read it, so one that this user may run but not read would run
// unjudged. Any other failure is the kernel's too.
bool runs_unread(const char *path) { return errno == EACCES && access(path, X_OK) == 0; }

// The file of the dynamic linker that loaded this process, from its own program headers:
// the one interpreter that honours LD_PRELOAD and so brings the simulator along.
bool dynamic_linker(struct stat *linker) {
    static struct stat known;
    static int found = -1;  // not looked for yet
    if (found < 0) {
        const auto *headers = reinterpret_cast<const ProgramHeader *>(getauxval(AT_PHDR));
        const unsigned count = static_cast<unsigned>(getauxval(AT_PHNUM));
        uintptr_t bias = 0;
        const char *path = nullptr;
        for (unsigned i = 0; headers && i < count; ++i)
            if (headers[i].p_type == PT_PHDR)
                bias = reinterpret_cast<uintptr_t>(headers) - headers[i].p_vaddr;
        for (unsigned i = 0; headers && i < count; ++i)
            if (headers[i].p_type == PT_INTERP)
                path = reinterpret_cast<const char *>(bias + headers[i].p_vaddr);
        // Opened, not stat'ed by name: under qemu-arm, the emulator finds an open's path in
        // the board's runtime (-L), but a statx's on this machine.
        const int fd = path ? open_to_read(path) : -1;
        found = fd >= 0 && fstat(fd, &known) == 0;
        if (fd >= 0) close_file(fd);
    }
    *linker = known;
    return found == 1;
}

// The kernel loads the ELF interpreter in place of the program: the simulator comes along
// only when it is the dynamic linker.
const char *why_not_interpreter(const char *path) {
    const int fd = open_to_read(path);
    if (fd < 0) return runs_unread(path) ? "of an unreadable ELF interpreter" : nullptr;
    struct stat interpreter, linker;
    const bool same = fstat(fd, &interpreter) == 0 && dynamic_linker(&linker) &&
                      interpreter.st_dev == linker.st_dev && interpreter.st_ino == linker.st_ino;
    close_file(fd);
    return same ? nullptr : "of an ELF interpreter that is not the dynamic linker";
}

const char *why_not_elf(int fd) {
    Header header;
    if (pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        header.e_ident[EI_CLASS] != kClass || (kMachine != EM_NONE && header.e_machine != kMachine))
        return "built for another machine";
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        ProgramHeader program;
        const off_t at = static_cast<off_t>(header.e_phoff + i * header.e_phentsize);
        if (pread(fd, &program, sizeof program, at) != static_cast<ssize_t>(sizeof program)) break;
        if (program.p_type != PT_INTERP) continue;
        char interpreter[PATH_MAX] = {};
        const size_t size = program.p_filesz < sizeof interpreter ? program.p_filesz : 0;
        if (size == 0 || pread(fd, interpreter, size, static_cast<off_t>(program.p_offset)) !=
                             static_cast<ssize_t>(size))
            return nullptr;  // the kernel refuses it
        interpreter[size - 1] = '\0';
        return why_not_interpreter(interpreter);
    }
    return "statically linked";
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The #! line in head (n bytes, a NUL after them) as the kernel reads it: up to the
// newline, without trailing blanks; the interpreter ends at a blank, and the rest is one
// argument. A carriage return is part of the name, as it is for the kernel.
bool read_script_line(char *head, size_t n, ScriptLine *line) {
    if (n < 2 || head[0] != '#' || head[1] != '!') return false;
    char *end = head + 2;
    while (end < head + n && *end != '\n' && *end != '\0') ++end;
    while (end > head + 2 && is_blank(end[-1])) --end;
    *end = '\0';
    char *name = head + 2;
    while (is_blank(*name)) ++name;
    if (name == end) return false;
    char *after = name;
    while (after < end && !is_blank(*after)) ++after;
    char *argument = after;
    while (argument < end && is_blank(*argument)) ++argument;
    *after = '\0';
    line->interpreter = name;
    line->argument = argument;
    return true;
}

const char *why_not(const char *path, int depth) {
    const int fd = open_to_read(path);
    if (fd < 0) return runs_unread(path) ? "unreadable (execute-only)" : nullptr;
    char head[kScriptLineBytes];
    struct stat status;
    ScriptLine line;
    const char *why = nullptr;
    if (fstat(fd, &status) == 0 && changes_rights(fd, status)) {
        why = "run with another user's rights";
    } else if (pread(fd, head, SELFMAG, 0) == SELFMAG && memcmp(head, ELFMAG, SELFMAG) == 0) {
        why = why_not_elf(fd);
    } else if (script_line_of(fd, head, &line)) {
        why = depth >= kDeepestScript ? "a script of too many interpreters"
                                      : why_not(line.interpreter, depth + 1);
    }
    close_file(fd);
    return why;
}

}  // namespace

const char *why_not_followed(const char *path) { return path ? why_not(path, 0) : nullptr; }

bool built_for_this_machine(const char *path) {
    const int fd = open_to_read(path);
    if (fd < 0) return false;
    Header header;
    const bool ours = pread(fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
                      memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
                      header.e_ident[EI_CLASS] == kClass && header.e_machine == kMachine;
    close_file(fd);
    return ours;
}

bool script_line_of(int fd, char head[kScriptLineBytes], ScriptLine *line) {
    const ssize_t n = pread(fd, head, kScriptLineBytes - 1, 0);
    if (n <= 0) return false;
    head[n] = '\0';
    return read_script_line(head, static_cast<size_t>(n), line);
}

bool search_path(const char *file, char *found) {
    if (strchr(file, '/')) return snprintf(found, PATH_MAX, "%s", file) < PATH_MAX;
    const char *path = getenv("PATH");
    if (!path) path = "/bin:/usr/bin";
    for (const char *start = path;; ++start) {
        const char *end = strchrnul(start, ':');
        const int length = static_cast<int>(end - start);
        snprintf(found, PATH_MAX, "%.*s%s%s", length, start, length ? "/" : "", file);
        if (access(found, X_OK) == 0) return true;
        if (*end == '\0') return false;
        start = end;
    }
}

}  // namespace devsim
