#include "sim/preload/executable.h"

#include <elf.h>
#include <link.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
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

bool changes_rights(int fd, const struct stat &status) {
    if ((status.st_mode & S_ISUID) && status.st_uid != geteuid()) return true;
    if ((status.st_mode & S_ISGID) && status.st_gid != getegid()) return true;
    return geteuid() != 0 && fgetxattr(fd, "security.capability", nullptr, 0) > 0;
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
        if (program.p_type == PT_INTERP) return nullptr;
    }
    return "statically linked";
}

// Straight to the kernel: in a process of the run, open and close are the simulator's,
// which may take its lock, and the child of a vfork must not.
int open_to_read(const char *path) {
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC));
}

void close_file(int fd) { syscall(SYS_close, fd); }

const char *why_not(const char *path, int depth) {
    const int fd = open_to_read(path);
    if (fd < 0) return nullptr;
    char head[256] = {};
    const ssize_t n = pread(fd, head, sizeof head - 1, 0);
    struct stat status;
    const char *why = nullptr;
    if (fstat(fd, &status) == 0 && changes_rights(fd, status)) {
        why = "run with another user's rights";
    } else if (n >= SELFMAG && memcmp(head, ELFMAG, SELFMAG) == 0) {
        why = why_not_elf(fd);
    } else if (n >= 2 && head[0] == '#' && head[1] == '!') {
        char *interpreter = head + 2;
        while (*interpreter == ' ' || *interpreter == '\t') ++interpreter;
        interpreter[strcspn(interpreter, " \t\r\n")] = '\0';
        why = depth >= kDeepestScript ? "a script of too many interpreters"
                                      : why_not(interpreter, depth + 1);
    }
    close_file(fd);
    return why;
}

}  // namespace

const char *why_not_followed(const char *path) { return path ? why_not(path, 0) : nullptr; }

}  // namespace devsim
