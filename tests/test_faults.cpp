// Devices that fail and a keypad that misbehaves: every screen function still returns,
// the log says what failed, the reader backs off without storing a key from a bad read;
// and the one leak the library keeps on purpose.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "sim/devices/devsim.h"
#include "support/eventually.h"
#include "support/refresh_way.h"
#include "support/keys.h"
#include "support/testlog.h"
#include "tavlo.h"

namespace {

using devsim::Fault;

std::vector<std::string> logged_errors() {
    std::vector<std::string> errors;
    for (const testlog::Line &line : testlog::lines())
        if (line.level == testlog::Level::Err) errors.push_back(line.text);
    return errors;
}

// ---- screens on failing devices ---------------------------------------------------------

// Without a shell the probe fails; the refresh falls back to writing the refresh file,
// and says so once (a library built to refresh by the write alone has nothing to say).
std::vector<std::string> errors_without_a_shell() {
    std::vector<std::string> errors = {"fopen cat /proc/misc/hwver  failed."};
    if (kRefreshByShell)
        errors.push_back("refresh shell could not run; writing /proc/glcd/refresh directly.");
    return errors;
}

struct DeviceFault {
    const char *name;
    void (*arrange)();
    std::vector<std::string> errors;  // the error-level lines it leaves, in order
    bool mapped;                      // whether the framebuffer is mapped all the same
};

void PrintTo(const DeviceFault &fault, std::ostream *out) { *out << fault.name; }

const DeviceFault kDeviceFaults[] = {
    {"FramebufferMissing",
     [] { devsim::set_fault(Fault::FbOpen); },
     {"Error opening /dev/fb0\n", "Unable to mmap framebuffer\n"},
     false},
    {"FixedScreenInfoRefused",
     [] { devsim::set_fault(Fault::FbFixInfo); },
     {"error: ioctl(FBIOGET_FSCREENINFO) failed\n", "Unable to mmap framebuffer\n"},
     false},
    {"VariableScreenInfoRefused",
     [] { devsim::set_fault(Fault::FbVarInfo); },
     {"error: ioctl(FBIOGET_VSCREENINFO) failed\n", "Unable to mmap framebuffer\n"},
     false},
    {"MappingRefused",
     [] { devsim::set_fault(Fault::FbMmap); },
     {"error: unable to mmap framebuffer\n", "Unable to mmap framebuffer\n"},
     false},
    // A driver that reports no memory at all: nothing can be mapped.
    {"FramebufferOfNoSize",
     [] { devsim::set_fb_size(0); },
     {"error: unable to mmap framebuffer\n", "Unable to mmap framebuffer\n"},
     false},
    // Smaller than a panel buffer: mapped, but never written.
    {"FramebufferTooSmall", [] { devsim::set_fb_size(512); }, {}, true},
    // The screens refresh through the shell, whose exit status is not looked at.
    {"RefreshFileMissing", [] { devsim::set_fault(Fault::RefreshOpen); }, {}, true},
    {"RefreshCommandFails", [] { devsim::set_fault(Fault::RefreshCommand); }, {}, true},
    // The variant probe fails: the panel is taken as the common one.
    {"ShellCannotStart",
     [] { devsim::set_fault(Fault::Popen); },
     {"fopen cat /proc/misc/hwver  failed."},
     true},
    {"VersionFileMissing",
     [] { devsim::set_fault(Fault::VersionMissing); },
     {"fgets cat /proc/misc/hwver  failed."},
     true},
    {"VersionFileEmpty",
     [] { devsim::set_hwver_output(""); },
     {"fgets cat /proc/misc/hwver  failed."},
     true},
    {"NoProcessCanStart", [] { devsim::set_fault(Fault::ShellFork); }, errors_without_a_shell(),
     true},
    {"NoShellToRun", [] { devsim::set_fault(Fault::ShellMissing); }, errors_without_a_shell(),
     true},
};

// Every screen of the library once, with the user form confirmed after typing "a".
int show_every_screen(char (&user)[8]) {
    CTavlo tavlo;
    EXPECT_EQ(tavlo.Init(), 0);
    keys::start_reader();
    tavlo.ShowVersion();
    tavlo.DispNoticeInfo("Upgrading, please wait");
    EXPECT_EQ(tavlo.SetUpgradingProgressBar(40), 0);
    tavlo.ShowUpgradingAutop2FailedInfoWithID(3, 7);
    tavlo.ShowUpgradedExtInfo(2);
    tavlo.ShowUpgradingExtInfo(2);
    tavlo.ShowUpgradingExtFailed();
    tavlo.ShowUpgradingFailedInfo("ROM", 5);
    tavlo.ShowUpgradingFailedInfoWithID("ROM", 6);
    const char *texts[] = {"Title", "one", "two"};
    tavlo.ShowInfo(texts, 3);
    DisplayInfo info;
    tavlo_displayline_init(&info);
    EXPECT_EQ(tavlo_open_display_info(&info, 0), 0);
    tavlo_open_ip_setting(0);
    tavlo_display_ext_upgrading(0);

    keys::Script script;
    script.type_from_pass(1, {2, TAVLO_KEY_CONFIRM});
    char password[8];
    int result = tavlo.OpenUserSetting(user, sizeof user, password, sizeof password);
    tavlo.Deinit();
    return result;
}

class ScreensOn : public ::testing::TestWithParam<DeviceFault> {};

TEST_P(ScreensOn, EveryScreenReturnsAndTheLogSaysWhatFailed) {
    const DeviceFault &fault = GetParam();
    fault.arrange();
    char user[8] = {};
    EXPECT_EQ(show_every_screen(user), TAVLO_RESULT_CONFIRMED) << "the keypad still works";
    EXPECT_STREQ(user, "a");
    EXPECT_EQ(logged_errors(), fault.errors);
    EXPECT_EQ(devsim::fb_mappings_live(), fault.mapped ? 1 : 0);
    EXPECT_EQ(devsim::fb_descriptors_open(), fault.mapped ? 1 : 0) << "no descriptor left over";
    if (fault.mapped && devsim::fb_size() < TAVLO_LCD_BYTES) {
        const uint8_t *memory = devsim::fb_memory();
        for (uint32_t i = 0; i < devsim::fb_size(); ++i) ASSERT_EQ(memory[i], 0) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, ScreensOn, ::testing::ValuesIn(kDeviceFaults),
                         [](const ::testing::TestParamInfo<DeviceFault> &info) {
                             return std::string(info.param.name);
                         });

// ---- a keypad that misbehaves -----------------------------------------------------------

const char kGone[] = "kpad_thread: /dev/input/event0 has gone, waiting for it to come back.";
const char kBack[] = "kpad_thread: /dev/input/event0 is back.";
int losses_logged() { return testlog::count(testlog::Level::Err, kGone); }
int returns_logged() { return testlog::count(testlog::Level::Info, kBack); }

class KeypadFaults : public ::testing::Test {
protected:
    void SetUp() override { keys::start_reader(); }
    uint64_t at_ms(uint64_t ms) const { return devsim::now_us() + ms * 1000; }
    int32_t stored_key() const { return __atomic_load_n(&g_last_key, __ATOMIC_SEQ_CST); }
    static bool pauses_grow_to_a_second(const std::vector<uint64_t> &pauses) {
        for (size_t i = 1; i < pauses.size(); ++i)
            if (pauses[i] < pauses[i - 1] || pauses[i] > 1000000) return false;
        return !pauses.empty() && pauses.front() > 0 && pauses.back() == 1000000;
    }
};

// An unplugged keypad answers every read with ENODEV. The reader waits for it with
// growing pauses, says once that it went and once that it came back, and the keys typed
// on it after it was plugged in again arrive.
TEST_F(KeypadFaults, AKeypadUnpluggedWhileRunningIsOpenedAgainWhenItComesBack) {
    const std::string gone =
        "kpad_thread: /dev/input/event0 has gone, waiting for it to come back.";
    const std::string back = "kpad_thread: /dev/input/event0 is back.";
    devsim::press_at(at_ms(10), 4);
    usleep(50000);
    EXPECT_EQ(key_get_keypressed(), 4);
    EXPECT_TRUE(devsim::other_sleeps_us().empty()) << "no pause while the keypad works";
    const int lost = devsim::keypad_descriptor();

    devsim::unplug_keypad();
    const size_t enough = 16;  // well past the growth to the longest pause
    ASSERT_TRUE(eventually([&] { return devsim::other_sleeps_us().size() >= enough; }));
    EXPECT_TRUE(pauses_grow_to_a_second(devsim::other_sleeps_us()));
    devsim::press_at(at_ms(10), 5);  // on no keypad
    usleep(50000);
    EXPECT_EQ(key_get_keypressed(), 0);
    EXPECT_EQ(testlog::count(testlog::Level::Err, gone), 1) << "the loss is logged once";
    EXPECT_EQ(testlog::count(testlog::Level::Info, "kpad_thread no key read"), 0);

    devsim::replug_keypad();
    ASSERT_TRUE(eventually([] { return devsim::keypad_opened(); }));
    ASSERT_TRUE(eventually([&] { return testlog::count(testlog::Level::Info, back) == 1; }));
    EXPECT_EQ(devsim::keypad_opens(), 2);
    EXPECT_TRUE(devsim::keypad_close_on_exec());
    EXPECT_TRUE(fcntl(lost, F_GETFD) < 0 || devsim::keypad_descriptor() == lost)
        << "the lost descriptor was kept open";
    devsim::press_at(at_ms(10), 6);
    usleep(50000);
    EXPECT_EQ(key_get_keypressed(), 6);
    EXPECT_EQ(testlog::count(testlog::Level::Err, gone), 1);
    EXPECT_EQ(testlog::count(testlog::Level::Info, back), 1);
}

// The keypad comes back while another device holds event0 (a mouse plugged in meanwhile,
// or another keyboard of the same name): the kernel gives the keypad the next free node.
// The reader takes back only the device it lost, by its name and id, wherever it is, and
// never reads the other one.
TEST_F(KeypadFaults, AfterALossOnlyTheSameDeviceIsTakenBackOnWhicheverNode) {
    devsim::InputDevice namesake = devsim::keypad_device();
    namesake.product = 2;
    devsim::InputDevice long_name = devsim::usb_mouse();  // longer than a name can be kept
    long_name.name = std::string(100, 'm');
    for (const devsim::InputDevice &other : {devsim::usb_mouse(), namesake, long_name}) {
        SCOPED_TRACE(other.name + " " + std::to_string(other.product));
        const int losses = losses_logged();
        devsim::unplug_keypad();
        ASSERT_TRUE(eventually([&] { return losses_logged() == losses + 1; }));
        devsim::plug_other_input(0, other);
        const size_t pauses = devsim::other_sleeps_us().size();
        ASSERT_TRUE(eventually([&] { return devsim::other_sleeps_us().size() >= pauses + 3; }));
        EXPECT_EQ(devsim::reader_node(), -1) << "the other device was taken";

        devsim::replug_keypad(1);
        ASSERT_TRUE(eventually([] { return devsim::reader_node() == 1; }));
        devsim::press_at(at_ms(10), 5);
        usleep(50000);
        EXPECT_EQ(key_get_keypressed(), 5);
        devsim::plug_other_input(-1, other);
    }
    EXPECT_EQ(testlog::count(testlog::Level::Info,
                             "kpad_thread: /dev/input/event0 is back as /dev/input/event1."),
              3);
    EXPECT_EQ(returns_logged(), 0);
}

// A host without standard input: the keypad's descriptor is 0, and after a loss the
// device is opened on 0 again.
TEST(KeypadOnZero, IsOpenedAgainOnZeroAfterALoss) {
    ASSERT_EQ(close(STDIN_FILENO), 0);
    keys::start_reader();
    ASSERT_EQ(devsim::keypad_descriptor(), 0);
    devsim::unplug_keypad();
    ASSERT_TRUE(eventually([] { return losses_logged() == 1; }));
    devsim::replug_keypad();
    ASSERT_TRUE(eventually([] { return returns_logged() == 1; }));
    EXPECT_EQ(devsim::keypad_descriptor(), 0);
    EXPECT_EQ(devsim::keypad_opens(), 2);
    devsim::press_at(devsim::now_us() + 10000, 5);
    usleep(50000);
    EXPECT_EQ(key_get_keypressed(), 5);
}

// Some drivers answer every read with ENODEV while they probe the device again, though it
// opens. However often the reader opens it again, that is one loss until a whole record
// comes: logged once each way, the pause growing to a second instead of starting again.
TEST_F(KeypadFaults, ADeviceThatOpensButCannotBeReadIsOneLossUntilARecordComes) {
    devsim::set_fault(Fault::KeypadReadsGone);
    devsim::unplug_keypad();
    devsim::replug_keypad();
    const size_t enough = 16;  // well past the growth to the longest pause
    ASSERT_TRUE(eventually([&] { return devsim::other_sleeps_us().size() >= enough; }));
    EXPECT_TRUE(pauses_grow_to_a_second(devsim::other_sleeps_us()));
    EXPECT_GE(devsim::keypad_opens(), 10) << "opened again after every pause";
    EXPECT_EQ(losses_logged(), 1);
    EXPECT_EQ(returns_logged(), 1);

    devsim::set_fault(Fault::KeypadReadsGone, false);
    const int opens = devsim::keypad_opens();
    ASSERT_TRUE(eventually([&] { return devsim::keypad_opens() > opens; }));
    devsim::press_at(at_ms(10), 5);
    usleep(50000);
    EXPECT_EQ(key_get_keypressed(), 5);
    EXPECT_EQ(losses_logged(), 1);
    EXPECT_EQ(returns_logged(), 1);

    devsim::unplug_keypad();  // after a whole record, a loss is a new one
    ASSERT_TRUE(eventually([] { return losses_logged() == 2; }));
}

// A daemon closes every descriptor it inherited, the keypad's among them. The reader
// neither reads the closed number for ever nor leaves a form without keys: it opens the
// device again.
TEST_F(KeypadFaults, AHostThatClosesEveryDescriptorStillGetsItsKeys) {
    struct Way {
        const char *name;
        void (*close_every_descriptor)();
    } ways[] = {
        {"closefrom", [] { closefrom(3); }},
        {"close_range", [] { close_range(3, ~0u, 0); }},
    };
    tavlo_init();
    int losses = 0;
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        way.close_every_descriptor();
        ++losses;
        ASSERT_TRUE(eventually([&] { return returns_logged() == losses; }));
        keys::Script script;
        script.type_from_pass(1, {2, TAVLO_KEY_CONFIRM});
        char user[8] = {}, password[8] = {};
        EXPECT_EQ(CTavlo().OpenUserSetting(user, sizeof user, password, sizeof password),
                  TAVLO_RESULT_CONFIRMED);
        EXPECT_STREQ(user, "a");
        EXPECT_EQ(losses_logged(), losses);
    }
    EXPECT_EQ(devsim::keypad_opens(), 3);
    EXPECT_EQ(devsim::other_sleeps_us(), (std::vector<uint64_t>{10000, 10000}))
        << "one pause before each open";
    EXPECT_EQ(testlog::count(testlog::Level::Info, "kpad_thread no key read"), 0);
}

// The host's next open after the close gets the keypad's number, on a file of records
// that look like presses of confirm. The reader takes nothing from it for a key.
TEST_F(KeypadFaults, AHostsFileOnTheKeypadsNumberGivesNoKey) {
    char path[] = "/tmp/tavlo-keys-XXXXXX";
    const int maker = mkstemp(path);
    ASSERT_GE(maker, 0);
    input_event confirm = {};
    confirm.type = EV_KEY;
    confirm.code = TAVLO_KEY_CONFIRM;
    confirm.value = 1;
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(write(maker, &confirm, sizeof confirm), static_cast<ssize_t>(sizeof confirm));
    close(maker);
    tavlo_init();

    const int keypad = devsim::keypad_descriptor();
    ASSERT_GE(keypad, 0);
    devsim::set_fault(Fault::KeypadOpen);  // the reader cannot take the number back first
    ASSERT_TRUE(eventually([] { return devsim::reader_in_read(); }));
    closefrom(keypad);
    // Once the reader has met the closed descriptor (and paused), the number is the host's:
    // a reader that read on would read the host's file.
    ASSERT_TRUE(eventually([] { return !devsim::other_sleeps_us().empty(); }));
    const int file = open(path, O_RDONLY);
    unlink(path);
    ASSERT_EQ(file, keypad) << "the host's open reuses the number";
    ASSERT_TRUE(eventually([&] { return devsim::other_sleeps_us().size() >= 3; }));
    EXPECT_EQ(stored_key(), 0);
    EXPECT_EQ(losses_logged(), 1);
    EXPECT_EQ(lseek(file, 0, SEEK_CUR), 0) << "the reader read on in the host's file";

    devsim::set_fault(Fault::KeypadOpen, false);
    ASSERT_TRUE(eventually([] { return returns_logged() == 1; }));
    keys::Script script;
    script.type_from_pass(1, {2, TAVLO_KEY_CONFIRM});
    char user[8] = {}, password[8] = {};
    EXPECT_EQ(CTavlo().OpenUserSetting(user, sizeof user, password, sizeof password),
              TAVLO_RESULT_CONFIRMED);
    EXPECT_STREQ(user, "a") << "confirmed by the keys typed, not before them";
    close(file);
}

// On a rig whose keypad is a FIFO, every pipe has the keypad's type and device number:
// a pipe that the host puts on the keypad's number is still no keypad.
class FifoKeypad : public KeypadFaults {
protected:
    void SetUp() override {
        devsim::set_fault(Fault::KeypadFifo);
        KeypadFaults::SetUp();
    }
};

TEST_F(FifoKeypad, AHostsPipeOnItsNumberGivesNoKey) {
    const int keypad = devsim::keypad_descriptor();
    ASSERT_GE(keypad, 0);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    input_event confirm = {};
    confirm.type = EV_KEY;
    confirm.code = TAVLO_KEY_CONFIRM;
    confirm.value = 1;
    ASSERT_EQ(write(pipe_ends[1], &confirm, sizeof confirm), static_cast<ssize_t>(sizeof confirm));
    ASSERT_TRUE(eventually([] { return devsim::reader_in_read(); }));
    ASSERT_EQ(dup2(pipe_ends[0], keypad), keypad);

    ASSERT_TRUE(eventually([] { return returns_logged() == 1; })) << "the keypad was lost";
    EXPECT_EQ(stored_key(), 0);
    int queued = 0;
    EXPECT_EQ(ioctl(keypad, FIONREAD, &queued), 0);
    EXPECT_EQ(queued, static_cast<int>(sizeof confirm)) << "the reader read the host's pipe";
    devsim::press_at(at_ms(10), 5);
    usleep(50000);
    EXPECT_EQ(key_get_keypressed(), 5);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    close(keypad);
}

TEST_F(KeypadFaults, ShortRecordsStoreNothingAndAWholeOneEndsThePauses) {
    // Each short record is the start of a key-down event of code 7: a reader that
    // accepted part of an event would store 7.
    const size_t lengths[] = {1, 4, 8, 12, sizeof(input_event) - 1};
    uint64_t at = 10;
    for (size_t length : lengths) devsim::short_record_at(at_ms(at += 5), length, 7);
    usleep(100000);
    const size_t bad_reads = sizeof lengths / sizeof lengths[0];
    ASSERT_TRUE(eventually([&] { return devsim::other_sleeps_us().size() == bad_reads; }));
    EXPECT_EQ(stored_key(), 0);
    EXPECT_EQ(key_get_keypressed(), 0);
    const std::vector<uint64_t> pauses = devsim::other_sleeps_us();
    for (size_t i = 1; i < pauses.size(); ++i) EXPECT_GT(pauses[i], pauses[i - 1]) << i;

    devsim::press_at(at_ms(10), 5);
    usleep(50000);
    EXPECT_EQ(key_get_keypressed(), 5);
    devsim::short_record_at(at_ms(10), 3, 7);
    usleep(50000);
    ASSERT_TRUE(eventually([&] { return devsim::other_sleeps_us().size() == bad_reads + 1; }));
    EXPECT_EQ(devsim::other_sleeps_us().back(), pauses.front())
        << "after a whole event the pauses start again from the shortest";
    EXPECT_EQ(key_get_keypressed(), 0);
}

// ---- the leak kept on purpose -------------------------------------------------------------

// A second tavlo_init makes a new dialog and leaves the old one to the host, which may
// still hold it; freeing it is the host's part.
TEST(SecondInit, LeavesTheOldDialogWorkingForTheHost) {
    tavlo_init();
    Dlg *old = gp_dlgdisplay;
    tavlo_init();
    ASSERT_NE(gp_dlgdisplay, nullptr);
    EXPECT_NE(gp_dlgdisplay, old);
    DisplayInfo info;
    tavlo_displayline_init(&info);
    strcpy(info.lines[0].label, "still shown");
    info.lines[0].width = 132;
    info.lines[0].height = 12;
    open_dlg(old, &info);
    EXPECT_STREQ(old->ctrls[0].label, "still shown");
    free(old);
}

#if defined(__SANITIZE_ADDRESS__)
// Shows that the sanitizer suite catches leaks at all: a host that drops the old
// dialog has leaked it, and LeakSanitizer says so when the process ends.
TEST(SecondInitDeathTest, AnOldDialogNobodyFreesIsReportedAsALeak) {
    EXPECT_EXIT(
        {
            tavlo_init();
            tavlo_init();
            exit(0);
        },
        [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; },
        "LeakSanitizer: detected memory leaks");
}
#endif

}  // namespace
