#include "tools/tavlo-sim/web/request_room.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace tavlosim {
namespace {

constexpr std::string_view kLengthName = "content-length:";

bool starts_with_name(std::string_view line, std::string_view name) {
    if (line.size() < name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
    return true;
}

// The Content-Length of a header section, SIZE_MAX past `budget`, 0 when there is none
// or it is not a number (httplib refuses those without reading a body).
size_t content_length(std::string_view headers, size_t budget) {
    for (size_t at = headers.find("\r\n"); at != std::string_view::npos;
         at = headers.find("\r\n", at + 2)) {
        std::string_view line = headers.substr(at + 2);
        line = line.substr(0, line.find("\r\n"));
        if (!starts_with_name(line, kLengthName)) continue;
        line.remove_prefix(kLengthName.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        size_t length = 0;
        for (char c : line) {
            if (c < '0' || c > '9') return c == ' ' || c == '\t' ? length : 0;
            length = length * 10 + static_cast<size_t>(c - '0');
            if (length > budget) return SIZE_MAX;
        }
        return length;
    }
    return 0;
}

void close_connection(const WaitingConnection &connection) {
    shutdown(connection.sock, SHUT_RDWR);
    close(connection.sock);
}

int milliseconds_until(RoomClock::time_point when, RoomClock::time_point now) {
    if (when <= now) return 0;
    // Rounded up, so that the wake-up is not a moment early.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(when - now).count());
}

}  // namespace

bool request_is_whole(std::string_view bytes, size_t budget) {
    if (bytes.size() >= budget) return true;
    const size_t end = bytes.find("\r\n\r\n");
    if (end == std::string_view::npos) return false;
    const size_t body = end + 4;
    const size_t length = content_length(bytes.substr(0, body), budget);
    return length == SIZE_MAX || bytes.size() - body >= length;
}

RequestRoom::RequestRoom(const Limits &limits, std::function<void(WaitingConnection)> ready)
    : limits_(limits), ready_(std::move(ready)), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    thread_ = std::thread([this] { run(); });
}

RequestRoom::~RequestRoom() {
    stop();
    close(wake_);
}

void RequestRoom::admit(WaitingConnection connection) {
    const auto now = RoomClock::now();
    if (connection.answered == 0 || !connection.bytes.empty())
        connection.by = now + limits_.whole;
    else
        connection.by = now + limits_.next;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stopped_) {
            admitted_.push_back(std::move(connection));
            connection.sock = -1;
        }
    }
    if (connection.sock >= 0) close_connection(connection);
    const uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
}

void RequestRoom::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    const uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
}

// Newcomers take the places of the oldest when there are not enough; a pipelined
// request that came with its predecessor's connection may be whole already.
void RequestRoom::take_admitted(std::vector<WaitingConnection> &waiting) {
    std::vector<WaitingConnection> admitted;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        admitted.swap(admitted_);
    }
    for (WaitingConnection &connection : admitted) {
        if (request_is_whole(connection.bytes, limits_.budget)) {
            ready_(std::move(connection));
            continue;
        }
        if (waiting.size() == limits_.places) {
            close_connection(waiting.front());
            waiting.erase(waiting.begin());
        }
        waiting.push_back(std::move(connection));
    }
}

void RequestRoom::read_from(WaitingConnection &connection, bool *gone) {
    const bool first = connection.bytes.empty();
    const size_t had = connection.bytes.size();
    connection.bytes.resize(limits_.budget);
    ssize_t n;
    do {
        n = recv(connection.sock, &connection.bytes[had], limits_.budget - had, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    connection.bytes.resize(had + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    *gone = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    if (first && n > 0 && connection.answered > 0) connection.by = RoomClock::now() + limits_.whole;
}

void RequestRoom::run() {
    std::vector<WaitingConnection> waiting;
    std::vector<pollfd> ready;
    for (;;) {
        auto now = RoomClock::now();
        int timeout = -1;
        ready.assign(1, {wake_, POLLIN, 0});
        for (const WaitingConnection &connection : waiting) {
            ready.push_back({connection.sock, POLLIN, 0});
            const int left = milliseconds_until(connection.by, now);
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
        if (poll(ready.data(), ready.size(), timeout) < 0 && errno != EINTR) break;
        uint64_t count;
        if (ready[0].revents) (void)!read(wake_, &count, sizeof count);
        now = RoomClock::now();
        std::vector<WaitingConnection> still;
        for (size_t i = 0; i < waiting.size(); ++i) {
            WaitingConnection &connection = waiting[i];
            bool gone = false;
            if (ready[i + 1].revents) read_from(connection, &gone);
            const bool late = now >= connection.by;
            if (!gone && (request_is_whole(connection.bytes, limits_.budget) ||
                          (late && !connection.bytes.empty())))
                ready_(std::move(connection));
            else if (gone || late)
                close_connection(connection);
            else
                still.push_back(std::move(connection));
        }
        waiting.swap(still);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopped_) break;
        }
        take_admitted(waiting);
    }
    for (const WaitingConnection &connection : waiting) close_connection(connection);
    // Also when poll failed: what comes later is closed as it comes.
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    for (const WaitingConnection &connection : admitted_) close_connection(connection);
    admitted_.clear();
}

}  // namespace tavlosim
