#include "tools/tavlo-sim/link/message_notes.h"

#include <stdio.h>

#include "tools/tavlo-sim/link/visible_text.h"

namespace tavlosim {

std::string command_note(const CommandMessage &message) {
    return std::string(message.ran ? "ran: " : "not run: ") + visible_text(message.command);
}

std::string lights_note(const devsim::link::Lights &lights) {
    char text[80];
    snprintf(text, sizeof text, "LED %08X  ext LED %08X  backlight %08X",
             static_cast<unsigned>(lights.led), static_cast<unsigned>(lights.ext_led),
             static_cast<unsigned>(lights.backlight));
    return text;
}

}  // namespace tavlosim
