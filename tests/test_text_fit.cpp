// The measure of a template's texts (sim/preload/text_fit.h) against what the library
// really draws: a text that the measure says loses P columns (or R rows) shows whole in a
// box P columns wider (R rows taller) and not in one a column (a row) less.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sim/devices/devsim.h"
#include "sim/preload/text_fit.h"
#include "tavlo.h"

namespace {

using devsim::text_fit::Cut;

DisplayInfo one_line(const DisplayLine &line) {
    DisplayInfo info;
    tavlo_displayline_init(&info);
    info.lines[0] = line;
    return info;
}

devsim::Glass drawn(const DisplayLine &line) {
    DisplayInfo info = one_line(line);
    tavlo_open_display_info(&info, 0);
    return devsim::glass();
}

std::vector<Cut> measured(const DisplayLine &line) {
    return devsim::text_fit::cut_texts(one_line(line), font_get_data);
}

DisplayLine label_line(int x, int y, int width, int height, const char *text) {
    DisplayLine line = {};
    line.x = x;
    line.y = y;
    line.width = width;
    line.height = height;
    line.font_size = 12;
    snprintf(line.label, sizeof line.label, "%s", text);
    return line;
}

class TextFit : public ::testing::Test {
protected:
    void SetUp() override { tavlo_init(); }
    void TearDown() override { tavlo_deinit(); }
};

}  // namespace

struct Case {
    int x, y, width, height;
    const char *text;
};

// The text is cut, and exactly as much as the measure says.
void expect_cut_as_drawn(const Case &c) {
    const DisplayLine line = label_line(c.x, c.y, c.width, c.height, c.text);
    const std::vector<Cut> cuts = measured(line);
    ASSERT_EQ(cuts.size(), 1u) << c.text;
    const Cut &cut = cuts[0];
    EXPECT_EQ(cut.text, c.text);
    EXPECT_GT(cut.characters, 0) << c.text;
    const DisplayLine whole = label_line(c.x, c.y, 131 - c.x, 12, c.text);
    EXPECT_TRUE(measured(whole).empty()) << c.text;
    const devsim::Glass all = drawn(whole);
    auto with = [&](int width, int height) {
        return drawn(label_line(c.x, c.y, width, height, c.text));
    };
    EXPECT_EQ(with(c.width + cut.pixels, c.height + cut.rows), all) << c.text;
    if (cut.pixels > 0) {
        EXPECT_NE(with(c.width + cut.pixels - 1, c.height + cut.rows), all) << c.text;
    }
    if (cut.rows > 0) {
        EXPECT_NE(with(c.width + cut.pixels, c.height + cut.rows - 1), all) << c.text;
    }
    EXPECT_TRUE(
        measured(label_line(c.x, c.y, c.width + cut.pixels, c.height + cut.rows, c.text)).empty())
        << c.text;
}

TEST_F(TextFit, TheColumnsAndRowsLostAreThoseTheLibraryLeavesOut) {
    const Case cases[] = {
        {0, 0, 60, 12, "Please check the ROM file!"},
        {10, 20, 33, 12, "WWWW iiii"},
        {5, 40, 70, 4, "Upgrade"},
        {0, 10, 20, 7, "Mg"},
    };
    for (const Case &c : cases) expect_cut_as_drawn(c);
}

// With Latin-1 chosen, the measure takes the accented glyphs the library then draws; before,
// the same bytes are spaces and the text fits.
TEST_F(TextFit, LatinOneTextsAreMeasuredWithTheirGlyphs) {
    const Case cases[] = {
        {0, 0, 40, 12,
         "Gr\xF6\xDF"
         "e \xC4nderung"},
        {10, 30, 24, 5, "\xC7\xE0 \xFF"},
    };
    EXPECT_TRUE(measured(label_line(0, 0, 40, 12, "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4")).empty());
    ASSERT_EQ(tavlo_set_charset(TAVLO_CHARSET_LATIN1), 0);
    EXPECT_EQ(measured(label_line(0, 0, 40, 12, "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4")).size(), 1u);
    for (const Case &c : cases) expect_cut_as_drawn(c);
}

// A centred or right-aligned text too wide for its box is drawn as a left-aligned one;
// an edit line's value is measured in its area, a password as its "*"s; the glass's edge
// and the 63 characters of a field cut too.
TEST_F(TextFit, EveryTextOfTheTemplateIsMeasuredWhereItIsDrawn) {
    DisplayLine centred = label_line(0, 0, 50, 12, "Please check the ROM file!");
    centred.align = TAVLO_ALIGN_CENTRE;
    const DisplayLine left = label_line(0, 0, 50, 12, "Please check the ROM file!");
    EXPECT_EQ(measured(centred)[0].pixels, measured(left)[0].pixels);
    centred.width = 132;
    EXPECT_TRUE(measured(centred).empty());

    DisplayLine edit = label_line(0, 13, 132, 12, "User:");
    edit.type = TAVLO_CTRL_PASSWORD;
    edit.value_width = 20;
    snprintf(edit.value, sizeof edit.value, "secret");
    std::vector<Cut> cuts = measured(edit);
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_TRUE(cuts[0].value);
    EXPECT_EQ(cuts[0].text, "******");
    edit.type = TAVLO_CTRL_LABEL;  // a label line shows no value
    EXPECT_TRUE(measured(edit).empty());

    DisplayLine edge = label_line(100, 0, 100, 12, "Reboot now");
    cuts = measured(edge);
    ASSERT_EQ(cuts.size(), 1u);
    const Cut at_glass_edge = cuts[0];
    edge.x = 100 - at_glass_edge.pixels;
    EXPECT_TRUE(measured(edge).empty()) << at_glass_edge.pixels;

    DisplayLine full = label_line(0, 0, 132, 12, "");
    memset(full.label, 'i', sizeof full.label);  // no NUL: the library takes 63
    cuts = measured(full);
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_TRUE(cuts[0].at_limit);
    EXPECT_EQ(cuts[0].text, std::string(63, 'i'));
    // A blank line (no width or height) is never drawn.
    EXPECT_TRUE(measured(label_line(0, 0, 0, 12, "Please check the ROM file!")).empty());
    EXPECT_EQ(devsim::text_fit::screen_name(one_line(label_line(0, 0, 0, 12, "hidden"))), "");
}
