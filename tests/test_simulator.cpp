// The simulator itself: if it is not reached, or decodes wrongly, every other test lies.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sim/devices/devsim.h"
#include "sim/devices/hooks.h"
#include "tavlo.h"

TEST(Simulator, RefusesCommandsOtherThanTheLibrarys) {
    EXPECT_DEATH((void)system("reboot"), "refused to run a command: reboot");
    EXPECT_DEATH((void)popen("flash_erase /dev/mtd0", "r"), "refused to run a command");
}

TEST(Simulator, DecodesThePanelTurnedBy180Degrees) {
    uint8_t panel[devsim::kPanelBytes] = {};
    panel[devsim::kPanelBytes - 1] = 0x80;  // screen (0, 0)
    panel[0] = 0x01;                        // screen (131, 63)
    const devsim::Glass glass = devsim::Glass::from_panel(panel);
    EXPECT_TRUE(glass.at(0, 0));
    EXPECT_TRUE(glass.at(131, 63));
    EXPECT_EQ(glass.ink_count(), 2);
    EXPECT_EQ(devsim::Glass::from_text(glass.text()), glass);
}

// The benchmarks' free refresh, by the command or by the write: counted, and nothing
// else; the glass keeps the last decoded picture and no command is recorded.
TEST(Simulator, FastRefreshIsOnlyCounted) {
    ASSERT_EQ(lcd_init(), 0);
    lcd_fill_color(0, 0, TAVLO_LCD_WIDTH, TAVLO_LCD_HEIGHT, 0);
    lcd_refresh();
    const size_t commands = devsim::commands().size();
    devsim::set_fast_refresh(true);
    lcd_fill_color(0, 0, TAVLO_LCD_WIDTH, TAVLO_LCD_HEIGHT, 1);
    lcd_refresh();
    EXPECT_EQ(system("echo \"1\" >/proc/glcd/refresh"), 0);
    EXPECT_EQ(devctrl_refresh_lcd(), 0);
    EXPECT_EQ(devsim::refresh_count(), 4);
    EXPECT_EQ(devsim::glass().ink_count(), 0);
    EXPECT_EQ(devsim::commands().size(), commands);
    EXPECT_DEATH((void)system("reboot"), "refused to run a command: reboot");
}

// The benchmarks' stand-in for the refresh file: a real shell's echo, or the direct
// write, lands in it.
TEST(Simulator, RefreshFileStandInIsReallyWritten) {
    char path[] = "/tmp/devsim-refresh-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    devsim::set_fast_refresh(true);
    devsim::set_refresh_file(path);
    EXPECT_EQ(system("echo \"1\" >/proc/glcd/refresh"), 0);
    char taken[8] = {};
    EXPECT_EQ(pread(fd, taken, sizeof taken, 0), 2);
    EXPECT_STREQ(taken, "1\n");
    EXPECT_EQ(devctrl_refresh_lcd(), 0);  // "1" over the start of the file
    EXPECT_EQ(pread(fd, taken, sizeof taken, 0), 2);
    EXPECT_EQ(devsim::refresh_count(), 2);
    close(fd);
    unlink(path);
}

TEST(Simulator, VirtualClockAdvancesWithoutRealSleeping) {
    const uint64_t before = devsim::now_us();
    usleep(60u * 1000 * 1000);
    EXPECT_EQ(devsim::now_us() - before, 60u * 1000 * 1000);
}

