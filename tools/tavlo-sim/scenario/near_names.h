// Suggestions for a mistyped name in a scenario (a step, a field, a key, a fault): the
// known name nearest to it by edit distance.
#pragma once

#include <string>
#include <vector>

namespace tavlosim {

// The known name nearest to the word, with case ignored and a swap of two neighbours
// counted as one edit, when it is near enough to be what was meant; "" otherwise.
std::string nearest_name(const std::string &word, const std::vector<std::string> &known);

// " (did you mean \"wait-text\"?)", or "" when no known name is near.
std::string did_you_mean(const std::string &word, const std::vector<std::string> &known);

}  // namespace tavlosim
