// What the runs share: the note of a command, the exit status at the end, and the end of
// a run of real time.
#include "tools/tavlo-sim/runs.h"

namespace tavlosim {

std::string command_note(const HostMessage &message) {
    return std::string(message.ran ? "ran: " : "not run: ") + message.command;
}

int status_of(const HostRun &run, const Host &host, std::string *error) {
    if (run.reached_simulator()) return exit_code_of(host.status);
    *error =
        "the host ended before it reached the simulator: no process of the run opened a "
        "simulated device";
    return kExitNotSimulated;
}

int end_of_run(LinkServer &link, Host *host, const HostRun &run, bool quit, std::string *state) {
    if (quit) {
        link.close_all();
        end_processes(host);
        *state = "was ended by a quit";
        return 0;
    }
    std::string error;
    const int code = status_of(run, *host, &error);
    *state = describe_end(host->status) + (error.empty() ? "" : "; " + error);
    return code;
}

}  // namespace tavlosim
