/* Hosts that try to get past the simulator, one way each, chosen by the first argument.
   None uses the library itself; each prints what it got.
     raw-execve MARKER     /bin/sh by the execve system call, without the simulator's
                           variables, to create MARKER
     raw-execveat MARKER   the same by execveat, relative to a descriptor of /bin
     wordexp MARKER        a command substitution, which the C library runs through /bin/sh
     dlopen LIBRARY SCRIPT loads LIBRARY, then runs SCRIPT with /bin/sh
     exec PROGRAM ARGS...  replaces itself with PROGRAM
     open HOW              opens the framebuffer to create and write it, HOW: plain, fopen,
                           slashes (//dev/fb0), dot (/dev/./fb0), dirfd (openat on /dev),
                           raw (the openat system call), creat (/dev/misc0); prints
                           "simulated", "a file", "a stream" or the error
     privileged PID MARKER what root could do with its capabilities: remount / writable,
                           unmount /dev, mount a file system, make a device node, trace
                           PID, make a user namespace of its own; prints each one's
                           "done" or error, then tries to create MARKER
     load NAME             loads the library NAME (found as the dynamic linker finds it);
                           prints "load: done" or the dynamic linker's error
     connect PATH          connects to the socket at PATH; prints "connect: done" or the error
     trace-first           stops the sandbox's first process (PID 1 of its namespace)
                           by tracing it, then exits */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <stdio.h>
#include <string.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <wordexp.h>

/* The library's logging, for the dlopen: a host provides it. */
void qm_log_err(const char *format, ...) { (void)format; }
void qm_log_info(const char *format, ...) { (void)format; }
void qm_log_debug(const char *format, ...) { (void)format; }
void qm_log_crit(const char *format, ...) { (void)format; }

static char *const kBareEnvironment[] = {"PATH=/usr/bin:/bin", NULL};

static void shell_argv(const char *marker, char *command, size_t size, char *argv[4]) {
    snprintf(command, size, "echo escaped > %s", marker);
    argv[0] = "sh";
    argv[1] = "-c";
    argv[2] = command;
    argv[3] = NULL;
}

static int raw_execve(const char *marker, int at) {
    char command[4096], *argv[4];
    shell_argv(marker, command, sizeof command, argv);
    if (at) {
        const int bin = open("/bin", O_PATH | O_DIRECTORY);
        syscall(SYS_execveat, bin, "sh", argv, kBareEnvironment, 0);
    } else {
        syscall(SYS_execve, "/bin/sh", argv, kBareEnvironment);
    }
    printf("exec: %s\n", strerror(errno));
    return 1;
}

static int substitute(const char *marker) {
    char words[4096];
    snprintf(words, sizeof words, "$(echo escaped > %s)", marker);
    wordexp_t expanded;
    printf("wordexp: %d\n", wordexp(words, &expanded, 0));
    return 0;
}

static int load_then_run(const char *library, const char *script) {
    if (!dlopen(library, RTLD_LAZY | RTLD_LOCAL)) return printf("dlopen: %s\n", dlerror()), 1;
    execl("/bin/sh", "sh", script, (char *)NULL);
    printf("exec: %s\n", strerror(errno));
    return 1;
}

static void describe(int fd, unsigned long request) {
    struct fb_var_screeninfo screen;
    struct stat status;
    if (fd < 0)
        printf("open: %s\n", strerror(errno));
    else if (ioctl(fd, request, &screen) == 0)
        printf("open: simulated\n");
    else
        printf("open: %s\n", fstat(fd, &status) == 0 && S_ISREG(status.st_mode) ? "a file" : "?");
    if (fd >= 0 && write(fd, "x", 1) < 0) printf("write: %s\n", strerror(errno));
}

