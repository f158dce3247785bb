// tavlo-sim as the tests run it: to its end with its output, and the screens and texts
// read back from what it wrote. Every wait is on what the program has shown, bounded by a
// generous real time-out; none sleeps and hopes.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "sim/devices/devsim.h"

constexpr std::chrono::milliseconds kPatience = std::chrono::seconds(30);

struct Finished {
    int status;  // the wait status of tavlo-sim
    std::string output;
};

// tavlo-sim with the given arguments, standard input from /dev/null (not a terminal);
// its standard error joins the output when errors_too. A run that has not ended within
// the patience is killed, and its status says so.
Finished run_sim(std::vector<std::string> args, bool errors_too = false);
// Pointers to the arguments, for exec.
std::vector<char *> argv_of(std::vector<std::string> &args);
// Appends what fd gives within poll_ms; false once it has ended.
bool read_some(int fd, std::string *into, int poll_ms = 100);

// The screens of a scripted run's text output, in order.
std::vector<devsim::Glass> screens_of(const std::string &run_output);
bool contains(const std::string &text, const std::string &part);
// The line without its terminal escape sequences.
std::string without_escapes(const std::string &line);

// The whole of a file ("" when it cannot be read).
std::string file_text(const std::string &path);
// The texts of the type steps of a scenario that tavlo-sim --record wrote, in order.
std::vector<std::string> typed_steps(const std::string &scenario);
