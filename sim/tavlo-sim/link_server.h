// The front end's end of the link to the processes of a run (sim/link.h): a listening
// socket in the abstract namespace with a name of its own, so that runs in parallel never
// meet, and one connection for each process that has connected.
#pragma once

#include <poll.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/devsim.h"
#include "sim/link.h"
#include "sim/tavlo-sim/key_script.h"

namespace tavlosim {

struct HostMessage {
    enum Kind { Device, Screen, Lights, Command, Limit } kind;
    devsim::Glass glass;  // Screen
    uint64_t at_us = 0;   // Screen, Limit: the virtual clock
    devsim::link::Lights lights;  // Lights
    bool ran = false;     // Command
    std::string command;  // Command
    bool keypad_opened = false;  // Limit
    uint32_t keys_left = 0;      // Limit
};

class LinkServer {
public:
    LinkServer() = default;
    LinkServer(const LinkServer &) = delete;
    LinkServer &operator=(const LinkServer &) = delete;
    ~LinkServer();

    bool listen(std::string *error);
    // The abstract name, for the environment of the host.
    const std::string &name() const { return name_; }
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
    // To every process; one that has not opened the keypad drops it.
    void send_key(uint16_t code);
    size_t connections() const { return connections_.size(); }
    void close_all();

private:
    void accept_connection();
    bool read_message(size_t index, HostMessage *message);
    void drop(size_t index);

    std::string name_;
    int listener_ = -1;
    std::vector<int> connections_;
    int last_sender_ = -1;
    std::vector<ScriptedPress> presses_;
};

}  // namespace tavlosim
