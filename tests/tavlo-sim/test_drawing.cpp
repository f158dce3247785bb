// The terminal front end's picture: the frame fills the terminal without scrolling it,
// every line fits its columns, and the screen left at the end.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/tavlo-sim/terminal/drawing.h"
#include "sim_run.h"

namespace {

// Lines of a frame: separated by "\r\n", the last one without.
std::vector<std::string> frame_lines(const std::string &frame) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = frame.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(frame.substr(start, end - start));
    lines.push_back(frame.substr(start));
    return lines;
}

TEST(Drawing, TheFrameFillsTheTerminalWithoutScrollingIt) {
    tavlosim::View view;
    view.glass.px[0][0] = view.glass.px[63][131] = true;
    for (int i = 0; i < 100; ++i) view.log.push_back("log line " + std::to_string(i));
    struct Case {
        int rows;
        const char *corner;  // the glass's first character: a quadrant or a Braille cell
        size_t log_lines;
        bool legend;  // a terminal too short for the small glass shows its top only
    } cases[] = {
        {50, "\u2598", 50 - 36, true}, {36, "\u2598", 0, true}, {35, "\u2801", 35 - 18, true},
        {24, "\u2801", 24 - 18, true}, {18, "\u2801", 0, true}, {10, "\u2801", 0, false},
    };
    for (const Case &c : cases) {
        const std::vector<std::string> lines =
            frame_lines(tavlosim::compose_frame(view, c.rows, 80));
        EXPECT_EQ(lines.size(), static_cast<size_t>(c.rows)) << c.rows;
        const std::string first_row = without_escapes(lines[c.rows >= 36 ? 1 : 0]);
        EXPECT_TRUE(contains(first_row, c.corner)) << c.rows << ": " << first_row;
        size_t logged = 0;
        for (const std::string &line : lines) logged += contains(line, "log line ");
        EXPECT_EQ(logged, c.log_lines) << c.rows;
        if (c.log_lines > 0) {
            EXPECT_TRUE(contains(lines[c.rows - 2], "log line 99")) << c.rows;
        }
        EXPECT_EQ(contains(lines.back(), "q quit"), c.legend) << c.rows;
    }
}

// Columns on the terminal of a line that holds characters one column wide only (as the
// frame's do) and escape sequences.
size_t columns_of(const std::string &line) {
    size_t columns = 0;
    for (char c : without_escapes(line)) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return columns;
}

TEST(Drawing, EveryLineFitsTheColumnsOfItsTerminal) {
    tavlosim::View view;
    for (int y = 0; y < 64; ++y) view.glass.px[y][y] = true;
    view.state = "running";
    for (int i = 0; i < 100; ++i) view.log.push_back(std::string(300, 'a' + i % 26));
    const int sizes[][2] = {{24, 80}, {24, 40}, {36, 68}, {50, 200}, {60, 20}, {10, 30}};
    for (const auto &size : sizes) {
        const int rows = size[0], columns = size[1];
        const std::vector<std::string> lines =
            frame_lines(tavlosim::compose_frame(view, rows, columns));
        EXPECT_EQ(lines.size(), static_cast<size_t>(rows));
        for (const std::string &line : lines)
            EXPECT_LE(columns_of(line), static_cast<size_t>(columns)) << rows << " x " << columns;
    }
    // The small glass of an 80 x 24 terminal: every one of the 64 pixel rows, in 16 lines of
    // Braille cells, the diagonal's last dot (x 63, y 63) in the bottom one.
    const std::vector<std::string> lines = frame_lines(tavlosim::compose_frame(view, 24, 80));
    EXPECT_TRUE(contains(lines[0], "\u2811")) << "dots 1 and 5: (0, 0) and (1, 1)";
    EXPECT_TRUE(contains(lines[15], "\u2884")) << "dots 3 and 8: (62, 62) and (63, 63)";
}

TEST(Drawing, TheScreenLeftAtTheEndFitsTheTerminal) {
    tavlosim::View view;
    view.glass.px[63][131] = true;
    view.state = "exited with status 0";
    for (int i = 0; i < 100; ++i) view.log.push_back("log line " + std::to_string(i));
    struct Case {
        int rows, columns;
        size_t log_lines;
    } cases[] = {{50, 80, 12}, {40, 80, 3}, {24, 80, 5}, {24, 40, 5}, {10, 80, 0}};
    for (const Case &c : cases) {
        std::vector<std::string> lines;
        std::istringstream text(tavlosim::compose_final(view, c.rows, c.columns, 12));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        // One row stays for the prompt.
        EXPECT_LE(lines.size(), static_cast<size_t>(c.rows - 1)) << c.rows;
        size_t logged = 0;
        for (const std::string &line : lines) {
            EXPECT_LE(columns_of(line), static_cast<size_t>(c.columns)) << c.rows << ": " << line;
            logged += contains(line, "log line ");
        }
        EXPECT_EQ(logged, c.log_lines) << c.rows;
        EXPECT_EQ(lines.back(), "tavlo-sim: the host exited with status 0");
    }
}

TEST(Drawing, TextIsCutByTheColumnsItTakes) {
    struct Case {
        std::string text;
        int columns;
        std::string shown;
    } cases[] = {
        {"abcdef", 4, "abcd"},
        {"\u65e5\u672c\u8a9e", 5, "\u65e5\u672c"},      // two columns each
        {"e\u0301te", 2, "e\u0301t"},                   // a combining accent takes none
        {"\033[1mbold\033[0m", 2, "\033[1mbo\033[0m"},  // the colours are still reset
        {"a\xff\x01"
         "b",
         9, "a??b"},  // a stray byte, a control character
        {"\u2191\u2193 focus", 3, "\u2191\u2193 "},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tavlosim::fit_to_columns(c.text, c.columns), c.shown) << without_escapes(c.text);
}

}  // namespace
