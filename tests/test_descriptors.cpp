// The library as a guest in its host's process: no descriptor of its own reaches a
// program that the host (or the refresh shell) starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim/devices/devsim.h"
#include "support/testlog.h"
#include "tavlo.h"

extern char **environ;

namespace {

// Every device and command once: the mapping and the probe, both refreshes (and the
// direct write that stands in for a shell that cannot run), the direct framebuffer write,
// each LED and backlight request, and the keypad.
void use_every_device() {
    tavlo_init();
    lcd_refresh();
    EXPECT_EQ(devctrl_refresh_lcd(), 0);
    devsim::set_fault(devsim::Fault::ShellMissing);
    devctrl_refresh_lcd_K44();
    devsim::set_fault(devsim::Fault::ShellMissing, false);
    const uint8_t byte = 0;
    EXPECT_EQ(devctrl_flush_fbdata(&byte, 1), 0);
    EXPECT_EQ(devctrl_set_led(1), 0);
    (void)devctrl_get_led();
    uint8_t states[2] = {};
    EXPECT_EQ(devctrl_set_led_ex(states), 0);
    EXPECT_EQ(devctrl_set_bklight(1), 0);
    (void)devctrl_get_bklight();
    EXPECT_EQ(devctrl_set_ext_led(1), 0);
    key_get_keypressed();  // the reader opens the keypad
    EXPECT_TRUE(devsim::keypad_opened());
}

TEST(Descriptors, EveryOneTheLibraryOpensIsCloseOnExec) {
    use_every_device();
    for (const char *path : {"/dev/fb0", "/proc/glcd/refresh", "/dev/misc0"})
        EXPECT_FALSE(devsim::open_flags(path).empty()) << path << " was never opened";
    EXPECT_FALSE(devsim::commands().empty());
    EXPECT_EQ(devsim::inheritable_descriptors(), std::vector<std::string>{});
}

// What a program started with exec finds open, as ls lists its own descriptors.
std::string descriptors_of_a_started_program() {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return "no pipe";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    char ls[] = "ls", long_form[] = "-l", fds[] = "/proc/self/fd";
    char *argv[] = {ls, long_form, fds, nullptr};
    pid_t pid;
    int spawned = posix_spawn(&pid, "/bin/ls", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string listing;
    char chunk[512];
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) listing.append(chunk, size_t(n));
    close(out[0]);
    if (spawned != 0) return "ls could not start";
    int status;
    waitpid(pid, &status, 0);
    return listing;
}

// The framebuffer's descriptor stays open for the life of the process (under the mapping);
// a program the host starts must not find it. (The simulator's framebuffer is a memory
// file named devsim-fb0.)
TEST(Descriptors, ProgramThatTheHostStartsInheritsNone) {
    tavlo_init();
    ASSERT_EQ(devsim::fb_descriptors_open(), 1);
    const std::string listing = descriptors_of_a_started_program();
    ASSERT_NE(listing.find(" 1 -> pipe:"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("devsim-fb0"), std::string::npos) << listing;
}

// A host without standard input gives the library's next open descriptor 0: every device
// works on it (each case runs in a process of its own, so each open gets 0).
struct OnZero {
    const char *name;
    bool (*use)();
};

void PrintTo(const OnZero &use, std::ostream *out) { *out << use.name; }

class DescriptorZero : public ::testing::TestWithParam<OnZero> {};

TEST_P(DescriptorZero, EveryDeviceWorksOnIt) {
    ASSERT_EQ(devctrl_flush_fbdata(nullptr, 0), 0);  // the simulator's framebuffer memory
    ASSERT_EQ(close(STDIN_FILENO), 0);
    EXPECT_TRUE(GetParam().use());
    for (const testlog::Line &line : testlog::lines())
        EXPECT_NE(line.level, testlog::Level::Err) << line.text;
    EXPECT_LT(fcntl(STDIN_FILENO, F_GETFD), 0) << "descriptor 0 was left open";
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, DescriptorZero,
    ::testing::Values(OnZero{"Mapping",
                             [] {
                                 uint8_t *mapping = nullptr;
                                 const bool mapped =
                                     devctrl_open_lcd(&mapping) == 0 && mapping != nullptr;
                                 devctrl_close_lcd();
                                 return mapped && devsim::fb_mappings_live() == 0;
                             }},
                      OnZero{"Refresh", [] { return devctrl_refresh_lcd() == 0; }},
                      OnZero{"RefreshWithoutAShell",
                             [] {
                                 devsim::set_fault(devsim::Fault::ShellMissing);
                                 testlog::clear();
                                 devctrl_refresh_lcd_K44();
                                 testlog::clear();  // the fall-back's own line
                                 return devsim::refresh_count() == 1;
                             }},
                      OnZero{"FramebufferWrite",
                             [] {
                                 const uint8_t byte = 0;
                                 return devctrl_flush_fbdata(&byte, 1) == 0;
                             }},
                      OnZero{"Led", [] { return devctrl_set_led(1) == 0; }}),
    [](const ::testing::TestParamInfo<OnZero> &info) { return std::string(info.param.name); });

}  // namespace
