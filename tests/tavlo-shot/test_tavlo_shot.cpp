// tavlo-shot's code on the simulated framebuffer of screens the library drew: the text is
// the golden screen's (tavlo-sim's own golden included), the PBM picture and the texts are
// the glass's, the device is mapped read-only and never written, and a framebuffer that
// cannot be read is reported.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "sim/devices/devsim.h"
#include "support/golden.h"
#include "tools/tavlo-shot/shot.h"
#include "tavlo.h"

namespace {

struct Shot {
    int status;
    std::string output;
};

// Runs tavlo_shot in this process with a memory stream as its output. The arguments are taken by
// value because argv needs writable strings that live through the call.
Shot shoot(std::vector<std::string> args) {
    args.insert(args.begin(), "tavlo-shot");
    // The pointers are gathered only after the program name is inserted, since the insertion moves
    // the strings. The null at the end is not counted in argc.
    std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    char *buffer = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buffer, &size);
    Shot shot;
    shot.status = tavlo_shot(static_cast<int>(args.size()), argv.data(), out);
    // buffer and size are only certain to be up to date once the stream is flushed or closed, so
    // this comes before the assign. The explicit size keeps zero bytes, which a binary picture may
    // hold, and the buffer is ours to free.
    fclose(out);
    shot.output.assign(buffer, size);
    free(buffer);
    return shot;
}

// Fills all nine texts. The list that the --texts test expects has eight of them: the fifth, "Line
// four under the keys", is not in it.
void show_status_screen() {
    UpdateInfo info = {};
    const char *texts[] = {
        "Upgrade Status", "Line one", "Line two", "Line three", "Line four under the keys",
        "Start",          "Retry",    "Skip",     "Reboot"};
    for (int i = 0; i < 9; ++i) strcpy(info.text[i], texts[i]);
    tavlo_open_update_info(&info);
}

class Shots : public ::testing::Test {
protected:
    void SetUp() override { tavlo_init(); }
};

}  // namespace

TEST_F(Shots, TheTextIsTheGoldenScreenOfWhatTheLibraryDrew) {
    const struct {
        const char *golden;
        std::function<void()> draw;
    } screens[] = {
        {"status_screen", show_status_screen},
        {"progress_50", [] { tavlo_open_upgrading(50); }},
        {"notice_line", [] { tavlo_display_updating_line("Please wait"); }},
        {"sim_demo_end", [] { tavlo_display_updating_line("Logged in"); }},  // tavlo-sim's
    };
    for (const auto &screen : screens) {
        screen.draw();
        // The memory and both counts are taken after the drawing and before the shot, so the
        // checks below see only what the shot itself did.
        const std::vector<uint8_t> before(devsim::fb_memory(), devsim::fb_memory() + 4096);
        const size_t writes = devsim::fb_writes().size();
        const size_t calls = devsim::fb_calls().size();
        const Shot shot = shoot({});
        EXPECT_EQ(shot.status, 0) << screen.golden;
        EXPECT_EQ(shot.output, golden_text(screen.golden)) << screen.golden;
        // A descriptor of its own, read-only, mapped read-only, and nothing written.
        const std::vector<std::string> all = devsim::fb_calls();
        // Leaves out the calls logged before the shot and compares the rest as a whole, so an
        // extra, absent or reordered call fails too.
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(calls), all.end()),
                  (std::vector<std::string>{"open 0x80000", "FBIOGET_FSCREENINFO",
                                            "mmap 4096 read-only shared offset 0", "munmap 4096",
                                            "close"}));
        EXPECT_EQ(devsim::fb_writes().size(), writes);
        EXPECT_EQ(std::vector<uint8_t>(devsim::fb_memory(), devsim::fb_memory() + 4096), before);
    }
}

TEST_F(Shots, PbmAndTextsAreThoseOfTheGlass) {
    show_status_screen();
    const Shot pbm = shoot({"--pbm"});
    EXPECT_EQ(pbm.status, 0);
    const std::string header = "P4\n132 64\n";
    // A row of 132 pixels takes 16.5 bytes, rounded up to 17, so the picture is 1088 bytes after a
    // header of 10. This must be an assertion that stops the test, because the loop below indexes
    // the output up to that size.
    ASSERT_EQ(pbm.output.size(), header.size() + 17 * 64);
    EXPECT_EQ(pbm.output.substr(0, header.size()), header);
    devsim::Glass pictured;
    // In a P4 picture the leftmost pixel is the highest bit of its byte: x = 10 is in byte 1 of
    // its row, under mask 0x20. The last byte of a row holds pixels 128 to 131, and its four low
    // bits are padding that is not compared.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 132; ++x)
            pictured.px[y][x] = static_cast<uint8_t>(pbm.output[header.size() + 17 * y + x / 8]) &
                                (0x80 >> (x % 8));
    EXPECT_EQ(pictured, devsim::glass());

    const Shot texts = shoot({"--texts"});
    EXPECT_EQ(texts.status, 0);
    EXPECT_EQ(texts.output,
              "34,0 reverse \"Upgrade Status\"\n2,12 \"Line one\"\n2,24 \"Line two\"\n"
              "2,36 \"Line three\"\n6,52 reverse \"Start\"\n38,52 reverse \"Retry\"\n"
              "74,52 reverse \"Skip\"\n101,52 reverse \"Reboot\"\n");
}

#ifdef TAVLO_SHOT_PNG
TEST_F(Shots, APngPictureIsWrittenOnTheHost) {
    show_status_screen();
    char path[] = "/tmp/tavlo-shot-XXXXXX";
    // mkstemp writes the final name into path, so path has to be an array and not a literal. Only
    // the name is needed, so the descriptor is closed at once.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(shoot({"--png", path}).status, 0);
    std::ifstream file(path, std::ios::binary);
    std::string head(24, '\0');
    const bool read = static_cast<bool>(file.read(&head[0], 24));
    unlink(path);  // before any assertion can return
    ASSERT_TRUE(read);
    // Byte 0 of the PNG signature is not a letter; the name follows it in bytes 1 to 3.
    EXPECT_EQ(head.substr(1, 3), "PNG");
}
#endif

// Does without the Shots fixture, so tavlo_init is not called here, and the last check wants no
// framebuffer writes at all.
TEST(ShotFaults, AFramebufferThatCannotBeReadIsReported) {
    const struct {
        std::function<void()> fault;
        const char *why;
    } cases[] = {
        {[] { devsim::set_fault(devsim::Fault::FbOpen); }, "no device"},
        {[] { devsim::set_fault(devsim::Fault::FbFixInfo); }, "no screen information"},
        {[] { devsim::set_fault(devsim::Fault::FbMmap); }, "no mapping"},
        {[] { devsim::set_fb_size(512); }, "smaller than the panel"},
    };
    for (const auto &c : cases) {
        c.fault();
        const Shot shot = shoot({});
        EXPECT_EQ(shot.status, 1) << c.why;
        EXPECT_EQ(shot.output, "") << c.why;
        // Clears every fault and restores the size, so that the next case meets only its own
        // fault.
        for (int f = 0; f < static_cast<int>(devsim::Fault::Count); ++f)
            devsim::set_fault(static_cast<devsim::Fault>(f), false);
        devsim::set_fb_size(4096);
    }
    // The device is whole again here, so status 2 comes from the unknown option, apart from the 1
    // of an unreadable framebuffer.
    EXPECT_EQ(shoot({"--jpeg"}).status, 2);
    EXPECT_TRUE(devsim::fb_writes().empty());
}
