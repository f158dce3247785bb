#include "tools/tavlo-sim/web/bounded_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/tavlo-sim/web/request_room.h"

namespace tavlosim {
namespace {

thread_local int t_connection = -1;
thread_local bool t_refused = false;

int milliseconds(time_t seconds, time_t microseconds) {
    return static_cast<int>(seconds * 1000 + microseconds / 1000);
}

bool ready(int sock, short events, int timeout_ms) {
    pollfd fd = {sock, events, 0};
    int n;
    do {
        n = poll(&fd, 1, timeout_ms);
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

void address_of(int sock, bool peer, std::string &ip, int &port) {
    sockaddr_storage address = {};
    socklen_t length = sizeof address;
    auto *raw = reinterpret_cast<sockaddr *>(&address);
    if ((peer ? getpeername(sock, raw, &length) : getsockname(sock, raw, &length)) != 0) return;
    char host[NI_MAXHOST], service[NI_MAXSERV];
    if (getnameinfo(raw, length, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return;
    ip = host;
    port = atoi(service);
}

// httplib's reader takes the request a byte at a time, so this buffers like its own
// socket stream does, starting with what the room has read; unlike it, it gives each
// request a budget of bytes and a time by which they must have come.
class BoundedStream : public httplib::Stream {
public:
    BoundedStream(WaitingConnection &connection, int write_timeout_ms)
        : sock_(connection.sock),
          by_(connection.by),
          buffer_(std::move(connection.bytes)),
          write_timeout_ms_(write_timeout_ms) {}

    // What came after the request.
    std::string rest() const { return buffer_.substr(taken_); }
    bool has_buffered() const { return taken_ < buffer_.size(); }

    bool is_readable() const override {
        if (has_buffered()) return true;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(by_ - RoomClock::now());
        return left.count() > 0 && ready(sock_, POLLIN, static_cast<int>(left.count()));
    }
    bool is_writable() const override { return ready(sock_, POLLOUT, write_timeout_ms_); }

    // Past the budget the request seems to end there, so that httplib answers it (414,
    // or 400 for a header section or body cut short) rather than dropping it unanswered.
    ssize_t read(char *ptr, size_t size) override {
        if (budget_ == 0) return 0;
        if (!has_buffered()) {
            if (!is_readable()) return -1;
            char more[4096];
            ssize_t n;
            do {
                n = recv(sock_, more, sizeof more, 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) return n;
            buffer_.assign(more, static_cast<size_t>(n));
            taken_ = 0;
        }
        const size_t count = std::min({size, buffer_.size() - taken_, budget_});
        memcpy(ptr, buffer_.data() + taken_, count);
        taken_ += count;
        budget_ -= count;
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char *ptr, size_t size) override {
        if (!is_writable()) return -1;
        ssize_t n;
        do {
            n = send(sock_, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override {
        address_of(sock_, true, ip, port);
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override {
        address_of(sock_, false, ip, port);
    }
    socket_t socket() const override { return sock_; }

private:
    int sock_;
    RoomClock::time_point by_;
    std::string buffer_;
    size_t taken_ = 0;
    size_t budget_ = BoundedServer::kRequestBytes;
    int write_timeout_ms_;
};

void close_connection(int sock) {
    shutdown(sock, SHUT_RDWR);
    close(sock);
}

}  // namespace

// httplib's listening thread hands each accepted connection to enqueue, and creates
// this where it listens, so that the room's and the pool's threads inherit its mask of
// signals.
class BoundedServer::Connections : public httplib::TaskQueue {
public:
    Connections(BoundedServer &server, size_t threads, const RequestRoom::Limits &limits)
        : pool_(threads), room_(limits, [this, &server](WaitingConnection connection) {
              pool_.enqueue([this, &server, connection]() mutable {
                  server.answer(std::move(connection), room_);
              });
          }) {}

    void enqueue(std::function<void()> admit) override { admit(); }
    // The room first: what the pool then gives back to it is closed.
    void shutdown() override {
        room_.stop();
        pool_.shutdown();
    }
    RequestRoom &room() { return room_; }

private:
    httplib::ThreadPool pool_;
    RequestRoom room_;
};

BoundedServer::BoundedServer(size_t threads, size_t waiting) {
    new_task_queue = [this, threads, waiting] {
        const RequestRoom::Limits limits = {
            waiting, kRequestBytes,
            std::chrono::milliseconds(milliseconds(read_timeout_sec_, read_timeout_usec_)),
            std::chrono::milliseconds(keep_alive_timeout_sec_ * 1000)};
        connections_ = new Connections(*this, threads, limits);
        return connections_;
    };
    // After a refused request the connection ends: what follows a malformed one need
    // not be the start of another.
    set_error_handler(HandlerWithResponse([](const httplib::Request &, httplib::Response &res) {
        t_refused = true;
        res.set_header("Connection", "close");
        return HandlerResponse::Unhandled;
    }));
}

bool BoundedServer::connection_gone() {
    return t_connection < 0 || ready(t_connection, POLLIN | POLLRDHUP, 0);
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
    // A screen is a small write right after another: no waiting for the last one's ack.
    const int on = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    WaitingConnection connection;
    connection.sock = sock;
    connections_->room().admit(std::move(connection));
    return true;
}

void BoundedServer::answer(WaitingConnection connection, RequestRoom &room) {
    BoundedStream stream(connection, milliseconds(write_timeout_sec_, write_timeout_usec_));
    t_connection = connection.sock;
    t_refused = false;
    bool closed = false;
    const bool last = connection.answered + 1 >= keep_alive_max_count_;
    const bool ok = process_request(stream, last, closed, nullptr);
    t_connection = -1;
    if (!ok || closed || t_refused || svr_sock_ == INVALID_SOCKET) {
        close_connection(connection.sock);
        return;
    }
    connection.bytes = stream.rest();
    ++connection.answered;
    room.admit(std::move(connection));
}

}  // namespace tavlosim
