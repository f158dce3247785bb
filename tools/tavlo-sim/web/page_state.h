// What the web page shows of a run, held between the run's loop, which feeds it, and
// the web server's threads, one for each page that watches. Each page is sent what
// changed since it last looked: the newest screen, lights and state, and the log lines
// still kept, so a slow page costs a bounded amount and skips screens rather than
// queueing them. The keys that the pages press go the other way, in the order they
// came, for the run's loop to hand to the host.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "sim/devices/devsim.h"
#include "sim/preload/link.h"

namespace tavlosim {

// How far one page has been sent the view.
struct WebCursor {
    bool started = false;  // the panel and everything there was went out
    unsigned screen = 0;
    uint64_t lights = 0;
    uint64_t log = 0;
    uint64_t state = 0;
};

class WebView {
public:
    static constexpr size_t kLogKept = 200;
    static constexpr size_t kLineKept = 1000;  // bytes of one log line; the rest is cut
    static constexpr size_t kKeysWaiting = 64;

    WebView();
    ~WebView();
    WebView(const WebView &) = delete;
    WebView &operator=(const WebView &) = delete;

    // ---- the run's side ----
    // The number of a new screen, counted from 1; 0 when the glass is the one shown.
    unsigned show_glass(const devsim::Glass &glass);
    void show_lights(const devsim::link::Lights &lights);
    void add_log(const std::string &line);
    // "running", then how the host ended. After finish, the pages are sent what they
    // have not seen and the end of the run.
    void set_state(const std::string &state);
    void finish(const std::string &state);
    bool finished() const;
    // Readable while pressed keys wait for take_keys.
    int key_fd() const { return key_signal_; }
    std::vector<uint16_t> take_keys();

    // ---- the server's side ----
    // False when kKeysWaiting keys wait already, or the run is over.
    bool press(uint16_t code);
    // What changed since `seen`, as server-sent events, after waiting for a change for
    // up to `limit`; empty when nothing did. `over` is set once the page has been sent
    // the end of the run.
    std::string events_since(WebCursor *seen, std::chrono::milliseconds limit, bool *over);

private:
    bool changed_since(const WebCursor &seen) const;
    std::string compose(WebCursor *seen) const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    devsim::Glass glass_;
    unsigned screen_ = 0;
    devsim::link::Lights lights_;
    uint64_t lights_version_ = 1;
    std::deque<std::string> log_;  // the newest last; its last line is number log_count_
    uint64_t log_count_ = 0;
    std::string state_ = "running";
    uint64_t state_version_ = 1;
    bool finished_ = false;
    std::deque<uint16_t> keys_;
    int key_signal_ = -1;  // an eventfd
};

}  // namespace tavlosim
