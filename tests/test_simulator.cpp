// The simulator itself: if it is not reached, or decodes wrongly, every other test lies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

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
