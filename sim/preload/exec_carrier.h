// Carries the simulator through exec and posix_spawn, so that every process of a host run
// stays under it: every program that a process of the run starts (execve and its
// relatives, posix_spawn) gets the simulator and the link in its environment, however the
// process has changed its own, and the stage it is judged by (program_judge.h), which
// also refuses one that the simulator could not follow. In a board build's run a program
// for the board is started through the emulator.
#pragma once

namespace devsim {
namespace exec_carrier {

// At the start of every program of the run: keeps the environment as tavlo-sim set it.
void start();
// Before a command that the host is allowed to run through system() or popen(): the
// simulator is back in the environment, should the host have removed it.
void restore_environment();

}  // namespace exec_carrier
}  // namespace devsim
