#include "tools/tavlo-sim/link/message_notes.h"

namespace tavlosim {

std::string command_note(const HostMessage &message) {
    return std::string(message.ran ? "ran: " : "not run: ") + message.command;
}

}  // namespace tavlosim
