// Where the web view's connections wait, on one thread for all, until their request has
// come whole: a client that sends its request a byte at a time, or nothing at all, holds
// no thread of the server's pool, only a place here. The places are few; when they are
// all taken, a new connection takes the oldest one's, which is closed.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tavlosim {

using RoomClock = std::chrono::steady_clock;

// A connection and what it has sent that is not answered yet.
struct WaitingConnection {
    int sock = -1;
    std::string bytes;
    size_t answered = 0;       // requests answered on it so far
    RoomClock::time_point by;  // when its request must have come whole
};

// True once `bytes` begin with a whole request: its header section and, when it gives a
// Content-Length of at most `budget`, that many bytes of body; or once there are
// `budget` bytes, which is more than a request may have.
bool request_is_whole(std::string_view bytes, size_t budget);

class RequestRoom {
public:
    struct Limits {
        size_t places;  // connections that may wait at once
        size_t budget;  // bytes that a request may have
        // A new connection's request must come whole this long after it opened; a kept-alive
        // one's next request must start `next` after the last answer, and be whole `whole`
        // after its first byte.
        std::chrono::milliseconds whole, next;
    };
    // `ready` takes a connection whose request has come whole, or whose time is up with
    // part of one (so that it is refused rather than dropped); on the room's thread.
    RequestRoom(const Limits &limits, std::function<void(WaitingConnection)> ready);
    ~RequestRoom();  // stops
    RequestRoom(const RequestRoom &) = delete;
    RequestRoom &operator=(const RequestRoom &) = delete;

    // A new connection (answered == 0) or one whose answer has gone (bytes: what came
    // after its request). Once the room has stopped the connection is closed.
    void admit(WaitingConnection connection);
    // Closes every connection that waits; later ones are closed as they come.
    void stop();

private:
    void run();
    void take_admitted(std::vector<WaitingConnection> &waiting);
    void read_from(WaitingConnection &connection, bool *gone);

    const Limits limits_;
    const std::function<void(WaitingConnection)> ready_;
    int wake_ = -1;  // an eventfd: a connection came, or the room stops
    std::mutex mutex_;
    std::vector<WaitingConnection> admitted_;
    bool stopped_ = false;
    std::thread thread_;
};

}  // namespace tavlosim
