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
#include <cstdlib>
#include <cstring>

namespace tavlosim {
namespace {

thread_local int t_connection = -1;
thread_local bool t_refused = false;

constexpr int kStopCheckMs = 100;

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
// socket stream does; unlike it, it gives each request a budget of bytes.
class BoundedStream : public httplib::Stream {
public:
    BoundedStream(int sock, int read_timeout_ms, int write_timeout_ms)
        : sock_(sock), read_timeout_ms_(read_timeout_ms), write_timeout_ms_(write_timeout_ms) {}

    void start_request() { budget_ = BoundedServer::kRequestBytes; }
    bool has_buffered() const { return taken_ < filled_; }

    bool is_readable() const override {
        return has_buffered() || ready(sock_, POLLIN, read_timeout_ms_);
    }
    bool is_writable() const override { return ready(sock_, POLLOUT, write_timeout_ms_); }

    // Past the budget the request seems to end there, so that httplib answers it (414,
    // or 400 for a header section or body cut short) rather than dropping it unanswered.
    ssize_t read(char *ptr, size_t size) override {
        if (budget_ == 0) return 0;
        if (!has_buffered()) {
            if (!is_readable()) return -1;
            ssize_t n;
            do {
                n = recv(sock_, buffer_, sizeof buffer_, 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) return n;
            taken_ = 0;
            filled_ = static_cast<size_t>(n);
        }
        const size_t count = std::min({size, filled_ - taken_, budget_});
        memcpy(ptr, buffer_ + taken_, count);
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
    int read_timeout_ms_, write_timeout_ms_;
    size_t budget_ = 0;
    char buffer_[4096];
    size_t taken_ = 0, filled_ = 0;
};

}  // namespace

BoundedServer::BoundedServer(size_t threads) {
    new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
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

// The next request of a kept-alive connection, or false when there is none in time or
// the server stops.
bool BoundedServer::wait_for_request(socket_t sock) const {
    for (int waited = 0; waited < keep_alive_timeout_sec_ * 1000; waited += kStopCheckMs) {
        if (svr_sock_ == INVALID_SOCKET) return false;
        if (ready(sock, POLLIN, kStopCheckMs)) return true;
    }
    return false;
}

bool BoundedServer::process_and_close_socket(socket_t sock) {
    // A screen is a small write right after another: no waiting for the last one's ack.
    const int on = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    BoundedStream stream(sock, milliseconds(read_timeout_sec_, read_timeout_usec_),
                         milliseconds(write_timeout_sec_, write_timeout_usec_));
    t_connection = sock;
    bool ok = false;
    for (size_t left = keep_alive_max_count_; left > 0; --left) {
        if (!stream.has_buffered() && !wait_for_request(sock)) break;
        stream.start_request();
        t_refused = false;
        bool closed = false;
        ok = process_request(stream, left == 1, closed, nullptr);
        if (!ok || closed || t_refused) break;
    }
    t_connection = -1;
    shutdown(sock, SHUT_RDWR);
    close(sock);
    return ok;
}

}  // namespace tavlosim
