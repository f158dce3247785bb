// Keeps every process of a host run under the simulator, and decides which programs of
// the run may run at all.
//
// Every program that a process of the run starts (execve and its relatives,
// posix_spawn) gets the simulator and the link in its environment, however the process
// has changed its own; a program that the simulator could not follow
// (sim/preload/executable.h) is refused. Each program, once loaded, is judged before its main:
// without --allow-commands it runs only when it is
//   - the host as tavlo-sim was told to start it (a script: its interpreter), or
//   - a program that uses libtavlo (a host program, wherever it is started), or
//   - in the host's own process, before a program that uses libtavlo has run or been
//     loaded (dlopen) in it, the interpreter that a script's own #! line names, given
//     that script (a wrapper script's "#!/usr/bin/env sh", its "exec sh x.sh").
// Anything else is a command of the host, shown as "not run" and ended with the shell's
// "command not found" status, 127, before its main: a wrapper script's own commands are
// the host's commands, as system() and popen() ones are.
#pragma once

namespace devsim {
namespace process_guard {

// At the start of every program of the run: the environment as tavlo-sim set it. Ends the
// program (after telling the front end) when it may not run.
void start(int argc, char **argv, bool commands_allowed);
// Before a command that the host is allowed to run through system() or popen(): the
// simulator is back in the environment, should the host have removed it.
void restore_environment();

}  // namespace process_guard
}  // namespace devsim
