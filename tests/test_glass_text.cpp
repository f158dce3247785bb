// Reading the texts on the glass: every stock screen gives exactly its texts, and texts
// that the library draws come back with their positions, in reverse video, cut by their
// box, scrolled, with the character being chosen and with the cursor bar; the progress
// screen gives its picture's words and its bar's percentage, and nothing else passes for it.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include "glass/glass_text.h"
#include "glass/progress_screen.h"
#include "sim/devices/devsim.h"
#include "support/golden.h"
#include "support/shadow.h"
#include "tavlo.h"

using shadow::Canvas;

namespace {

struct Seen {
    int x, y;
    bool reverse;
    std::string chars;

    bool operator==(const Seen &other) const {
        return x == other.x && y == other.y && reverse == other.reverse && chars == other.chars;
    }
};

std::ostream &operator<<(std::ostream &out, const Seen &seen) {
    return out << "(" << seen.x << "," << seen.y << (seen.reverse ? " reverse" : "") << ") \""
               << seen.chars << "\"";
}

std::vector<Seen> read(const devsim::Glass &glass) {
    glasstext::Text texts[64];
    const int count = glasstext::read_texts(glass.px, texts, 64);
    EXPECT_LE(count, 64);
    std::vector<Seen> seen;
    for (int i = 0; i < std::min(count, 64); ++i)
        seen.push_back({texts[i].x, texts[i].y, texts[i].reverse, texts[i].chars});
    return seen;
}

devsim::Glass shadow_glass() {
    devsim::Glass glass;
    for (int y = 0; y < devsim::kHeight; ++y)
        for (int x = 0; x < devsim::kWidth; ++x) glass.px[y][x] = lcd_get_point_color(x, y) != 0;
    return glass;
}

}  // namespace

TEST(GlassText, EveryStockScreenGivesItsTexts) {
    const std::vector<Seen> form_bottom = {
        {3, 52, true, "Cancel"}, {69, 52, true, "Delete"}, {110, 52, true, "OK"}};
    auto form = [&](std::vector<Seen> lines, const char *mode) {
        lines.insert(lines.begin(), {38, 0, true, "User Settings"});
        lines.push_back(form_bottom[0]);
        lines.push_back({42, 52, true, mode});
        lines.push_back(form_bottom[1]);
        lines.push_back(form_bottom[2]);
        return lines;
    };
    // The progress picture's words are lettering of its own, given by the picture.
    const std::vector<Seen> progress = {{29, 14, true, "Upgrading"},
                                        {34, 36, true, "Please wait..."}};
    const struct {
        const char *name;
        std::vector<Seen> texts;
    } screens[] = {
        {"font",
         {{2, 0, false, "!\"#$%&'()*+,-./0123456789:;<="},
          {2, 12, false, ">?@ABCDEFGHIJKLMNOPQRS"},
          {2, 24, false, "TUVWXYZ[\\]^_`abcdefghijklmn"},
          {2, 36, false, "opqrstuvwxyz{|}~"}}},
        // Of the upper half, marks of one kind of column (a dot, a dash) are not read, and
        // "§", alone between them, is not taken: a lone mark is no text.
        {"latin1",
         {{2, 0, false, "Grüße, Ça va? Niño År £5"},
          {5, 11, false, "¢£¤¥"},
          {40, 11, false, "©ª«¬-®"},
          {83, 11, false, "°±²³´µ¶"},
          {118, 11, false, "¸¹º"},
          {2, 21, false, "»¼½¾¿ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏ"},
          {2, 31, false, "ÐÑÒÓÔÕÖ×ØÙÚÛÜÝÞßàáâãäå"},
          {2, 41, false, "æçèéêëìíîïðñòóôõö÷øùúûüýþ"},
          {2, 51, false, "ÿ"}}},
        {"notice_line", {{43, 26, false, "Please wait"}}},
        {"progress_0", progress},
        {"progress_50", progress},
        {"progress_100", progress},
        {"sim_demo_end", {{47, 26, false, "Logged in"}}},
        {"sim_demo_form_filled", form({{2, 13, false, "User:"},
                                       {44, 13, false, "admin"},
                                       {2, 26, false, "Passwd:"},
                                       {44, 26, false, "***4"}},
                                      "123")},
        {"status_screen",
         {{34, 0, true, "Upgrade Status"},
          {2, 12, false, "Line one"},
          {2, 24, false, "Line two"},
          {2, 36, false, "Line three"},
          {6, 52, true, "Start"},
          {38, 52, true, "Retry"},
          {74, 52, true, "Skip"},
          {101, 52, true, "Reboot"}}},
        {"user_form", form({{2, 13, false, "User:"}, {2, 26, false, "Passwd:"}}, "abc")},
        // "ad" typed on the user line; the password line masked, as a confirmed form leaves it.
        {"user_form_typed", form({{2, 13, false, "User:"},
                                  {44, 13, false, "ad"},
                                  {2, 26, false, "Passwd:"},
                                  {44, 26, false, "**"}},
                                 "abc")},
    };
    for (const std::string &name : golden_names()) {
        const auto *screen = std::find_if(std::begin(screens), std::end(screens),
                                          [&](const auto &s) { return s.name == name; });
        ASSERT_NE(screen, std::end(screens)) << "no texts given for the golden screen " << name;
        EXPECT_EQ(read(golden_glass(name)), screen->texts) << name;
    }
}

