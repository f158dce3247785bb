// Decides which programs of a host run may run at all. Each program, once loaded, is
// judged before its main: without --allow-commands it runs only when it is
//   - the host as tavlo-sim was told to start it (a script: its interpreter), or
//   - a program that uses libtavlo (a host program, wherever it is started), or
//   - in the host's own process, before a program that uses libtavlo has run or been
//     loaded (dlopen) in it, the interpreter that a script's own #! line names, given
//     that script (a wrapper script's "#!/usr/bin/env sh", its "exec sh x.sh").
// Anything else is a command of the host, shown as "not run" and ended with the shell's
// "command not found" status, 127, before its main: a wrapper script's own commands are
// the host's commands, as system() and popen() ones are. A program that the simulator
// could not follow (sim/preload/executable.h) is not started at all.
#pragma once

namespace devsim {
namespace program_judge {

// At the start of every program of the run, with the environment as tavlo-sim set it.
// Ends the program (after telling the front end) when it may not run.
void judge(int argc, char **argv, bool commands_allowed);
// The environment entry of the stage that a program this process starts runs in, by
// which that program is judged; and the stage of one started unseen, a child's.
char *next_stage_entry();
char *child_stage_entry();
// A program that would run outside the simulator is not started: the front end hears of
// it, and the caller sees the kernel's "permission denied" (errno EACCES).
bool refused(const char *path, char *const argv[]);
// Whether the program uses libtavlo (a host program, not a wrapper script or a command).
bool runs_host_program();

}  // namespace program_judge
}  // namespace devsim
