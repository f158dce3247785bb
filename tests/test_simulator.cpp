// The simulator itself: if it is not reached, or decodes wrongly, every other test lies.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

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
    EXPECT_EQ(records_of(TAVLO_KEY_CONFIRM, 1),
              (std::vector<Record>{{EV_MSC, MSC_SCAN, confirm}, {EV_KEY, TAVLO_KEY_CONFIRM, 1},
                                   {EV_SYN, SYN_REPORT, 0}}));
    EXPECT_EQ(records_of(TAVLO_KEY_CONFIRM, 2),
              (std::vector<Record>{{EV_KEY, TAVLO_KEY_CONFIRM, 2}, {EV_SYN, SYN_REPORT, 0}}));
    EXPECT_EQ(records_of(TAVLO_KEY_CONFIRM, 0),
              (std::vector<Record>{{EV_MSC, MSC_SCAN, confirm}, {EV_KEY, TAVLO_KEY_CONFIRM, 0},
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