// ---- texts drawn by the library -----------------------------------------------------------

namespace {

int glyph_width(char c) { return font_get_data(static_cast<unsigned char>(c), 12)->width; }

int text_width(const std::string &text) {
    int width = 0;
    for (char c : text) width += glyph_width(c);
    return width;
}

// Words of letters, digits and marks, one to three spaces apart, each beginning with a
// letter or a digit that is more than a stroke: every one of them a text the reader takes.
std::string random_words(std::mt19937 &rng) {
    const std::string telling = "ABCDEFGHJKMNOPQRSTUVWXYZabcdefghjkmnopqrstuvwxyz023456789";
    const std::string any = telling + "Iil1!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
    std::string text;
    const int words = 1 + static_cast<int>(rng() % 3);
    for (int w = 0; w < words; ++w) {
        if (w > 0) text += std::string(1 + rng() % 3, ' ');
        text += telling[rng() % telling.size()];
        for (int i = rng() % 6; i > 0; --i) text += any[rng() % any.size()];
    }
    return text;
}

// Rows 1 to 10 of the first columns of a glyph drawn alone, as ink of its video, its
// box admitting `shown` columns of it.
std::vector<uint32_t> picture(char c, int columns, int shown, bool reverse) {
    shadow::write(shadow::Bits{});
    TextAttr attr = {};
    attr.cursor_index = 255;
    const char text[2] = {c, '\0'};
    const uint16_t width = static_cast<uint16_t>(1 + shown);
    if (reverse) lcd_fill_color(0, 20, width + 1, 12, 1);
    lcd_draw_text(&attr, 0, 20, width, 12, text, 12, !reverse);
    std::vector<uint32_t> bits;
    for (int x = 2; x < 2 + columns; ++x) {
        uint32_t column = 0;
        for (int r = 1; r <= 10; ++r) {
            const bool ink =
                lcd_get_point_color(static_cast<uint16_t>(x), static_cast<uint16_t>(20 + r));
            column |= static_cast<uint32_t>(ink != reverse) << r;
        }
        bits.push_back(column);
    }
    return bits;
}

// A character cut by its box may read as one whose picture is what the box leaves of it.
bool pictures_cut(char read, char cut, int shown, bool reverse) {
    const int columns = glyph_width(read) - 1;
    return picture(read, columns, 200, reverse) == picture(cut, columns, shown, reverse);
}

struct Scene {
    std::string text;
    int x, y, width;
    uint8_t align;
    bool reverse;
    int chosen;  // the index of the inverted character, or -1
};

std::string describe(const Scene &s) {
    return "\"" + s.text + "\" at " + std::to_string(s.x) + "," + std::to_string(s.y) + " in " +
           std::to_string(s.width) + " align " + std::to_string(s.align) +
           (s.reverse ? " reverse" : "") +
           (s.chosen >= 0 ? " chosen " + std::to_string(s.chosen) : "");
}

void draw(const Scene &s) {
    shadow::write(shadow::Bits{});
    TextAttr attr = {};
    attr.align = s.align;
    attr.cursor_index = s.chosen >= 0 ? static_cast<uint8_t>(s.chosen + 1) : 255;
    attr.invert_last = s.chosen >= 0;
    const uint16_t x = static_cast<uint16_t>(s.x), y = static_cast<uint16_t>(s.y);
    if (s.reverse) lcd_fill_color(x, y, static_cast<uint16_t>(s.width + 1), 12, 1);
    lcd_draw_text(&attr, x, y, static_cast<uint16_t>(s.width), 12, s.text.c_str(), 12, !s.reverse);
}

}  // namespace

