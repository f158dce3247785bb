/*
 * Splits and checks the listening address as text, without looking up any name, and tells loopback
 * addresses from others.
 */
#include "tools/tavlo-sim/web/listen_address.h"

#include <arpa/inet.h>

namespace tavlosim {

bool parse_listen_address(const std::string &text, ListenAddress *address, std::string *error) {
    // The last colon parts the port: "[::1]:8080" gives "[::1]" and "8080", while a bare "8080"
    // has no colon and leaves the caller's host as it was.
    const size_t colon = text.rfind(':');
    std::string host = colon == std::string::npos ? "" : text.substr(0, colon);
    const std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    else if (host.find_first_of("[]:") != std::string::npos)
        return *error = "--web: an IPv6 address goes in brackets, as in [::1]:8080", false;
    if (colon != std::string::npos && host.empty())
        return *error = "--web: no address before the port's colon", false;
    // Five digits at most keep std::stoi from overflowing: "99999" converts and then fails the
    // range.
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) > 65535)
        return *error = "--web takes [ADDRESS:]PORT, with a port from 0 to 65535", false;
    if (!host.empty()) address->host = host;
    address->port = std::stoi(port);
    return true;
}

bool is_loopback(const std::string &host) {
    in_addr v4;
    in6_addr v6;
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return ntohl(v4.s_addr) >> 24 == 127;
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return host == "localhost";
}

std::string bracketed(const std::string &host) {
    return host.find(':') == std::string::npos ? host : "[" + host + "]";
}

}  // namespace tavlosim
