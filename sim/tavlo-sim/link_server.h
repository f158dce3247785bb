// The front end's end of the link to the host (sim/link.h): a socket in a private
// temporary folder, so that runs in parallel never meet.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/devsim.h"
#include "sim/link.h"
#include "sim/tavlo-sim/key_script.h"

namespace tavlosim {

struct HostMessage {
    enum Kind { Screen, Lights, Command, Idle } kind;
    devsim::Glass glass;  // Screen
    uint64_t at_us = 0;   // Screen, Idle: the virtual clock
    uint64_t keypad_open_us = devsim::link::kKeypadClosed;  // Idle
    devsim::link::Lights lights;  // Lights
    bool ran = false;     // Command
    std::string command;  // Command
};

class LinkServer {
public:
    LinkServer() = default;
    LinkServer(const LinkServer &) = delete;
    LinkServer &operator=(const LinkServer &) = delete;
    ~LinkServer();

    bool listen(std::string *error);
    const std::string &path() const { return path_; }
    // Waits for the host to connect; false when it ends first or takes too long.
    bool accept(pid_t host, std::string *error);
    void greet(uint8_t flags, const std::vector<ScriptedPress> &presses);
    int fd() const { return connection_; }
    // The next message; false when the host has gone.
    bool receive(HostMessage *message);
    void send_key(uint16_t code);
    void send_advance(uint64_t until_us);  // stepped runs
    void acknowledge();
    void close_connection();

private:
    void send_record(const void *record, size_t size);
    void remove_socket();

    std::string folder_;
    std::string path_;
    int listener_ = -1;
    int connection_ = -1;
};

}  // namespace tavlosim
