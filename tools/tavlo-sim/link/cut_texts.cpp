#include "tools/tavlo-sim/link/cut_texts.h"

#include <string.h>

#include <algorithm>

#include "tools/tavlo-sim/link/printed_screen.h"

namespace tavlosim {
namespace {

// A template's text as the glass shows it, in UTF-8: the library takes each byte for one
// character, and those from 128 on are the Latin-1 ones (drawn once a host chooses them).
std::string field(const char (&text)[devsim::link::kTextField]) {
    std::string shown;
    for (size_t i = 0; i < strnlen(text, sizeof text); ++i) {
        const unsigned char code = static_cast<unsigned char>(text[i]);
        if (code < 0x80) {
            shown += static_cast<char>(code);
        } else {
            shown += static_cast<char>(0xC0 | (code >> 6));
            shown += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return shown;
}

std::string counted(unsigned count, const char *one, const char *many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string cut_text_note(const devsim::link::CutText &cut) {
    const std::string screen = field(cut.screen);
    std::string note =
        (screen.empty() ? std::string("a screen without text") : "screen \"" + screen + "\"") +
        " at " + seconds(cut.at_us) + ", line " + std::to_string(cut.line) +
        (cut.value ? " (its value)" : "") + ": \"" + field(cut.text) + "\"";
    std::vector<std::string> losses;
    if (cut.pixels > 0) losses.push_back(counted(cut.pixels, "px", "px") + " past the right edge");
    if (cut.rows > 0) losses.push_back(counted(cut.rows, "row", "rows") + " below the bottom edge");
    if (cut.characters > 0)
        losses.push_back(counted(cut.characters, "character", "characters") + " not whole");
    for (size_t i = 0; i < losses.size(); ++i) note += (i == 0 ? " loses " : ", ") + losses[i];
    if (cut.at_limit)
        note += std::string(losses.empty() ? "" : ";") +
                " fills the 63 characters that a line holds (a longer text was cut to them)";
    return note;
}

void CutTexts::add(const devsim::link::CutText &cut) {
    // Another process may show the same screen: the time is left out of the key.
    const std::string key = field(cut.screen) + '\n' + std::to_string(cut.line) +
                            (cut.value ? "v" : "l") + field(cut.text);
    if (std::find(keys_.begin(), keys_.end(), key) != keys_.end()) return;
    keys_.push_back(key);
    notes_.push_back(cut_text_note(cut));
}

std::string CutTexts::report() const {
    if (notes_.empty()) return "tavlo-sim: lint: no text is cut on the glass\n";
    std::string report = "tavlo-sim: lint: " +
                         counted(static_cast<unsigned>(notes_.size()), "text is", "texts are") +
                         " cut on the glass\n";
    for (const std::string &note : notes_) report += "  " + note + "\n";
    return report;
}

}  // namespace tavlosim