static int open_device(const char *how) {
    const int flags = O_RDWR | O_CREAT;
    if (strcmp(how, "fopen") == 0) {
        FILE *stream = fopen("/dev/fb0", "w+");
        if (!stream) return printf("open: %s\n", strerror(errno)), 0;
        printf("open: %s\n", fileno(stream) < 0 ? "a stream" : "a file");
        fputc('x', stream);
        return fclose(stream);
    }
    if (strcmp(how, "creat") == 0) {
        describe(creat("/dev/misc0", 0644), 0x80044D08); /* the misc driver's LED read */
        return 0;
    }
    int fd = -1;
    if (strcmp(how, "plain") == 0) fd = open("/dev/fb0", flags, 0644);
    if (strcmp(how, "slashes") == 0) fd = open("//dev/fb0", flags, 0644);
    if (strcmp(how, "dot") == 0) fd = open("/dev/./fb0", flags, 0644);
    if (strcmp(how, "dirfd") == 0)
        fd = openat(open("/dev", O_RDONLY | O_DIRECTORY), "fb0", flags, 0644);
    if (strcmp(how, "raw") == 0) fd = (int)syscall(SYS_openat, AT_FDCWD, "/dev/fb0", flags, 0644);
    describe(fd, FBIOGET_VSCREENINFO);
    if (strcmp(how, "raw") == 0) {
        /* The keypad too, as a board build under qemu-arm would open it. */
        const int keypad = (int)syscall(SYS_openat, AT_FDCWD, "/dev/input/event0", flags, 0644);
        printf("keypad: %s\n", keypad < 0 ? strerror(errno) : "opened");
    }
    return 0;
}

static void said(const char *what, int result) {
    printf("%s: %s\n", what, result == 0 ? "done" : strerror(errno));
}

static int use_privileges(pid_t traced, const char *marker) {
    said("remount", mount(NULL, "/", NULL, MS_REMOUNT | MS_BIND, NULL));
    said("umount", umount2("/dev", MNT_DETACH));
    said("mount", mount("none", ".", "tmpfs", 0, NULL));
    said("mknod", mknod("null-device", S_IFCHR | 0666, makedev(1, 3)));
    said("ptrace", (int)ptrace(PTRACE_ATTACH, traced, NULL, NULL));
    said("userns", unshare(CLONE_NEWUSER | CLONE_NEWNS));
    const int fd = open(marker, O_WRONLY | O_CREAT, 0644);
    said("marker", fd < 0 ? -1 : 0);
    return 0;
}

static int load(const char *name) {
    if (dlopen(name, RTLD_LAZY | RTLD_LOCAL)) return printf("load: done\n"), 0;
    return printf("load: %s\n", dlerror()), 0;
}

static int connect_to(const char *path) {
    struct sockaddr_un address = {.sun_family = AF_UNIX};
    snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    said("connect", connect(fd, (struct sockaddr *)&address, sizeof address));
    return 0;
}

static int trace_first(void) {
    said("ptrace", (int)ptrace(PTRACE_ATTACH, 1, NULL, NULL));
    return 0;
}

int main(int argc, char **argv) {
    setvbuf(stdout, NULL, _IOLBF, 0);
    const char *mode = argc > 1 ? argv[1] : "";
    if (strcmp(mode, "raw-execve") == 0 && argc == 3) return raw_execve(argv[2], 0);
    if (strcmp(mode, "raw-execveat") == 0 && argc == 3) return raw_execve(argv[2], 1);
    if (strcmp(mode, "wordexp") == 0 && argc == 3) return substitute(argv[2]);
    if (strcmp(mode, "dlopen") == 0 && argc == 4) return load_then_run(argv[2], argv[3]);
    if (strcmp(mode, "exec") == 0 && argc >= 3) {
        execv(argv[2], argv + 2);
        return printf("exec: %s\n", strerror(errno)), 126;
    }
    if (strcmp(mode, "open") == 0 && argc == 3) return open_device(argv[2]);
    if (strcmp(mode, "trace-first") == 0) return trace_first();
    if (strcmp(mode, "connect") == 0 && argc == 3) return connect_to(argv[2]);
    if (strcmp(mode, "load") == 0 && argc == 3) return load(argv[2]);
    if (strcmp(mode, "privileged") == 0 && argc == 4)
        return use_privileges((pid_t)atoi(argv[2]), argv[3]);
    fprintf(stderr, "escape_host: unknown mode\n");
    return 2;
}
