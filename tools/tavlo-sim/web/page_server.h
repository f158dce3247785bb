// The web view's server: one page (the glass, the lights, a keypad, the log), its live
// updates as server-sent events, and the keys it presses, taken by POST. Requests can
// only read what the page shows and press the simulated keys; every other request gets
// a 4xx answer. It serves from a fixed pool of threads, so a page that goes away, or a
// client that misbehaves, costs one thread for a bounded time at most.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/tavlo-sim/web/listen_address.h"
#include "tools/tavlo-sim/web/page_state.h"

namespace tavlosim {

class WebServer {
public:
    static constexpr size_t kWatchers = 8;  // pages that may watch at once

    WebServer();
    ~WebServer();  // stops
    WebServer(const WebServer &) = delete;
    WebServer &operator=(const WebServer &) = delete;

    WebView &view();
    // Listens and serves from threads of its own, which take no signals; false with an
    // error text when it cannot listen there. host_names: those of --web-host, which
    // requests may name besides the address (web/access.h).
    bool start(const ListenAddress &address, std::string *error,
               const std::vector<std::string> &host_names = {});
    // Where to point the browser, and how to reach it from another machine.
    std::vector<std::string> greeting() const;
    int port() const;
    // Gives the pages a moment to take the end of the run (WebView::finish), then
    // stops serving.
    void stop();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavlosim
