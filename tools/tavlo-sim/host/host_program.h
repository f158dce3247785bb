// The host's program as a shell finds it: by its path, or through PATH when its name has
// no slash; and whether it can be run at all, before anything of the run is set up.
#pragma once

#include <string>

namespace tavlosim {

// Whether a program can be run, told apart as a shell does (run/exit_status.h has the
// statuses it gives).
enum ProgramCheck { kRunnable = 0, kNotFound, kNotExecutable };

// Where execvp would find the program; the name as it is when no folder of PATH has it.
std::string program_path(const std::string &name);
// kRunnable (0) when the program can be run; otherwise why not, also in words.
ProgramCheck cannot_run(const std::string &name, std::string *why);

}  // namespace tavlosim
