// The interactive front end's picture: the glass in Unicode quadrant blocks (two by two
// pixels a character, so the 132 x 64 screen takes 66 columns and 32 rows), the lights,
// the host's log lines and the key legend.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "sim/devices/devsim.h"
#include "sim/preload/link.h"

namespace tavlosim {

struct View {
    devsim::Glass glass;
    devsim::link::Lights lights;
    std::deque<std::string> log;  // the newest last
    std::string state;            // "running", then how it ended: "exited with status 0"
};

constexpr size_t kLogKept = 200;

// 34 lines: the glass in a frame.
std::vector<std::string> glass_lines(const devsim::Glass &glass);
// 16 lines without a frame, two by four pixels a character in Braille patterns: the
// glass of a terminal too short for the quadrants (an 80 x 24 one).
std::vector<std::string> small_glass_lines(const devsim::Glass &glass);
constexpr int kRowsForQuadrants = 36;  // the framed glass, the lights and the legend
extern const char *const kLegend;

// The whole terminal, drawn from its top-left corner; it fills at most rows lines of at
// most columns each and never scrolls the terminal. Below kRowsForQuadrants rows the
// glass is drawn small.
std::string compose_frame(const View &view, int rows, int columns);
// What stays on the terminal after a run: the last glass, the lights, the newest log
// lines (at most most_log_lines) and how the host ended, in rows - 1 lines (one is left
// for the shell's prompt), each line ending in "\n".
std::string compose_final(const View &view, int rows, int columns, size_t most_log_lines);
// The text cut to the columns that it takes on the terminal: wide characters take two,
// escape sequences none; a byte that is no character is shown as "?".
std::string fit_to_columns(const std::string &text, int columns);

}  // namespace tavlosim
