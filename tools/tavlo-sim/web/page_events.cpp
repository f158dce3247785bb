#include "tools/tavlo-sim/web/page_events.h"

#include <cstdio>

#include "glass/lcd_colours.h"
#include "glass/png.h"

namespace tavlosim {
namespace {

std::string event(const char *name, const std::string &data) {
    return std::string("event: ") + name + "\ndata: " + data + "\n\n";
}

std::string css_colour(const LcdColour &colour) {
    char text[8];
    snprintf(text, sizeof text, "#%02X%02X%02X", colour.r, colour.g, colour.b);
    return text;
}

}  // namespace

std::string json_string(const std::string &text) {
    std::string out = "\"";
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string panel_event() {
    return event("panel", "{\"width\":" + std::to_string(devsim::kWidth) +
                              ",\"height\":" + std::to_string(devsim::kHeight) +
                              ",\"margin\":" + std::to_string(kPngMargin / kPngScale) +
                              ",\"ink\":\"" + css_colour(kLcdInk) + "\",\"field\":\"" +
                              css_colour(kLcdField) + "\"}");
}

std::string screen_event(unsigned number, const devsim::Glass &glass) {
    static const char kHex[] = "0123456789abcdef";
    std::string pixels;
    pixels.reserve(2 * devsim::kPanelBytes);
    for (int byte = 0; byte < devsim::kPanelBytes; ++byte) {
        int bits = 0;
        for (int bit = 0; bit < 8; ++bit) {
            const int at = byte * 8 + bit;
            bits |= glass.at(at % devsim::kWidth, at / devsim::kWidth) << bit;
        }
        pixels += kHex[bits >> 4];
        pixels += kHex[bits & 15];
    }
    return event("screen",
                 "{\"number\":" + std::to_string(number) + ",\"pixels\":\"" + pixels + "\"}");
}

std::string lights_event(const devsim::link::Lights &lights) {
    return event("lights", "{\"led\":" + std::to_string(lights.led) +
                               ",\"ext_led\":" + std::to_string(lights.ext_led) +
                               ",\"backlight\":" + std::to_string(lights.backlight) + "}");
}

std::string log_event(const std::string &line) { return event("log", json_string(line)); }

std::string state_event(const std::string &state) { return event("state", json_string(state)); }

std::string end_event() { return event("end", "{}"); }

}  // namespace tavlosim