TEST_F(Canvas, RandomTextsComeBackWithTheirPlaceVideoAndCut) {
    std::mt19937 rng(20240613);
    for (int round = 0; round < 500; ++round) {
        Scene s;
        s.text = random_words(rng);
        s.align = static_cast<uint8_t>(rng() % 3);
        s.reverse = rng() % 2;
        s.y = static_cast<int>(rng() % 55) - 2;
        const bool cut = rng() % 3 == 0;
        const int natural = text_width(s.text) + 4;
        s.width =
            cut ? 1 + static_cast<int>(rng() % natural) : natural + static_cast<int>(rng() % 20);
        if (s.width > 120) continue;
        s.x = static_cast<int>(rng() % (131 - s.width));
        s.chosen = !cut && !s.reverse && rng() % 2 ? static_cast<int>(rng() % s.text.size()) : -1;
        draw(s);

        // Where the library puts the characters, and which of them the box shows whole.
        const int total = text_width(s.text);
        const int g = s.align == 1 && total < s.width   ? (s.width - total) / 2
                      : s.align == 2 && total < s.width ? s.width - total
                                                        : 1;
        const int first = s.x + g + 1;
        size_t shown = 0;
        int pen = first;
        while (shown < s.text.size() && pen + glyph_width(s.text[shown]) - 2 <= s.x + s.width)
            pen += glyph_width(s.text[shown++]);
        const std::string visible = s.text.substr(0, shown);
        const std::string whole = visible.substr(0, visible.find_last_not_of(' ') + 1);

        std::vector<Seen> seen = read(shadow_glass());
        if (shown < s.text.size() && !seen.empty() && seen.back().chars.size() == shown + 1 &&
            seen.back().chars.compare(0, shown, visible) == 0) {
            EXPECT_TRUE(pictures_cut(seen.back().chars.back(), s.text[shown],
                                     s.x + s.width - pen + 1, s.reverse))
                << describe(s) << ": " << seen.back();
            seen.back().chars = whole;
            if (whole.empty()) seen.pop_back();
        }
        std::vector<Seen> want;
        if (!whole.empty())
            want.push_back({first, s.y, s.reverse || (s.chosen >= 0 && s.text.size() == 1), whole});
        EXPECT_EQ(seen, want) << describe(s);
    }
}

// Texts at the edges of what can be read: down to the lowest row whose cells still hold
// rows 1 to 10, a single character, and texts stacked as closely as lines can stand.
TEST_F(Canvas, TextsAtTheBottomAloneAndStackedAreRead) {
    auto texts_of = [](std::initializer_list<std::pair<int, const char *>> drawn) {
        shadow::write(shadow::Bits{});
        for (const auto &[y, text] : drawn) {
            TextAttr attr = {};
            attr.cursor_index = 255;
            lcd_draw_text(&attr, 10, static_cast<uint16_t>(y), 100, 12, text, 12, 1);
        }
        return read(shadow_glass());
    };
    EXPECT_EQ(texts_of({{52, "Bottom"}}), (std::vector<Seen>{{12, 52, false, "Bottom"}}));
    EXPECT_EQ(texts_of({{53, "Bottom"}}), (std::vector<Seen>{{12, 53, false, "Bottom"}}));
    EXPECT_EQ(texts_of({{20, "Z"}}), (std::vector<Seen>{{12, 20, false, "Z"}}));
    EXPECT_EQ(texts_of({{10, "Upper"}, {22, "Lower"}}),
              (std::vector<Seen>{{12, 10, false, "Upper"}, {12, 22, false, "Lower"}}));
    EXPECT_EQ(texts_of({{10, "Upper"}, {21, "Lower"}}),
              (std::vector<Seen>{{12, 10, false, "Upper"}, {12, 21, false, "Lower"}}));
    EXPECT_EQ(texts_of({{10, "Upper"}, {20, "Lower"}}),
              (std::vector<Seen>{{12, 10, false, "Upper"}, {12, 20, false, "Lower"}}));
    // Without descenders, the ink rows of the two texts meet.
    EXPECT_EQ(texts_of({{10, "UPPER"}, {19, "LOWER"}}),
              (std::vector<Seen>{{12, 10, false, "UPPER"}, {12, 19, false, "LOWER"}}));
}

TEST_F(Canvas, ScrolledTextReadsFromItsFirstShownCharacter) {
    // lcd_show_text drops characters in front until the cursor fits; the block says how many.
    const std::string text = "Firmware 2.0.0.15 of the T200";
    for (uint8_t cursor = 0; cursor <= text.size(); ++cursor) {
        shadow::write(shadow::Bits{});
        TextAttr attr = {};
        attr.cursor_index = cursor;
        lcd_show_text(&attr, 10, 30, 60, 12, text.c_str(), 12, 1);
        std::string drawn = text.substr(cursor - attr.cursor_index);
        size_t fits = 0;
        for (int pen = 12; fits < drawn.size() && pen + glyph_width(drawn[fits]) - 2 <= 70;)
            pen += glyph_width(drawn[fits++]);
        drawn = drawn.substr(0, fits);
        drawn = drawn.substr(drawn.find_first_not_of(' '));
        const std::vector<Seen> seen = read(shadow_glass());
        ASSERT_FALSE(seen.empty()) << int(cursor);
        EXPECT_EQ(seen[0].chars.substr(0, drawn.size() - 1), drawn.substr(0, drawn.size() - 1))
            << int(cursor);
    }
}

