// The records that a host's processes send on the link, as tavlo-sim decodes them: each
// kind into its message with its sender, and a record of a size that its kind does not
// have, or of no kind, refused.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tools/tavlo-sim/link/host_message.h"

namespace {

namespace link = devsim::link;
using tavlosim::HostMessage;

template <typename Record>
std::string bytes_of(const Record &record) {
    return std::string(reinterpret_cast<const char *>(&record), sizeof record);
}

bool decoded(const std::string &record, HostMessage *message, unsigned sender = 7) {
    return tavlosim::decode_record(record.data(), record.size(), sender, message);
}

TEST(LinkRecords, EachKindIsDecodedWithItsSender) {
    devsim::Glass glass;
    glass.px[5][9] = 1;
    link::Lights lights;
    lights.led = 3;
    lights.backlight = 1;
    link::Command command;
    command.ran = 1;
    link::Limit limit;
    limit.at_us = 600000000;
    limit.keypad_opened = 1;
    limit.keys_left = 2;
    link::Idle idle;
    idle.at_us = 1500;
    idle.keypad_open_us = 200;
    link::End end;
    end.at_us = 2500;
    link::ScreenEvent event;
    event.kind = link::kOffered;
    strcpy(event.name, "User Settings");
    strcpy(event.caption, "OK");
    const std::string records[] = {
        bytes_of(link::Device()),
        bytes_of(link::screen_of(glass, 42)),
        bytes_of(lights),
        bytes_of(command) + "reboot",
        bytes_of(limit),
        bytes_of(idle),
        bytes_of(end),
        bytes_of(link::CutText()),
        bytes_of(event),
    };
    for (size_t i = 0; i < std::size(records); ++i) {
        HostMessage message;
        ASSERT_TRUE(decoded(records[i], &message)) << i;
        EXPECT_EQ(message.index(), i);
        std::visit([&](const tavlosim::FromProcess &from) { EXPECT_EQ(from.sender, 7u) << i; },
                   message);
    }
    HostMessage message;
    ASSERT_TRUE(decoded(records[1], &message));
    EXPECT_TRUE(std::get<tavlosim::ScreenMessage>(message).glass == glass);
    EXPECT_EQ(std::get<tavlosim::ScreenMessage>(message).at_us, 42u);
    ASSERT_TRUE(decoded(records[2], &message));
    EXPECT_EQ(std::get<tavlosim::LightsMessage>(message).lights.led, 3u);
    ASSERT_TRUE(decoded(records[3], &message));
    EXPECT_TRUE(std::get<tavlosim::CommandMessage>(message).ran);
    EXPECT_EQ(std::get<tavlosim::CommandMessage>(message).command, "reboot");
    ASSERT_TRUE(decoded(records[4], &message));
    const auto &limited = std::get<tavlosim::LimitMessage>(message);
    EXPECT_EQ(limited.at_us, 600000000u);
    EXPECT_TRUE(limited.keypad_opened);
    EXPECT_EQ(limited.keys_left, 2u);
    ASSERT_TRUE(decoded(records[5], &message));
    EXPECT_EQ(std::get<tavlosim::IdleMessage>(message).keypad_open_us, 200u);
    ASSERT_TRUE(decoded(records[6], &message));
    EXPECT_EQ(std::get<tavlosim::EndMessage>(message).at_us, 2500u);
    ASSERT_TRUE(decoded(records[8], &message));
    const auto &shown = std::get<tavlosim::ScreenEventMessage>(message);
    EXPECT_EQ(shown.event, link::kOffered);
    EXPECT_EQ(shown.name, "User Settings");
    EXPECT_EQ(shown.caption, "OK");

    // A record cut short or too long is none of its kind; only a command has a text after it.
    for (size_t i = 0; i < std::size(records); ++i) {
        if (i != 3) {
            EXPECT_FALSE(decoded(records[i] + "x", &message)) << i;
        }
        EXPECT_FALSE(decoded(records[i].substr(0, i == 3 ? 1 : records[i].size() - 1), &message))
            << i;
    }
    EXPECT_FALSE(decoded("", &message));
    EXPECT_FALSE(decoded("?", &message));
    EXPECT_FALSE(decoded(std::string(1, link::kAck), &message));  // the front end's own
}

// What a process puts in a text field, the front end reads only within it.
TEST(LinkRecords, TextsEndWithinTheirFields) {
    link::CutText cut;
    memset(cut.screen, 'S', sizeof cut.screen);
    memset(cut.text, 'T', sizeof cut.text);
    link::ScreenEvent event;
    memset(event.name, 'N', sizeof event.name);
    memset(event.caption, 'C', sizeof event.caption);
    HostMessage message;
    ASSERT_TRUE(decoded(bytes_of(cut), &message));
    const link::CutText &read = std::get<tavlosim::CutTextMessage>(message).cut;
    EXPECT_EQ(strlen(read.screen), sizeof read.screen - 1);
    EXPECT_EQ(strlen(read.text), sizeof read.text - 1);
    ASSERT_TRUE(decoded(bytes_of(event), &message));
    const auto &shown = std::get<tavlosim::ScreenEventMessage>(message);
    EXPECT_EQ(shown.name, std::string(sizeof event.name, 'N'));
    EXPECT_EQ(shown.caption, std::string(sizeof event.caption, 'C'));
}

}  // namespace