// A host's timer ends a sleep at its signal when a handler takes it, as the kernel's
// does; one that the process ignores or the thread blocks lets the sleep run. The
// monotonic clock that a host reads is the virtual one.
TEST(Simulator, TheHostsTimerCutsSleepsShortOnlyWhenItsSignalIsTaken) {
    static volatile sig_atomic_t taken = 0;
    auto sleep_and_look = [](uint64_t us) {
        timespec at = {};
        int result = usleep(static_cast<useconds_t>(us));
        int error = errno;
        clock_gettime(CLOCK_MONOTONIC, &at);
        EXPECT_EQ(static_cast<uint64_t>(at.tv_sec) * 1000000 + at.tv_nsec / 1000, devsim::now_us());
        return std::make_pair(result == 0 ? 0 : error, devsim::now_us());
    };
    struct sigaction action = {};
    action.sa_handler = [](int) { taken = taken + 1; };
    action.sa_flags = SA_RESTART;  // sleeps are never restarted
    sigaction(SIGALRM, &action, nullptr);
    devsim::signal_every(30000, SIGALRM);
    EXPECT_EQ(sleep_and_look(50000), std::make_pair(EINTR, uint64_t{30000}));
    EXPECT_EQ(sleep_and_look(30000), std::make_pair(0, uint64_t{60000})) << "due at its end";
    EXPECT_EQ(taken, 2);

    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    EXPECT_EQ(sleep_and_look(100000), std::make_pair(0, uint64_t{160000})) << "blocked";
    pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);
    signal(SIGALRM, SIG_IGN);
    EXPECT_EQ(sleep_and_look(100000), std::make_pair(0, uint64_t{260000})) << "ignored";
    EXPECT_EQ(taken, 2);
}

TEST(Simulator, VirtualClockPastTheCeilingAborts) {
    devsim::set_clock_ceiling_us(1000);
    EXPECT_DEATH(usleep(2000), "virtual clock passed");
}

TEST(Simulator, OtherPathsReachTheCLibrary) {
    int fd = open("/dev/null", O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, "x", 1), 1);
    EXPECT_EQ(close(fd), 0);
}

