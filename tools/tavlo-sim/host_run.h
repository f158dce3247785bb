// The events of a host run, one at a time and in the order they happened: what its
// processes wrote, their messages (each of which the process waits to have taken), and
// the end of them all. The run is over when every process of it has ended (a daemon's
// included), every link has closed and all the output has been read.
#pragma once

#include <string>
#include <vector>

#include "tools/tavlo-sim/host_output.h"
#include "tools/tavlo-sim/launch.h"
#include "tools/tavlo-sim/link_server.h"

namespace tavlosim {

class HostRun {
public:
    HostRun(LinkServer &link, Host &host) : link_(link), host_(host), output_(host.output) {}

    // Waits until there is something to take, or timeout_ms (-1: no limit) has passed;
    // extra_fd and wake_fd (-1 for none) are waited for too. Gives whether extra_fd is
    // ready.
    bool wait(int timeout_ms, int extra_fd, int wake_fd = -1);
    // The next message of a process, when one has come.
    bool take_message(HostMessage *message);
    // What the processes wrote: with before_message, all they wrote before the message
    // taken last (they wrote it before they sent it); otherwise a bounded piece.
    std::vector<std::string> take_output(bool before_message);
    // The process of the message taken last goes on.
    void acknowledge() { link_.acknowledge(); }
    bool over();
    // A process of the run has opened a simulated device.
    bool reached_simulator() const { return reached_; }

private:
    LinkServer &link_;
    Host &host_;
    HostOutput output_;
    bool processes_left_ = true;
    bool reached_ = false;
};

}  // namespace tavlosim