TEST_F(Canvas, TheCursorBarHidesOnlyACharacterTooThinToTellWithoutItsFirstColumn) {
    // The bar stands on the first column of the character at the cursor. "l" and "r" are
    // told by that column alone, so there the text is read as two.
    const struct {
        uint8_t cursor;
        std::vector<std::string> texts;
    } cases[] = {
        {0, {"Hello World"}},    {1, {"Hello World"}},  {2, {"He", "lo World"}},
        {3, {"Hel", "o World"}}, {4, {"Hello World"}},  {5, {"Hello World"}},
        {6, {"Hello World"}},    {7, {"Hello World"}},  {8, {"Hello Wo", "ld"}},
        {9, {"Hello Wor", "d"}}, {10, {"Hello World"}}, {11, {"Hello World"}},
    };
    for (const auto &c : cases) {
        shadow::write(shadow::Bits{});
        TextAttr attr = {};
        attr.cursor_index = c.cursor;
        attr.cursor_visible = 1;
        lcd_draw_text(&attr, 20, 30, 90, 12, "Hello World", 12, 1);
        std::vector<std::string> texts;
        for (const Seen &seen : read(shadow_glass())) texts.push_back(seen.chars);
        EXPECT_EQ(texts, c.texts) << "cursor " << int(c.cursor);
    }
}

// ---- the progress screen ----------------------------------------------------------------

TEST(ProgressScreen, EveryPercentageReadsAsTheSmallestThatDrawsTheSameBar) {
    tavlo_init();
    std::vector<devsim::Glass> drawn;
    for (int percentage = 0; percentage <= 100; ++percentage) {
        tavlo_open_upgrading(percentage);
        drawn.push_back(devsim::glass());
    }
    const std::vector<Seen> words = {{29, 14, true, "Upgrading"}, {34, 36, true, "Please wait..."}};
    std::vector<int> unrecoverable;
    for (int percentage = 0; percentage <= 100; ++percentage) {
        const devsim::Glass &glass = drawn[static_cast<size_t>(percentage)];
        int smallest = 0;
        while (drawn[static_cast<size_t>(smallest)] != glass) ++smallest;
        if (smallest != percentage) unrecoverable.push_back(percentage);
        EXPECT_EQ(glasstext::read_progress(glass.px), smallest) << percentage << " %";
        EXPECT_EQ(glasstext::percentage_of_bar(glasstext::bar_columns(percentage)), smallest)
            << percentage << " %";
        EXPECT_EQ(read(glass), words) << percentage << " %";
    }
    // The bar has 99 lengths: 1 % draws the empty trough of 0 %, 51 % the bar of 50 %.
    EXPECT_EQ(unrecoverable, (std::vector<int>{1, 51}));
    for (const auto &outside : {std::pair<int, int>{-7, 0}, {101, 100}, {INT32_MAX, 100}}) {
        tavlo_open_upgrading(outside.first);
        EXPECT_EQ(glasstext::read_progress(devsim::glass().px), outside.second) << outside.first;
    }
}

TEST(ProgressScreen, NothingElsePassesForIt) {
    tavlo_init();
    tavlo_open_upgrading(40);
    const devsim::Glass progress = devsim::glass();
    // One pixel changed: on the picture, in the trough beside the bar, in the bar, just
    // past its end, and on the trough's edge.
    for (const auto &at : std::vector<std::pair<int, int>>{
             {60, 20}, {0, 63}, {16, 49}, {115, 58}, {40, 58}, {30, 53}, {56, 50}, {57, 57}}) {
        devsim::Glass glass = progress;
        glass.px[at.second][at.first] = !glass.px[at.second][at.first];
        EXPECT_EQ(glasstext::read_progress(glass.px), glasstext::kNoProgress)
            << at.first << "," << at.second;
    }
    // The picture as a background with no trough on it.
    DisplayInfo info;
    tavlo_displayline_init(&info);
    info.background = reinterpret_cast<uintptr_t>(g_image_upgrading);
    tavlo_open_display_info(&info, 0);
    EXPECT_EQ(glasstext::read_progress(devsim::glass().px), glasstext::kNoProgress);
    for (const std::string &name : golden_names())
        if (name.rfind("progress_", 0) != 0) {
            EXPECT_EQ(glasstext::read_progress(golden_glass(name).px), glasstext::kNoProgress)
                << name;
        }
}
