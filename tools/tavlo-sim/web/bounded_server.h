// An HTTP server (Debian's cpp-httplib) that a few hundred slow or silent clients cannot
// keep from answering the others, and whose connections cannot make it hold more than
// a few kilobytes for any request.
//
// httplib alone gives each accepted connection a thread of its pool for as long as the
// connection lasts, waits for each byte of a request a read time-out anew, and takes a
// header section or a chunked body of any size into memory. Here instead:
// - A connection waits in a room (web/request_room.h), on one thread for all, until its
//   request has come whole: request line, headers and a body of the length they give.
//   Only then does a thread of the pool take it, answer that one request, and give the
//   connection back to the room for its next one.
// - The request must come whole within set_read_timeout of the connection's opening (the
//   whole request, not each read); a kept-alive connection's next one must start within
//   set_keep_alive_timeout and be whole set_read_timeout after. A connection that is late
//   is closed, or answered 400 Bad Request when it sent part of a request.
// - At most `waiting` connections wait at once; a new one takes the place of the oldest,
//   which is closed. Those that a thread serves (a page's stream of events, say) are not
//   counted there: they are bounded by the pool and the handlers.
// - set_keep_alive_max_count requests at most on one connection; kRequestBytes for each.
// A body without a length (chunked) is read on the pool's thread within the same time,
// so a server built on this one should refuse those where it can (411).
// Each thread of the pool knows the connection it serves, so that a long answer can
// notice that its reader has gone.
#pragma once

#include <httplib.h>

#include <cstddef>

namespace tavlosim {

class RequestRoom;
struct WaitingConnection;

class BoundedServer : public httplib::Server {
public:
    // What one request may send, request line, headers and body together; more is
    // answered with 400 Bad Request (414 in the request line). A connection ends
    // after any answer of 400 or more.
    static constexpr size_t kRequestBytes = 16384;

    // threads: the pool that answers whole requests; waiting: the connections whose
    // request has not come whole that are kept at once.
    BoundedServer(size_t threads, size_t waiting);

    // True once the other end of the connection that this thread serves has closed it
    // (or sent more, which nothing that only listens does). Never blocks.
    static bool connection_gone();

private:
    class Connections;

    // On the listening thread: the accepted connection goes to the room.
    bool process_and_close_socket(socket_t sock) override;
    // On a thread of the pool.
    void answer(WaitingConnection connection, RequestRoom &room);

    Connections *connections_ = nullptr;  // while listening
};

}  // namespace tavlosim
