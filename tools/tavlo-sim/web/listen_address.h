// Where the web view listens: the "[ADDRESS:]PORT" of --web.
#pragma once

#include <string>

namespace tavlosim {

struct ListenAddress {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: any free port
};

// "[ADDRESS:]PORT", with an IPv6 address in brackets ("[::1]:8080"); false with an
// error text for anything else.
bool parse_listen_address(const std::string &text, ListenAddress *address, std::string *error);

// "localhost", or an address of 127.0.0.0/8 or ::1.
bool is_loopback(const std::string &host);
// An address as URLs and ssh take it: IPv6 in brackets.
std::string bracketed(const std::string &host);

}  // namespace tavlosim
