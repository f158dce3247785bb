// Who the web view answers. A web page of another site that a browser on this network
// shows must not reach the run: not by its own name made to resolve to this machine (DNS
// rebinding: its requests then name that site in Host), nor by a form or script that
// posts keys (its requests carry that site's Origin).
//
// - Bound to a loopback address, the view answers requests that name a loopback host or
//   a --web-host name, and takes keys without an Origin (curl through ssh -L) or from
//   its own page's.
// - Bound to any other address, it answers requests for the address that the
//   connection came to, with the port, or for a --web-host name (at any port: a proxy
//   or a forward may change it); it takes keys from its own page's Origin, or from a
//   request that gives the token printed at the start (header X-Tavlo-Token, or
//   ?token=), as curl does.
#pragma once

#include <string>
#include <vector>

namespace tavlosim {

struct WebRequest {
    bool has_host = false;
    std::string host;           // the Host header
    std::string local_address;  // where the connection came to: "192.0.2.1", "::1"
    bool has_origin = false;
    std::string origin;
    std::string token;  // X-Tavlo-Token, or else ?token=
};

class WebAccess {
public:
    // The listening address and port, and the names of --web-host. Makes the token.
    WebAccess(const std::string &address, int port, const std::vector<std::string> &names);

    bool loopback() const { return loopback_; }
    const std::string &token() const { return token_; }
    // Empty when the request may be answered; else why not, for a 403.
    std::string refusal(const WebRequest &request) const;
    std::string key_refusal(const WebRequest &request) const;

private:
    bool names_this_run(const WebRequest &request) const;

    bool loopback_;
    int port_;
    std::vector<std::string> names_;
    std::string token_;
};

// A Host header's name and port: "[::1]:80" is "::1" and 80; without a port, -1. False
// for a header that is no host.
bool split_host_header(const std::string &header, std::string *name, int *port);

}  // namespace tavlosim
