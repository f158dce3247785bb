#include "tools/tavlo-sim/web/access.h"

#include <arpa/inet.h>
#include <strings.h>
#include <sys/random.h>

#include <cstdio>
#include <cstring>

#include "tools/tavlo-sim/web/listen_address.h"

namespace tavlosim {
namespace {

constexpr size_t kTokenBytes = 16;
constexpr int kHttpPort = 80;

std::string new_token() {
    unsigned char bytes[kTokenBytes] = {};
    for (size_t got = 0; got < sizeof bytes;) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) got += static_cast<size_t>(n);
    }
    std::string token;
    for (unsigned char byte : bytes) {
        char hex[3];
        snprintf(hex, sizeof hex, "%02x", byte);
        token += hex;
    }
    return token;
}

// Whatever the token's length, the time taken tells nothing of how much of it matched.
bool same_token(const std::string &given, const std::string &token) {
    unsigned char differs = given.size() != token.size();
    for (size_t i = 0; i < token.size(); ++i)
        differs |= static_cast<unsigned char>(i < given.size() ? given[i] ^ token[i] : 1);
    return differs == 0;
}

// An address as 16 bytes, an IPv4 one mapped into IPv6 as a dual-stack socket shows it.
bool address_bytes(std::string text, in6_addr *address) {
    text = text.substr(0, text.find('%'));  // a link-local address's interface
    in_addr v4;
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        *address = {};
        address->s6_addr[10] = address->s6_addr[11] = 0xff;
        memcpy(&address->s6_addr[12], &v4, sizeof v4);
        return true;
    }
    return inet_pton(AF_INET6, text.c_str(), address) == 1;
}

bool same_address(const std::string &a, const std::string &b) {
    in6_addr first, second;
    return address_bytes(a, &first) && address_bytes(b, &second) &&
           memcmp(&first, &second, sizeof first) == 0;
}

}  // namespace

bool split_host_header(const std::string &header, std::string *name, int *port) {
    size_t colon;
    if (!header.empty() && header[0] == '[') {
        const size_t end = header.find(']');
        if (end == std::string::npos) return false;
        *name = header.substr(1, end - 1);
        colon = end + 1;
        if (colon < header.size() && header[colon] != ':') return false;
    } else {
        colon = header.find(':');
        *name = header.substr(0, colon);
    }
    *port = -1;
    if (colon >= header.size()) return !name->empty();
    const std::string digits = header.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *port = std::stoi(digits);
    return !name->empty() && *port <= 65535;
}

WebAccess::WebAccess(const std::string &address, int port, const std::vector<std::string> &names)
    : loopback_(is_loopback(address)), port_(port), names_(names), token_(new_token()) {}

bool WebAccess::names_this_run(const WebRequest &request) const {
    std::string name;
    int port;
    if (!split_host_header(request.host, &name, &port)) return false;
    for (const std::string &allowed : names_)
        if (strcasecmp(allowed.c_str(), name.c_str()) == 0) return true;
    if (loopback_) return is_loopback(name);
    return same_address(name, request.local_address) && (port < 0 ? kHttpPort : port) == port_;
}

std::string WebAccess::refusal(const WebRequest &request) const {
    if (loopback_ && (!request.has_host || names_this_run(request))) return "";
    if (!loopback_ && request.has_host && names_this_run(request)) return "";
    if (loopback_) return "this run is served under a loopback name only\n";
    return "this run answers requests for the address it listens on, with its port, or a name "
           "given with --web-host only\n";
}

std::string WebAccess::key_refusal(const WebRequest &request) const {
    if (!request.token.empty() && same_token(request.token, token_)) return "";
    if (request.has_origin) {
        if (request.origin == "http://" + request.host) return "";
        return "keys are pressed from the page of this run only\n";
    }
    if (loopback_) return "";
    return "keys are pressed from the page of this run, or with its token (the header "
           "X-Tavlo-Token or ?token=)\n";
}

}  // namespace tavlosim
