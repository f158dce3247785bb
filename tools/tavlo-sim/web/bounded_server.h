// An HTTP server (Debian's cpp-httplib) whose connections cannot make it hold more than
// a few kilobytes for any request: httplib alone takes a header section of any size,
// and a chunked body of any size, into memory. Each connection runs on one thread of a
// fixed pool, which also knows the connection's socket, so that a long answer can
// notice that its reader has gone.
#pragma once

#include <httplib.h>

#include <cstddef>

namespace tavlosim {

class BoundedServer : public httplib::Server {
public:
    // What one request may send, request line, headers and body together; more is
    // answered with 400 Bad Request (414 in the request line). A connection ends
    // after any answer of 400 or more.
    static constexpr size_t kRequestBytes = 16384;

    explicit BoundedServer(size_t threads);

    // True once the other end of the connection that this thread serves has closed it
    // (or sent more, which nothing that only listens does). Never blocks.
    static bool connection_gone();

private:
    bool process_and_close_socket(socket_t sock) override;
    bool wait_for_request(socket_t sock) const;
};

}  // namespace tavlosim
