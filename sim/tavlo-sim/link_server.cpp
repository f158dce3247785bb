/*
 * Runs one connection to the host over a Unix socket that keeps record boundaries. The order is
 * listen, which makes a new folder with the socket in it, then accept, which waits for the host
 * and removes both, then greet, and after that receive, acknowledge and the other sends. A record
 * travels as one send, so receive can tell its kind from the first byte and its size. connection_
 * is -1 when there is no connection, and sends then do nothing.
 */
#include "sim/tavlo-sim/link_server.h"

#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavlosim {
namespace {

namespace link = devsim::link;

constexpr int kConnectTimeoutMs = 20000;  // a host under valgrind or qemu starts slowly

devsim::Glass glass_of(const link::Screen &screen) {
    devsim::Glass glass;
    for (int y = 0; y < devsim::kHeight; ++y)
        for (int x = 0; x < devsim::kWidth; ++x) {
            // Pixels are packed row by row, lowest bit first: x = 10 in row 0 is bit 2 of byte 1.
            const int bit = x + devsim::kWidth * y;
            glass.px[y][x] = (screen.pixels[bit / 8] >> (bit % 8)) & 1;
        }
    return glass;
}

}  // namespace

LinkServer::~LinkServer() {
    close_connection();
    remove_socket();
}

// Runs after a successful accept and again in the destructor; the reset members make the second
// call do nothing. The socket goes before its folder, since rmdir takes only an empty one.
void LinkServer::remove_socket() {
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
    if (!path_.empty()) unlink(path_.c_str());
    if (!folder_.empty()) rmdir(folder_.c_str());
    path_.clear();
    folder_.clear();
}

bool LinkServer::listen(std::string *error) {
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavlo-sim.XXXXXX";
    if (!mkdtemp(&pattern[0])) return *error = "cannot create a folder for the link", false;
    // Kept before the checks below, so the destructor removes the folder when the path proves too
    // long.
    folder_ = pattern;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string path = folder_ + "/link";
    if (path.size() >= sizeof address.sun_path) return *error = "TMPDIR is too long", false;
    strcpy(address.sun_path, path.c_str());
    listener_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (listener_ < 0 ||
        bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0)
        return *error = std::string("cannot open the link: ") + strerror(errno), false;
    path_ = path;
    return true;
}

bool LinkServer::accept(pid_t host, std::string *error) {
    // 20000 / 100 gives at most 200 rounds, each looking for a connection and then for an early
    // end of the host.
    for (int waited = 0; waited < kConnectTimeoutMs; waited += 100) {
        pollfd ready = {listener_, POLLIN, 0};
        if (poll(&ready, 1, 100) > 0) {
            connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection_ >= 0) {
                remove_socket();  // nothing is left behind, however tavlo-sim ends
                return true;
            }
        }
        // Only waitid takes WNOWAIT: the host stays to be reaped by end_host.
        siginfo_t ended = {};
        // With WNOHANG, waitid also gives 0 while the host still runs, and si_pid is then 0, so
        // the pid has to be compared.
        if (waitid(P_PID, static_cast<id_t>(host), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            ended.si_pid == host)
            return *error = "the host ended before it reached the simulator", false;
    }
    return *error = "the host did not connect (is the simulator preloaded?)", false;
}

// Without MSG_NOSIGNAL, a send to a closed connection would raise SIGPIPE, which by default ends
// the program.
void LinkServer::send_record(const void *record, size_t size) {
    // A host that has gone shows as the end of its messages; nothing to do here.
    if (connection_ >= 0) send(connection_, record, size, MSG_NOSIGNAL);
}

// The ready byte goes last, closing a list of presses whose length is not sent.
void LinkServer::greet(uint8_t flags, const std::vector<ScriptedPress> &presses) {
    link::Hello hello;
    hello.flags = flags;
    send_record(&hello, sizeof hello);
    for (const ScriptedPress &scripted : presses) {
        link::Press press;
        press.code = scripted.code;
        press.offset_us = scripted.offset_us;
        send_record(&press, sizeof press);
    }
    const uint8_t ready = link::kReady;
    send_record(&ready, 1);
}

// Fields that do not belong to the record's kind keep what they held, so look at message->kind
// first. The static buffer is shared by all calls, which rules out receiving on several threads at
// once.
bool LinkServer::receive(HostMessage *message) {
    static char buffer[link::kMaxMessage];
    ssize_t n;
    do {
        n = recv(connection_, buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    const size_t size = static_cast<size_t>(n);
    if (buffer[0] == link::kScreen && size == sizeof(link::Screen)) {
        link::Screen screen;
        memcpy(&screen, buffer, sizeof screen);
        message->kind = HostMessage::Screen;
        message->glass = glass_of(screen);
        message->at_us = screen.at_us;
    } else if (buffer[0] == link::kLights && size == sizeof(link::Lights)) {
        message->kind = HostMessage::Lights;
        memcpy(&message->lights, buffer, sizeof message->lights);
    } else if (buffer[0] == link::kCommand && size >= sizeof(link::Command)) {
        // The text follows the header without a terminator; its length is what remains of the
        // record, which may be 0.
        link::Command header;
        memcpy(&header, buffer, sizeof header);
        message->kind = HostMessage::Command;
        message->ran = header.ran;
        message->command.assign(buffer + sizeof header, size - sizeof header);
    } else if (buffer[0] == link::kIdle && size == sizeof(link::Idle)) {
        link::Idle idle;
        memcpy(&idle, buffer, sizeof idle);
        message->kind = HostMessage::Idle;
        message->at_us = idle.at_us;
        message->keypad_open_us = idle.keypad_open_us;
    } else {
        return receive(message);  // an unknown record: skipped
    }
    return true;
}

void LinkServer::send_key(uint16_t code) {
    link::Key key;
    key.code = code;
    send_record(&key, sizeof key);
}

void LinkServer::send_advance(uint64_t until_us) {
    link::Advance advance;
    advance.until_us = until_us;
    send_record(&advance, sizeof advance);
}

void LinkServer::acknowledge() {
    const uint8_t ack = link::kAck;
    send_record(&ack, 1);
}

void LinkServer::close_connection() {
    if (connection_ >= 0) close(connection_);
    connection_ = -1;
}

}  // namespace tavlosim
