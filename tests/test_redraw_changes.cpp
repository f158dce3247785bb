// A key or a blink tick redraws only what changed on the focused line and converts only
// the panel pages that changed: the shadow bitmap, the glass and the raw framebuffer
// bytes must stay, after every step, what drawing the whole line and converting every
// page give.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "sim/devices/devsim.h"
#include "support/per_point.h"
#include "support/shadow.h"
#include "support/template_line.h"
#include "tavlo.h"

namespace {

DisplayInfo empty_template() {
    DisplayInfo info;
    tavlo_displayline_init(&info);
    return info;
}

// The stock form's lines: an edit line and a password line the screen's width, whose
// value area ends at the screen's edge, and the mode caption.
DisplayInfo user_form() {
    DisplayInfo info = empty_template();
    set_line(info, 0, 0, 0, 132, 13, 0, TAVLO_CTRL_LABEL, "User Settings");
    info.lines[0].reverse = 1;
    set_line(info, 1, 0, 14, 132, 13, 90, TAVLO_CTRL_EDIT, "User:");
    set_line(info, 2, 0, 28, 132, 13, 90, TAVLO_CTRL_PASSWORD, "Passwd:");
    set_line(info, 9, 33, 51, 33, 13, 0, TAVLO_CTRL_LABEL, "abc");
    info.focus = 1;
    info.first_focus = 1;
    info.last_focus = 2;
    return info;
}

// Lines inside the screen, framed, centred, right-aligned, in reverse video, with Latin-1
// values and a long value whose cursor starts at its first character.
DisplayInfo framed_lines() {
    DisplayInfo info = empty_template();
    set_line(info, 0, 4, 2, 120, 14, 80, TAVLO_CTRL_EDIT, "Name:",
             "Gr\xFC\xDF"
             "e");
    info.lines[0].frame = 1;
    set_line(info, 1, 4, 17, 110, 13, 70, TAVLO_CTRL_EDIT, "Ctr:",
             "m\xEF"
             "d \xC4");
    info.lines[1].align = TAVLO_ALIGN_CENTRE;
    set_line(info, 2, 4, 31, 110, 13, 70, TAVLO_CTRL_PASSWORD, "Right:", "pw");
    info.lines[2].align = TAVLO_ALIGN_RIGHT;
    set_line(info, 3, 10, 45, 100, 16, 60, TAVLO_CTRL_EDIT,
             "Rev:", "a long value that does not fit its area");
    info.lines[3].reverse = 1;
    info.lines[3].frame = 1;
    info.focus = 0;
    info.first_focus = 0;
    info.last_focus = 3;
    return info;
}

// Lines whose drawing reaches outside their boxes: past the right edge of the screen,
// past its bottom, lower than a glyph, with the value below the box, and a label line.
DisplayInfo lines_past_their_boxes() {
    DisplayInfo info = empty_template();
    set_line(info, 0, 100, 0, 40, 13, 30, TAVLO_CTRL_EDIT, "X", "wrap");
    set_line(info, 1, 0, 14, 80, 9, 50, TAVLO_CTRL_EDIT, "Low:", "ab");
    set_line(info, 2, 0, 26, 80, 13, 50, TAVLO_CTRL_PASSWORD, "Below:", "c");
    info.lines[2].frame = 1;
    set_line(info, 3, 0, 40, 80, 12, 50, TAVLO_CTRL_LABEL, "Label only");
    set_line(info, 4, 20, 56, 112, 12, 70, TAVLO_CTRL_EDIT, "Edge:", "z");
    info.focus = 0;
    info.first_focus = 0;
    info.last_focus = 4;
    return info;
}

struct Picture {
    shadow::Bits bits;
    devsim::Glass glass;
    std::vector<uint8_t> panel;
};

Picture picture() {
    const uint8_t *panel = devsim::fb_memory();
    return {shadow::read(), devsim::glass(), std::vector<uint8_t>(panel, panel + TAVLO_LCD_BYTES)};
}

// Keys that type, cycle, move, delete, move the focus and switch the mode, blink ticks
// (code 0 here) between them, often enough for pending characters to end, and now and
// then the other character set (kCharset): Latin-1 texts then change their widths.
constexpr uint8_t kCharset = 255;

std::vector<uint8_t> steps(unsigned seed, int count) {
    static const uint8_t kSteps[] = {0,  0,  0,  1,  2,  2,  3,  7,  7, 9, 10, 11, 12, 2,       7,
                                     15, 15, 16, 18, 34, 13, 14, 33, 0, 0, 5,  8,  4,  kCharset};
    std::mt19937 rng(seed);
    std::vector<uint8_t> list;
    for (int i = 0; i < count; i++) list.push_back(kSteps[rng() % sizeof kSteps]);
    return list;
}

void run(Dlg *dlg, uint8_t step, int &charset) {
    if (step == kCharset) {
        charset = charset == TAVLO_CHARSET_ASCII ? TAVLO_CHARSET_LATIN1 : TAVLO_CHARSET_ASCII;
        tavlo_set_charset(charset);
        dlg->blink(dlg);
    } else if (step == 0) {
        dlg->blink(dlg);
    } else {
        dlg->handle_key(dlg, step);
    }
}

struct Layout {
    const char *name;
    DisplayInfo (*make)();
};

void PrintTo(const Layout &layout, std::ostream *out) { *out << layout.name; }

class RedrawChanges : public testing::TestWithParam<Layout> {
protected:
    void SetUp() override {
        ASSERT_EQ(lcd_init(), 0);
        dlg = dlg_init();
        ASSERT_NE(dlg, nullptr);
    }
    void TearDown() override { free(dlg); }

