// Starting the host with the simulator preloaded, its output on a pipe, and its end.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tavlosim {

struct Host {
    pid_t pid = -1;
    int output = -1;  // the read end of the host's standard output and error
};

// The folder of the running tavlo-sim program; the simulator and the example host are
// built beside it.
std::string own_folder();

// Starts argv[0] (looked up in PATH when it has no slash) with the simulator preloaded
// and the link's path in its environment; its standard input is /dev/null.
bool start_host(const std::vector<std::string> &argv, const std::string &preload,
                const std::string &link_path, Host *host, std::string *error);

// Waits for the host and gives its wait status.
int wait_host(const Host &host);
// After the link has been closed: waits for the host to end, and makes it end when it
// has not within a second.
int end_host(const Host &host);

// "exited with status 0", "was killed by signal 11 (Segmentation fault)".
std::string describe_end(int status);
// The exit status of tavlo-sim for a host's wait status: the host's, or 128 + signal.
int exit_code_of(int status);

}  // namespace tavlosim
