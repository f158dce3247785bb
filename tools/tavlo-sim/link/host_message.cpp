#include "tools/tavlo-sim/link/host_message.h"

#include <cstring>

namespace tavlosim {
namespace {

namespace link = devsim::link;

// A record of the link, copied out of the bytes that came: they need not be aligned.
template <typename Record>
Record copied(const char *bytes) {
    Record record;
    memcpy(&record, bytes, sizeof record);
    return record;
}

HostMessage device(const char *, size_t) { return DeviceMessage{}; }

HostMessage screen(const char *bytes, size_t) {
    const link::Screen record = copied<link::Screen>(bytes);
    ScreenMessage message;
    message.glass = link::glass_of(record);
    message.at_us = record.at_us;
    return message;
}

HostMessage lights(const char *bytes, size_t) {
    LightsMessage message;
    message.lights = copied<link::Lights>(bytes);
    return message;
}

// A header, and the command's text after it.
HostMessage command(const char *bytes, size_t size) {
    CommandMessage message;
    message.ran = copied<link::Command>(bytes).ran;
    message.command.assign(bytes + sizeof(link::Command), size - sizeof(link::Command));
    return message;
}

HostMessage limit(const char *bytes, size_t) {
    const link::Limit record = copied<link::Limit>(bytes);
    LimitMessage message;
    message.at_us = record.at_us;
    message.keypad_opened = record.keypad_opened;
    message.keys_left = record.keys_left;
    return message;
}

HostMessage idle(const char *bytes, size_t) {
    const link::Idle record = copied<link::Idle>(bytes);
    IdleMessage message;
    message.at_us = record.at_us;
    message.keypad_open_us = record.keypad_open_us;
    return message;
}

HostMessage end(const char *bytes, size_t) {
    EndMessage message;
    message.at_us = copied<link::End>(bytes).at_us;
    return message;
}

HostMessage cut_text(const char *bytes, size_t) {
    CutTextMessage message;
    message.cut = copied<link::CutText>(bytes);
    // The texts end within their fields, whatever the process sent.
    message.cut.screen[sizeof message.cut.screen - 1] = '\0';
    message.cut.text[sizeof message.cut.text - 1] = '\0';
    return message;
}

HostMessage screen_event(const char *bytes, size_t) {
    const link::ScreenEvent record = copied<link::ScreenEvent>(bytes);
    ScreenEventMessage message;
    message.event = record.kind;
    message.name.assign(record.name, strnlen(record.name, sizeof record.name));
    message.caption.assign(record.caption, strnlen(record.caption, sizeof record.caption));
    return message;
}

struct RecordKind {
    uint8_t type;
    size_t size;
    bool text_after;  // the record may be longer: a text follows it
    HostMessage (*decode)(const char *record, size_t size);
};

const RecordKind kRecordKinds[] = {
    {link::kDevice, sizeof(link::Device), false, device},
    {link::kScreen, sizeof(link::Screen), false, screen},
    {link::kLights, sizeof(link::Lights), false, lights},
    {link::kCommand, sizeof(link::Command), true, command},
    {link::kLimit, sizeof(link::Limit), false, limit},
    {link::kIdle, sizeof(link::Idle), false, idle},
    {link::kEnd, sizeof(link::End), false, end},
    {link::kCutText, sizeof(link::CutText), false, cut_text},
    {link::kScreenEvent, sizeof(link::ScreenEvent), false, screen_event},
};

}  // namespace

bool decode_record(const char *record, size_t size, unsigned sender, HostMessage *message) {
    if (size == 0) return false;
    for (const RecordKind &kind : kRecordKinds) {
        if (static_cast<uint8_t>(record[0]) != kind.type) continue;
        if (size != kind.size && !(kind.text_after && size > kind.size)) return false;
        *message = kind.decode(record, size);
        std::visit([&](FromProcess &from) { from.sender = sender; }, *message);
        return true;
    }
    return false;
}

}  // namespace tavlosim