    // The pictures after each step. With whole_lines, a point is drawn (in the colour it
    // has) before each step: the canvas is then no longer known to hold the line as it
    // was drawn last, so the step draws its lines whole.
    std::vector<Picture> pictures(const std::vector<uint8_t> &list, bool whole_lines) {
        int charset = TAVLO_CHARSET_ASCII;
        tavlo_set_charset(charset);
        DisplayInfo info = GetParam().make();
        open_dlg(dlg, &info);
        std::vector<Picture> after;
        for (uint8_t step : list) {
            if (whole_lines) lcd_draw_point(131, 63, lcd_get_point_color(131, 63));
            run(dlg, step, charset);
            after.push_back(picture());
        }
        return after;
    }

    Dlg *dlg = nullptr;
};

TEST_P(RedrawChanges, EveryStepLeavesWhatDrawingWholeLinesLeaves) {
    const std::vector<uint8_t> list = steps(7, 400);
    const std::vector<Picture> changed = pictures(list, false);
    const std::vector<Picture> repainted = pictures(list, true);
    ASSERT_EQ(changed.size(), list.size());
    uint8_t converted[TAVLO_LCD_BYTES];
    for (size_t i = 0; i < list.size(); i++) {
        SCOPED_TRACE("step " + std::to_string(i) + ", code " + std::to_string(list[i]));
        ASSERT_EQ(changed[i].bits, repainted[i].bits)
            << shadow::differences(repainted[i].bits, changed[i].bits);
        ASSERT_EQ(changed[i].glass, repainted[i].glass);
        ASSERT_EQ(changed[i].panel, repainted[i].panel);
        per_point::conversion(converted, changed[i].bits.data());
        ASSERT_EQ(memcmp(changed[i].panel.data(), converted, sizeof converted), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Templates, RedrawChanges,
                         testing::Values(Layout{"UserForm", user_form},
                                         Layout{"FramedLines", framed_lines},
                                         Layout{"LinesPastTheirBoxes", lines_past_their_boxes}),
                         [](const testing::TestParamInfo<Layout> &info) {
                             return std::string(info.param.name);
                         });

// The pages that a drawing left alone are not converted again, but whatever was written
// into the framebuffer behind the library's back is: every refresh leaves the panel as
// the conversion of the whole shadow bitmap gives it.
TEST(PanelPages, ARefreshMendsBytesWrittenIntoTheMappingByOthers) {
    ASSERT_EQ(lcd_init(), 0);
    lcd_fill_color(0, 0, TAVLO_LCD_WIDTH, TAVLO_LCD_HEIGHT, 0);
    lcd_fill_color(3, 5, 40, 20, 1);
    lcd_refresh();
    uint8_t want[TAVLO_LCD_BYTES];
    per_point::conversion(want, shadow::read().data());
    uint8_t *panel = devsim::fb_memory();
    ASSERT_EQ(memcmp(panel, want, sizeof want), 0);

    panel[0] ^= 0x10;                               // a page that holds nothing
    panel[7 * TAVLO_LCD_WIDTH + 100] ^= 0x01;       // the page of the box
    const uint8_t flushed[3] = {0xFF, 0xFF, 0xFF};  // the host's own write of the device
    ASSERT_EQ(devctrl_flush_fbdata(flushed, sizeof flushed), 0);
    lcd_refresh();
    EXPECT_EQ(memcmp(panel, want, sizeof want), 0);

    lcd_draw_point(131, 63, 1);  // the last pixel, alone in its page
    lcd_refresh();
    per_point::conversion(want, shadow::read().data());
    EXPECT_EQ(memcmp(panel, want, sizeof want), 0);
}

}  // namespace
