// The simulator itself: if it is not reached, or decodes wrongly, every other test lies.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sim/devsim.h"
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

// The benchmarks' free refresh: counted, and nothing else; the glass keeps the last
// decoded picture and no command is recorded.
TEST(Simulator, FastRefreshIsOnlyCounted) {
    ASSERT_EQ(lcd_init(), 0);
    lcd_fill_color(0, 0, TAVLO_LCD_WIDTH, TAVLO_LCD_HEIGHT, 0);
    lcd_refresh();
    const size_t commands = devsim::commands().size();
    devsim::set_fast_refresh(true);
    lcd_fill_color(0, 0, TAVLO_LCD_WIDTH, TAVLO_LCD_HEIGHT, 1);
    lcd_refresh();
    EXPECT_EQ(devsim::refresh_count(), 2);
    EXPECT_EQ(devsim::glass().ink_count(), 0);
    EXPECT_EQ(devsim::commands().size(), commands);
    EXPECT_DEATH((void)system("reboot"), "refused to run a command: reboot");
}

TEST(Simulator, VirtualClockAdvancesWithoutRealSleeping) {
    const uint64_t before = devsim::now_us();
    usleep(60u * 1000 * 1000);
    EXPECT_EQ(devsim::now_us() - before, 60u * 1000 * 1000);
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