// A burst of key events, far more than the socket holds, while a reader takes them: the
// writer waits for the reader and neither holds the other up.
TEST(Simulator, ABurstOfKeyEventsReachesASlowReader) {
    devsim::set_real_time(true);
    const int fd = open("/dev/input/event0", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    constexpr int kEvents = 5000;
    int records = 0;
    std::thread reader([&] {
        input_event event;
        while (records < 3 * kEvents && read(fd, &event, sizeof event) == sizeof event) ++records;
    });
    bool written = true;
    for (int i = 0; i < kEvents && written; ++i)
        written = devsim::write_key_event(TAVLO_KEY_CONFIRM, i % 2);
    EXPECT_TRUE(written);
    reader.join();
    EXPECT_EQ(records, 3 * kEvents);
    close(fd);
}

// What a reader of the keypad gets for one key event, as the kernel's matrix keypad
// driver and input core send it.
TEST(Simulator, TheKeypadSendsScanCodeKeyAndReport) {
    devsim::set_real_time(true);  // written at once, without a hand-over to a reader
    const int fd = open("/dev/input/event0", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct Record {
        uint16_t type, code;
        int32_t value;
        bool operator==(const Record &o) const {
            return type == o.type && code == o.code && value == o.value;
        }
    };
    auto records_of = [fd](uint16_t code, int32_t value) {
        EXPECT_TRUE(devsim::write_key_event(code, value));
        std::vector<Record> records;
        for (int n = value == 2 ? 2 : 3; n > 0; --n) {
            input_event event;
            EXPECT_EQ(read(fd, &event, sizeof event), static_cast<ssize_t>(sizeof event));
            records.push_back({event.type, event.code, event.value});
        }
        return records;
    };
    const int32_t confirm = devsim::scan_code(TAVLO_KEY_CONFIRM);
    EXPECT_EQ(confirm, 1);
    EXPECT_EQ(records_of(TAVLO_KEY_CONFIRM, 1), (std::vector<Record>{{EV_MSC, MSC_SCAN, confirm},
                                                                     {EV_KEY, TAVLO_KEY_CONFIRM, 1},
                                                                     {EV_SYN, SYN_REPORT, 0}}));
    EXPECT_EQ(records_of(TAVLO_KEY_CONFIRM, 2),
              (std::vector<Record>{{EV_KEY, TAVLO_KEY_CONFIRM, 2}, {EV_SYN, SYN_REPORT, 0}}));
    EXPECT_EQ(records_of(TAVLO_KEY_CONFIRM, 0), (std::vector<Record>{{EV_MSC, MSC_SCAN, confirm},
                                                                     {EV_KEY, TAVLO_KEY_CONFIRM, 0},
                                                                     {EV_SYN, SYN_REPORT, 0}}));

    // Unplugged: the open descriptor fails with ENODEV, the path with ENOENT.
    devsim::unplug_keypad();
    input_event event;
    EXPECT_EQ(read(fd, &event, sizeof event), -1);
    EXPECT_EQ(errno, ENODEV);
    EXPECT_EQ(open("/dev/input/event0", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
    devsim::replug_keypad();
    close(fd);
    const int again = open("/dev/input/event0", O_RDWR);
    EXPECT_GE(again, 0);
    EXPECT_FALSE(devsim::keypad_close_on_exec()) << "close-on-exec only when asked";
    close(again);
}

// fbdev's write: from the descriptor's offset up to the end of the memory, and no further;
// the memory file never grows.
TEST(Simulator, FramebufferWritesStopAtTheEndOfItsMemory) {
    devsim::set_fb_size(4096);
    const std::string bytes(5000, 'x');
    const struct {
        off_t at;
        size_t count;
        ssize_t result;
        int error;
    } cases[] = {
        {0, 5, 5, 0},         {0, 4096, 4096, 0},    {0, 5000, 4096, 0},  // cut
        {4000, 200, 96, 0},   {4096, 1, -1, ENOSPC},                      // at the end
        {4096, 0, 0, 0},      {5000, 1, -1, EFBIG},                       // past it
        {5000, 0, -1, EFBIG},
    };
    int fd = open("/dev/fb0", O_RDWR);
    ASSERT_GE(fd, 0);
    for (const auto &c : cases) {
        ASSERT_EQ(lseek(fd, c.at, SEEK_SET), c.at);
        errno = 0;
        EXPECT_EQ(write(fd, bytes.data(), c.count), c.result) << c.count << " at " << c.at;
        if (c.result < 0)
            EXPECT_EQ(errno, c.error) << c.count << " at " << c.at;
        else
            EXPECT_EQ(lseek(fd, 0, SEEK_CUR), c.at + c.result) << "the offset moves on";
        EXPECT_EQ(lseek(fd, 0, SEEK_END), 4096) << c.count << " at " << c.at;
    }
    close(fd);
}

// A shell that cannot start: system gives -1 when no process can be made and the
// shell's status 127 when /bin/sh cannot be run; popen gives no stream either way.
TEST(Simulator, ShellThatCannotStart) {
    devsim::set_fault(devsim::Fault::ShellFork);
    errno = 0;
    EXPECT_EQ(system("echo \"1\" >/proc/glcd/refresh"), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_EQ(popen("cat /proc/misc/hwver ", "r"), nullptr);
    devsim::set_fault(devsim::Fault::ShellFork, false);

    devsim::set_fault(devsim::Fault::ShellMissing);
    const int status = system("echo \"1\" >/proc/glcd/refresh");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 127) << status;
    EXPECT_EQ(popen("cat /proc/misc/hwver ", "r"), nullptr);
    EXPECT_EQ(devsim::refresh_count(), 0);
}

// As glibc's popen with the mode "r" (no "e"): the stream's descriptor is inherited by
// programs started with exec, unless its owner makes it close-on-exec.
TEST(Simulator, VersionStreamIsNotCloseOnExec) {
    FILE *stream = popen("cat /proc/misc/hwver ", "r");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(fcntl(fileno(stream), F_GETFD) & FD_CLOEXEC, 0);
    pclose(stream);
    EXPECT_EQ(devsim::inheritable_descriptors(), std::vector<std::string>{"cat /proc/misc/hwver "});
}

// A framebuffer descriptor keeps its access mode, as the driver's does: one opened
// read-only maps read-only and takes no write.
TEST(Simulator, AReadOnlyFramebufferIsMappedReadOnlyAndTakesNoWrite) {
    const int fd = open("/dev/fb0", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    errno = 0;
    EXPECT_EQ(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0), MAP_FAILED);
    EXPECT_EQ(errno, EACCES);
    void *memory = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(memory, MAP_FAILED);
    EXPECT_EQ(write(fd, "x", 1), -1);
    EXPECT_EQ(errno, EBADF);
    munmap(memory, 4096);
    close(fd);
    EXPECT_EQ(devsim::fb_calls(),
              (std::vector<std::string>{"open 0x80000", "mmap 4096 read-write shared offset 0",
                                        "mmap 4096 read-only shared offset 0", "write 1",
                                        "munmap 4096", "close"}));
}
