// The texts on a screen of the host, as the front end reads them (glass/glass_text.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "glass/glass.h"
#include "glass/glass_text.h"

namespace tavlosim {

std::vector<glasstext::Text> texts_on(const glass::Glass &glass);
// True when one of the texts holds the given one.
bool shows(const glass::Glass &glass, const std::string &text);
// Each text as a line: `38,0 reverse "User Settings"`.
std::vector<std::string> text_lines(const glass::Glass &glass);
// The percentage of the stock progress screen's bar (glass/progress_screen.h), or none
// when the glass is not that screen.
std::optional<int> progress_of(const glass::Glass &glass);

}  // namespace tavlosim
