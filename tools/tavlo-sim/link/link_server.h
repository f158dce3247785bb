// The front end's end of the link to the processes of a run (sim/preload/link.h): a
// listening socket in a folder of its own (made in TMPDIR or /tmp, removed at the end, or
// by a later run when tavlo-sim was killed), so that runs in parallel never meet, and one
// connection for each process that has connected. tavlo-sim never waits for a process:
// what a connection cannot take at once waits in a bounded queue of its own, and a
// process that lets its queue fill (it has stopped reading its link) is cut off, with a
// note that names it.
#pragma once

#include <poll.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <utility>

#include "sim/devices/devsim.h"
#include "sim/preload/link.h"
#include "tools/tavlo-sim/link/cut_texts.h"
#include "tools/tavlo-sim/link/host_message.h"
#include "tools/tavlo-sim/keys/key_script.h"

namespace tavlosim {

class LinkServer {
public:
    LinkServer() = default;
    LinkServer(const LinkServer &) = delete;
    LinkServer &operator=(const LinkServer &) = delete;
    ~LinkServer();

    bool listen(std::string *error);
    // The socket's path, for the environment of the host.
    const std::string &name() const { return name_; }
    // The folder that holds it, which the run's sandbox must see.
    const std::string &folder() const { return folder_; }
    // Every process that connects is typed this script, counted from its own opening of
    // the keypad.
    void set_script(const std::vector<ScriptedPress> &presses) { presses_ = presses; }
    // Appends the listener and every connection for a poll; gives the listener's index.
    size_t add_poll_fds(std::vector<pollfd> *fds) const;
    // After that poll, with the listener's entry: takes the process that connects.
    void accept_ready(const pollfd &listener);
    // The next message of a process (each is asked, without waiting); false when none
    // has one.
    bool take(HostMessage *message);
    // To the process of the message taken last, which waits for it.
    void acknowledge();
    // To every process; one that has not opened the keypad drops it. Keys pressed before
    // any process has connected go to the first that does.
    // Through the gate, when there is one, which passes it on with pass_key in its time.
    void send_key(uint16_t code);
    void pass_key(uint16_t code);
    // A recording of the session takes every key, to pass each on after the screen of the
    // one before.
    void set_key_gate(std::function<void(uint16_t)> gate) { key_gate_ = std::move(gate); }
    // Stepped runs: every process's clock may run to until_us, and so may that of a
    // process that connects later.
    void send_advance(uint64_t until_us);
    // Stepped runs: sets or clears a fault in every process, and in those that connect
    // later; text is the HardwareVersion's line.
    void send_fault(devsim::link::HostFault fault, bool on, const std::string &text = "");
    // The cut texts that the processes have measured so far (HostRun adds them).
    CutTexts &cut_texts() { return cut_texts_; }
    size_t connections() const { return connections_.size(); }
    // The notes of the processes cut off since the last call ("tavlo-sim: ..."), for the
    // run's output.
    std::vector<std::string> take_notes();
    // The connection of that number (a message's sender) is still open.
    bool connected(unsigned id) const;
    void close_all();

private:
    struct Connection {
        int fd;
        unsigned id;
        std::string process;            // "process 1234 (name)", for a note
        std::deque<std::string> queue;  // records it could not take yet
        size_t queue_limit;             // beyond which it is cut off
        bool cut_off = false;
    };
    void accept_connection();
    bool read_message(size_t index, HostMessage *message);
    void drop(size_t index);
    void send_record(Connection &connection, const void *record, size_t size);
    bool flush(Connection &connection);
    void flush_all();

    std::string folder_;
    std::string name_;
    int listener_ = -1;
    std::vector<Connection> connections_;
    unsigned connected_ = 0;  // connections made so far
    unsigned last_sender_ = 0;
    std::vector<std::string> notes_;
    static constexpr size_t kEarlyKeysKept = 64;
    std::vector<devsim::link::Key> early_keys_;
    bool stepped_ = false;
    uint64_t advance_us_ = 0;
    std::vector<ScriptedPress> presses_;
    std::function<void(uint16_t)> key_gate_;
    std::map<devsim::link::HostFault, std::string> faults_;  // the last record of each
    CutTexts cut_texts_;
};

}  // namespace tavlosim
