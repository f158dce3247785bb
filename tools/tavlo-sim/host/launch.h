// Starting the host with the simulator preloaded, its output on a pipe, and the end of
// every process of the run: tavlo-sim is their subreaper, so that a process whose parent
// has ended (a daemon) is still its child and is waited for. In the sandbox, bwrap is the
// one child, and the run's processes end with HOST's own.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tavlosim {

struct Host {
    pid_t pid = -1;
    int output = -1;     // the read end of the standard output and error of the run
    bool ended = false;  // the host's own process has been waited for
    int status = 0;      // its wait status then
    bool sandboxed = false;
};

// The folder of the running tavlo-sim program; the simulator and the example host are
// built beside it.
std::string own_folder();

// What the processes of the run find in their environment beside LD_PRELOAD.
struct Environment {
    std::string preload;    // the simulator's file
    std::string link_name;  // the link's socket
    std::string mode;       // sim/preload/link.h: kScripted or kInteractive, and its flags
};

// Starts argv[0] (looked up in PATH when it has no slash) with the simulator preloaded,
// in the run's sandbox unless it is off (tools/tavlo-sim/host/sandbox.h); its standard input is
// /dev/null. A board build runs under its emulator (tools/tavlo-sim/host/board.h). Refuses a
// program that would run outside the simulator (a statically linked one), a board build
// without what it runs with, and a run whose sandbox cannot be made.
bool start_host(const std::vector<std::string> &argv, const Environment &environment, Host *host,
                std::string *error);

// Readable whenever a process of the run may have ended: to poll.
int ended_processes_fd();
// Waits for every process of the run that has ended; false once none is left.
bool reap(Host *host);
// Ends every process of the run that is still there (SIGTERM, then SIGKILL a second
// later) and waits for them.
void end_processes(Host *host);

// "exited with status 0", "was killed by signal 11 (Segmentation fault)".
std::string describe_end(int status);
// The exit status of tavlo-sim for a host's wait status: the host's, or 128 + signal.
int exit_code_of(int status);

}  // namespace tavlosim
