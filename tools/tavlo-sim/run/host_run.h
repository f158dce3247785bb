// The events of a host run, one at a time and in the order they happened: what its
// processes wrote, their messages (each of which the process waits to have taken), and
// the end of them all. The run is over when every process of it has ended (a daemon's
// included), every link has closed and all the output has been read.
//
// One loop takes them (HostRun::pump); a front end is a Viewer of it. A message kind of
// the link (sim/preload/link.h) is decoded by its row in link/host_message.h and has one
// handler here, so a new kind is added in the link's protocol, the process's end, that
// table and this interface.
#pragma once

#include <string>
#include <vector>

#include "tools/tavlo-sim/host/host_output.h"
#include "tools/tavlo-sim/host/launch.h"
#include "tools/tavlo-sim/link/link_server.h"
#include "tools/tavlo-sim/run/watchdog.h"

namespace tavlosim {

// What a front end makes of a run. Each handler runs while the process that sent the
// message waits for it; what the processes wrote before a message comes first. A viewer
// that wraps another (the recorder's, run/recorder.cpp) passes every handler on, a
// new one included.
class Viewer {
public:
    // Each turn of the loop waits for the host, and for these of the front end's own.
    struct Wait {
        int timeout_ms = -1;  // -1: no limit
        int input_fd = -1;    // its readiness goes to on_wake (a terminal, a signal)
        int wake_fd = -1;     // only wakes the loop (the web page's keys)
    };

    virtual ~Viewer() = default;
    // False ends the loop before its next turn: a quit, or the time waited for reached.
    virtual bool going_on() { return true; }
    virtual Wait wait() const { return {}; }
    virtual void on_wake(bool /*input_ready*/) {}
    virtual void on_lines(const std::vector<std::string> & /*lines*/) {}
    virtual void on_screen(const ScreenMessage & /*message*/) {}
    virtual void on_lights(const LightsMessage & /*message*/) {}
    virtual void on_command(const CommandMessage & /*message*/) {}
    virtual void on_limit(const LimitMessage & /*message*/) {}
    // What the library showed, in a coverage run (sim/preload/screen_watch.h).
    virtual void on_screen_event(const ScreenEventMessage & /*message*/) {}
    // A process of a stepped run waits for time; it needs no acknowledgement.
    virtual void on_idle(const IdleMessage & /*message*/) {}
    // A process of a stepped run exits, its clock where it ended.
    virtual void on_end(const EndMessage & /*message*/) {}
    // A text that the glass shows cut, after the run's list of them (LinkServer::cut_texts)
    // has taken it.
    virtual void on_cut_text(const CutTextMessage & /*message*/) {}
    // The end of each turn; heard: the host wrote a line or sent a message in it.
    virtual void on_turn(bool /*heard*/) {}
};

class HostRun {
public:
    HostRun(LinkServer &link, Host &host) : link_(link), host_(host), output_(host.output) {}

    // Takes the host's events to the viewer until the run is over (true) or the viewer
    // stops going on (false).
    bool pump(Viewer &viewer);
    // Waits until there is something to take, or timeout_ms (-1: no limit) has passed;
    // extra_fd and wake_fd (-1 for none) are waited for too. Gives whether extra_fd is
    // ready.
    bool wait(int timeout_ms, int extra_fd, int wake_fd = -1);
    // A bounded piece of what the processes wrote, to the viewer: the last of it.
    void pass_output(Viewer &viewer);
    // Ends the run early: the links close and every process still there is ended.
    void end();
    bool over();
    // A run on the virtual clock: the watchdog (watchdog.h) ends it, over, once its clock
    // has not moved for its time in a pump.
    void watch_clock() { watching_ = true; }
    // The watchdog ended the run; what its threads were doing then.
    bool stuck() const { return !stuck_.empty(); }
    const std::string &stuck_report() const { return stuck_; }
    // A process of the run has opened a simulated device.
    bool reached_simulator() const { return reached_; }
    // The host's wait status, once it has ended.
    int host_status() const { return host_.status; }

private:
    void turn(Viewer &viewer);
    // Each kind of message to its handler; false for one that the process does not wait
    // to have acknowledged.
    bool deliver(const DeviceMessage &message, Viewer &viewer);
    bool deliver(const ScreenMessage &message, Viewer &viewer);
    bool deliver(const LightsMessage &message, Viewer &viewer);
    bool deliver(const CommandMessage &message, Viewer &viewer);
    bool deliver(const LimitMessage &message, Viewer &viewer);
    bool deliver(const IdleMessage &message, Viewer &viewer);
    bool deliver(const EndMessage &message, Viewer &viewer);
    bool deliver(const CutTextMessage &message, Viewer &viewer);
    bool deliver(const ScreenEventMessage &message, Viewer &viewer);

    LinkServer &link_;
    Host &host_;
    HostOutput output_;
    bool processes_left_ = true;
    bool reached_ = false;
    bool watching_ = false;
    Watchdog watchdog_;
    std::string stuck_;
};

}  // namespace tavlosim
