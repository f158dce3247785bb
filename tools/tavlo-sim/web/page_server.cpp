#include "tools/tavlo-sim/web/page_server.h"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tools/tavlo-sim/web/bounded_server.h"
#include "tools/tavlo-sim/keys/key_script.h"
#include "tools/tavlo-sim/web/access.h"
#include "tools/tavlo-sim/web/page_files.h"

namespace tavlosim {
namespace {

using httplib::Request;
using httplib::Response;
using Admission = httplib::Server::HandlerResponse;

// Besides one for each watcher: a thread only ever takes a whole request, and answers
// it at once.
constexpr size_t kRequestThreads = 4;
// Connections whose request has not come whole (web/bounded_server.h).
constexpr size_t kWaitingConnections = 128;
constexpr size_t kKeyBytes = 64;  // the body of a key press: its name
// How soon a watcher notices that its page has gone, when nothing changes.
constexpr auto kWatchSlice = std::chrono::milliseconds(200);
constexpr auto kEndGrace = std::chrono::seconds(1);

constexpr const char *kTokenHeader = "X-Tavlo-Token";

constexpr const char *kPagePolicy =
    "default-src 'self'; img-src 'self' blob: data:; frame-ancestors 'none'";

bool is_any_address(const std::string &host) { return host == "0.0.0.0" || host == "::"; }

WebRequest web_request(const Request &req) {
    WebRequest request;
    request.has_host = req.has_header("Host");
    request.host = req.get_header_value("Host");
    request.local_address = req.local_addr;
    request.has_origin = req.has_header("Origin");
    request.origin = req.get_header_value("Origin");
    request.token = req.has_header(kTokenHeader) ? req.get_header_value(kTokenHeader)
                                                 : req.get_param_value("token");
    return request;
}

Admission refuse(Response &res, int status, const std::string &why) {
    res.status = status;
    res.set_content(why, "text/plain; charset=utf-8");
    return Admission::Handled;
}

const WebAsset *asset_at(const std::string &path) {
    for (size_t i = 0; i < kWebAssetCount; ++i)
        if (path == kWebAssets[i].path) return &kWebAssets[i];
    return nullptr;
}

}  // namespace

class WebServer::Impl {
public:
    Impl() : server_(kWatchers + kRequestThreads, kWaitingConnections) {
        set_limits();
        route();
    }

    bool start(const ListenAddress &address, const std::vector<std::string> &host_names,
               std::string *error);
    std::vector<std::string> greeting() const;
    int port() const { return port_; }
    void stop();

    WebView view_;

private:
    void set_limits();
    void route();
    Admission admit(const Request &req, Response &res) const;
    void serve_events(Response &res);
    void take_key(const Request &req, Response &res);

    BoundedServer server_;
    std::thread thread_;
    ListenAddress address_;
    std::unique_ptr<WebAccess> access_;
    std::vector<std::string> host_names_;
    int port_ = -1;
    std::atomic<size_t> watchers_{0};
};

void WebServer::Impl::set_limits() {
    // httplib's own default takes SO_REUSEPORT, which lets a second run share the port
    // unnoticed.
    server_.set_socket_options([](socket_t sock) {
        const int on = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });
    server_.set_payload_max_length(kKeyBytes);
    server_.set_keep_alive_timeout(1);
    server_.set_read_timeout(2);  // for a whole request (web/bounded_server.h)
    server_.set_write_timeout(2);
    server_.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                                 {"Cache-Control", "no-store"},
                                 {"Referrer-Policy", "no-referrer"}});
}

void WebServer::Impl::route() {
    server_.set_pre_routing_handler(
        [this](const Request &req, Response &res) { return admit(req, res); });
    server_.Get("/events", [this](const Request &, Response &res) { serve_events(res); });
    server_.Post("/key", [this](const Request &req, Response &res) { take_key(req, res); });
    server_.Get("/[a-z]*(\\.[a-z]+)?", [](const Request &req, Response &res) {
        const WebAsset *asset = asset_at(req.path);
        if (!asset) {
            refuse(res, 404, "not found\n");
            return;
        }
        res.set_content(reinterpret_cast<const char *>(asset->data), asset->size, asset->type);
        res.set_header("Content-Security-Policy", kPagePolicy);
    });
}

