// The lines that the front end adds to a run's log for the host's messages.
#pragma once

#include <string>

#include "tools/tavlo-sim/link/link_server.h"

namespace tavlosim {

// "ran: reboot", "not run: reboot"; the command made visible (visible_text.h).
std::string command_note(const CommandMessage &message);
// "LED 00000000  ext LED 00000000  backlight 00000000"
std::string lights_note(const devsim::link::Lights &lights);

}  // namespace tavlosim
