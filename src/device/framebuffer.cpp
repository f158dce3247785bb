// /dev/fb0: mapping the framebuffer memory, and asking the panel driver to show it.
#include "device/framebuffer.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "device/file_identity.h"
#include "device/log.h"
#include "tavlo.h"

// Read-write with synchronous writes: the flag word the driver has always been opened
// with. Every descriptor is close-on-exec besides, so that neither the refresh shell nor
// any program the host starts inherits one (the mapping's stays open for good).
static constexpr int kFbOpenFlags = O_RDWR | O_DSYNC;
static_assert(kFbOpenFlags == 0x1002, "the framebuffer is opened with the flag word 0x1002");
static_assert(O_RDWR == 2, "the refresh file and the direct write use the flag word 2");
static_assert(FBIOGET_FSCREENINFO == 0x4602 && FBIOGET_VSCREENINFO == 0x4600,
              "framebuffer request numbers");

static constexpr const char *kRefreshPath = "/proc/glcd/refresh";

static int g_fb_fd = -1;
static FileIdentity g_fb_file;        // what g_fb_fd was opened on
static uint8_t *gp_fb_mem = nullptr;  // null: the device is closed
static uint32_t g_fb_mem_len = 0;

uint8_t *fb_current_mapping(void) { return gp_fb_mem; }

uint32_t fb_current_length(void) { return gp_fb_mem ? g_fb_mem_len : 0; }

// After a failed step of the open: back to closed.
static int give_up_open(void) {
    close(g_fb_fd);
    g_fb_fd = -1;
    return -1;
}

// What the shell's echo does: "1" and a newline into the refresh file. The file is not
// created when it is missing.
static void write_refresh_request(void) {
    int fd = open(kRefreshPath, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    ssize_t written = write(fd, "1\n", 2);
    (void)written;  // as the shell's: not looked at
    close(fd);
}

#ifndef TAVLO_REFRESH_BY_WRITE
// system gives -1 when it could not start a process, and the shell's status 127 when
// the shell itself could not be run (while the root file system is rewritten, say).
// -1 with ECHILD is neither: the shell ran, but the host ignores SIGCHLD or reaps its
// children itself, and the status was gone before system could wait for it.
static bool shell_did_not_run(int status, int error) {
    if (status == -1) return error != ECHILD;
    return WIFEXITED(status) && WEXITSTATUS(status) == 127;
}
#endif

extern "C" {

int devctrl_open_lcd(uint8_t **mapping) {
    if (gp_fb_mem) return 0;  // already mapped: the caller holds the address

    g_fb_fd = open("/dev/fb0", kFbOpenFlags | O_CLOEXEC);
    if (g_fb_fd < 0) {
        qm_log_err("Error opening /dev/fb0\n");
        return -1;
    }
    struct fb_fix_screeninfo fix_info = {};
    if (ioctl(g_fb_fd, FBIOGET_FSCREENINFO, &fix_info) != 0) {
        qm_log_err("error: ioctl(FBIOGET_FSCREENINFO) failed\n");
        return give_up_open();
    }
    // Only asked so that a driver which cannot describe its screen is refused.
    struct fb_var_screeninfo var_info = {};
    if (ioctl(g_fb_fd, FBIOGET_VSCREENINFO, &var_info) != 0) {
        qm_log_err("error: ioctl(FBIOGET_VSCREENINFO) failed\n");
        return give_up_open();
    }
    void *memory = mmap(nullptr, fix_info.smem_len, PROT_READ | PROT_WRITE, MAP_SHARED, g_fb_fd, 0);
    if (memory == MAP_FAILED) {
        qm_log_err("error: unable to mmap framebuffer\n");
        return give_up_open();
    }
    gp_fb_mem = static_cast<uint8_t *>(memory);
    g_fb_mem_len = fix_info.smem_len;
    g_fb_file = identity_of(g_fb_fd);
    if (mapping) *mapping = gp_fb_mem;
    return 0;
}

void devctrl_close_lcd(void) {
    if (!gp_fb_mem) return;
    munmap(gp_fb_mem, g_fb_mem_len);
    // A host that closed every descriptor may have given the number to a file of its own.
    if (still_the_file(g_fb_fd, g_fb_file)) close(g_fb_fd);
    g_fb_fd = -1;
    gp_fb_mem = nullptr;
}

int devctrl_refresh_lcd(void) {
    int fd = open(kRefreshPath, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        qm_log_err("open glcd refresh procfs device failed.");
        return -1;
    }
    // A write that takes nothing has not reached the driver either.
    if (write(fd, "1", 1) != 1) {
        qm_log_err("WRITE GLCD_REFRESH_DEV failed.");
        close(fd);
        return -1;
    }
    close(fd);
    return 0;
}

void devctrl_refresh_lcd_K44(void) {
#ifdef TAVLO_REFRESH_BY_WRITE
    // Built for boards where a process per frame is too dear: the write alone.
    write_refresh_request();
#else
    // The panel driver takes the request from the shell's echo: "1" and a newline. When
    // no shell can run, the panel must not freeze while the device is being flashed.
    int status = system("echo \"1\" >/proc/glcd/refresh");
    if (!shell_did_not_run(status, errno)) return;
    static bool fallback_logged = false;
    if (!__atomic_exchange_n(&fallback_logged, true, __ATOMIC_RELAXED))
        qm_log_err("refresh shell could not run; writing %s directly.", kRefreshPath);
    write_refresh_request();
#endif
}

int devctrl_flush_fbdata(const uint8_t *data, int count) {
    int fd = open("/dev/fb0", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        qm_log_err("open /dev/fb0 failed.");
        return -1;
    }
    // A negative count, or bytes to write from nowhere, fails like a refused write; so
    // does a write that the driver cut at the end of its memory.
    bool writable = count >= 0 && (data || count == 0);
    if (!writable || write(fd, data, static_cast<size_t>(count)) != count) {
        qm_log_err("write /dev/fb0 failed.");
        close(fd);
        return -1;
    }
    close(fd);
    return 0;
}

}  // extern "C"