// A page of another site, which a browser on this machine may be showing, can neither
// press keys nor read the run (web/access.h).
Admission WebServer::Impl::admit(const Request &req, Response &res) const {
    const WebRequest request = web_request(req);
    std::string why = access_->refusal(request);
    if (why.empty() && req.method == "POST") why = access_->key_refusal(request);
    if (!why.empty()) return refuse(res, 403, why);
    // A body without its length would be read on a thread of the pool, which a slow
    // client could hold that way (web/bounded_server.h).
    if (req.has_header("Transfer-Encoding"))
        return refuse(res, 411, "a key comes with its Content-Length\n");
    return Admission::Unhandled;
}

void WebServer::Impl::serve_events(Response &res) {
    if (watchers_.fetch_add(1) >= kWatchers) {
        --watchers_;
        refuse(res, 503, "too many pages watch this run already\n");
        return;
    }
    auto cursor = std::make_shared<WebCursor>();
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, cursor](size_t, httplib::DataSink &sink) {
            bool over = false;
            const std::string events = view_.events_since(cursor.get(), kWatchSlice, &over);
            if (!events.empty() && !sink.write(events.data(), events.size())) return false;
            if (over) sink.done();
            return over || !BoundedServer::connection_gone();
        },
        [this](bool) { --watchers_; });
}

void WebServer::Impl::take_key(const Request &req, Response &res) {
    const uint16_t code = code_of_key_word(req.body);
    if (code == 0) {
        refuse(res, 400, "no such key\n");
    } else if (!view_.press(code)) {
        res.set_header("Retry-After", "1");
        refuse(res, 429, "too many keys wait for the host, or the run is over\n");
    } else {
        res.status = 204;
    }
}

bool WebServer::Impl::start(const ListenAddress &address,
                            const std::vector<std::string> &host_names, std::string *error) {
    address_ = address;
    host_names_ = host_names;
    if (address.port == 0)
        port_ = server_.bind_to_any_port(address.host);
    else
        port_ = server_.bind_to_port(address.host, address.port) ? address.port : -1;
    if (port_ <= 0)
        return *error = "cannot listen on " + bracketed(address.host) + ":" +
                        std::to_string(address.port) +
                        " (the port is taken, or the address is not this machine's)",
               false;
    access_.reset(new WebAccess(address.host, port_, host_names));
    // Signals are for the main thread: the server's threads, which the listener starts,
    // inherit its mask.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // A stop before the listener runs would be lost, and the join would wait for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!server_.is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

std::vector<std::string> WebServer::Impl::greeting() const {
    const std::string port = std::to_string(port_);
    if (access_->loopback())
        return {"the web view is at http://" + bracketed(address_.host) + ":" + port + "/",
                "from another machine: ssh -L " + port + ":" + bracketed(address_.host) + ":" +
                    port + " THIS-MACHINE, then open http://localhost:" + port + "/"};
    const std::string where =
        is_any_address(address_.host) ? "AN-ADDRESS-OF-THIS-MACHINE" : bracketed(address_.host);
    std::string names;
    for (const std::string &name : host_names_) names += (names.empty() ? "" : ", ") + name;
    return {"the web view is at http://" + where + ":" + port + "/",
            "it listens on " + bracketed(address_.host) +
                ": whoever reaches that address can watch this run and press its keys",
            "it answers requests for " + where + ":" + port +
                (names.empty() ? " only (a name of this machine needs --web-host NAME)"
                               : " and for " + names),
            "keys from elsewhere than its page need the token " + access_->token() +
                ": curl -H 'X-Tavlo-Token: " + access_->token() + "' --data ok http://" + where +
                ":" + port + "/key"};
}

void WebServer::Impl::stop() {
    if (!thread_.joinable()) return;
    const auto deadline = std::chrono::steady_clock::now() + kEndGrace;
    while (view_.finished() && watchers_ > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server_.stop();
    thread_.join();
}

WebServer::WebServer() : impl_(new Impl) {}
WebServer::~WebServer() { stop(); }
WebView &WebServer::view() { return impl_->view_; }
bool WebServer::start(const ListenAddress &address, std::string *error,
                      const std::vector<std::string> &host_names) {
    return impl_->start(address, host_names, error);
}
std::vector<std::string> WebServer::greeting() const { return impl_->greeting(); }
int WebServer::port() const { return impl_->port(); }
void WebServer::stop() { impl_->stop(); }

}  // namespace tavlosim
