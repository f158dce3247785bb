/*
 * Turns the reader's plain results, a count with a caller's array and a sentinel percentage, into
 * vectors, strings and an optional. Both shows and text_lines go through texts_on, so every call
 * of them reads the whole glass again.
 */
#include "glass/glass_reading.h"

#include "glass/progress_screen.h"

namespace tavlosim {

std::vector<glasstext::Text> texts_on(const glass::Glass &glass) {
    std::vector<glasstext::Text> texts(16);
    for (;;) {
        const int count =
            glasstext::read_texts(glass.px, texts.data(), static_cast<int>(texts.size()));
        // The count covers the texts found, even those beyond the room given. With 20 texts the
        // first pass stores 16 and returns 20, the array grows to 20, and the second pass fits.
        if (count <= static_cast<int>(texts.size())) {
            texts.resize(static_cast<size_t>(count));
            return texts;
        }
        texts.resize(static_cast<size_t>(count));
    }
}

bool shows(const glass::Glass &glass, const std::string &text) {
    for (const glasstext::Text &seen : texts_on(glass))
        if (std::string(seen.chars).find(text) != std::string::npos) return true;
    return false;
}

std::vector<std::string> text_lines(const glass::Glass &glass) {
    std::vector<std::string> lines;
    for (const glasstext::Text &text : texts_on(glass)) {
        char line[2 * glasstext::kMaxChars + 32];
        glasstext::format_text(text, line, sizeof line);
        lines.push_back(line);
    }
    return lines;
}

std::optional<int> progress_of(const glass::Glass &glass) {
    const int percentage = glasstext::read_progress(glass.px);
    if (percentage == glasstext::kNoProgress) return std::nullopt;
    return percentage;
}

}  // namespace tavlosim
