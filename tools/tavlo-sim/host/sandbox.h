// The sandbox of a run: every process of it lives in namespaces of its own, made by
// bubblewrap (bwrap), so that a command or a system call that slips past the simulator
// can neither open a real device nor change the machine. The machine's files are seen
// read-only at their own paths, /dev holds no device of the machine, /tmp is the
// machine's with the run's writes kept apart, /run is empty but for the folders of HOST
// and its libraries, no process has a capability, there is no network, and the
// processes end with the host's own (or with tavlo-sim). Only the
// working directory is written: tavlo-sim writes the pictures, goldens and reports itself,
// outside the sandbox.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tavlosim {

// On unless tavlo-sim is given --no-sandbox.
void set_sandbox(bool on);
bool sandbox_on();

// What a sandboxed run needs of the machine beside its read-only view of it.
struct SandboxPlan {
    std::string working_folder;         // writable, and where the host starts
    std::string link_folder;            // the link's socket (read-only)
    std::vector<std::string> readable;  // folders the host must read (its own)
    std::vector<std::pair<std::string, std::string>> environment;  // for the host alone
};

// Whether the namespaces can be made here; otherwise why, in bwrap's words. Asked once
// for each tavlo-sim process.
bool sandbox_available(std::string *why);
// The working directory, unless it cannot be the sandbox's one writable folder (it is /,
// or holds the machine's devices).
bool sandbox_working_folder(std::string *folder, std::string *error);
// The command line that runs host in the sandbox.
std::vector<std::string> sandbox_command(const SandboxPlan &plan,
                                         const std::vector<std::string> &host);
// For a line of the host's output that says a library was not loaded: a note that says
// which folders the sandbox shows; otherwise "".
std::string library_note(const std::string &line);
// bwrap ends with the host's exit status, or 128 + the signal that killed it: the wait
// status that the host's own would have been.
int host_wait_status(int sandbox_status);

}  // namespace tavlosim
