#include "tools/tavlo-sim/run/exit_status.h"

namespace tavlosim {

int exit_status(const HostRun &run, std::string *error) {
    if (run.reached_simulator()) return exit_code_of(run.host_status());
    *error =
        "the host ended before it reached the simulator: no process of the run opened a "
        "simulated device";
    return kExitNotSimulated;
}

int end_of_run(HostRun &run, bool quit, std::string *state) {
    if (quit) {
        run.end();
        *state = "was ended by a quit";
        return 0;
    }
    std::string error;
    const int code = exit_status(run, &error);
    *state = describe_end(run.host_status()) + (error.empty() ? "" : "; " + error);
    return code;
}

}  // namespace tavlosim
