// The host's program as a shell finds it: by its path, or through PATH when its name has
// no slash; and whether it can be run at all, before anything of the run is set up.
#pragma once

#include <string>

namespace tavlosim {

constexpr int kExitCannotExecute = 126;  // the shell's statuses for a program it cannot run
constexpr int kExitNotFound = 127;

// Where execvp would find the program; the name as it is when no folder of PATH has it.
std::string program_path(const std::string &name);
// 0 when the program can be run; otherwise the shell's status for it (127 not found, 126
// found but not executable) and why, in words.
int cannot_run(const std::string &name, std::string *why);

}  // namespace tavlosim
