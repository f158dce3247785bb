// The server-sent events of the web page, one function a kind. Every event is whole
// text ("event: NAME\ndata: JSON\n\n"), whatever bytes the host wrote into its log.
#pragma once

#include <string>

#include "sim/devices/devsim.h"
#include "sim/preload/link.h"

namespace tavlosim {

// The panel's size, colours and margin (in glass pixels), first on every stream.
std::string panel_event();
// The glass as 1056 bytes in hexadecimal, pixel (x, y) at bit x + 132 y, least
// significant bit first, with its number: the page shows it as data-screen.
std::string screen_event(unsigned number, const devsim::Glass &glass);
std::string lights_event(const devsim::link::Lights &lights);
std::string log_event(const std::string &line);
std::string state_event(const std::string &state);
// The run is over: the page stops listening.
std::string end_event();

// A JSON string of any bytes: quotes, backslashes and control characters escaped.
std::string json_string(const std::string &text);

}  // namespace tavlosim
