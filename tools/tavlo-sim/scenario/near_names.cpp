#include "tools/tavlo-sim/scenario/near_names.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace tavlosim {
namespace {

// Longer words are no name of a scenario; past this the distance is not worked out.
constexpr size_t kLongestWord = 64;

std::string lower(const std::string &word) {
    std::string out = word;
    for (char &c : out) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return out;
}

// Edits that turn a into b: insertions, deletions, changes, and swaps of neighbours
// (optimal string alignment).
size_t distance(const std::string &a, const std::string &b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

}  // namespace

std::string nearest_name(const std::string &word, const std::vector<std::string> &known) {
    if (word.empty() || word.size() > kLongestWord) return "";
    const std::string typed = lower(word);
    // Near enough: a third of the word wrong (one edit in a short word), or one of the
    // two the other's beginning ("okay" for "ok", "back" for "backspace").
    const size_t most = std::max<size_t>(1, typed.size() / 3);
    std::string best;
    size_t best_distance = SIZE_MAX;
    for (const std::string &name : known) {
        const std::string candidate = lower(name);
        const size_t shorter = std::min(typed.size(), candidate.size());
        const bool begins = shorter >= 2 && typed.compare(0, shorter, candidate, 0, shorter) == 0;
        const size_t edits = distance(typed, candidate);
        if ((edits <= most || begins) && edits < best_distance) best = name, best_distance = edits;
    }
    return best;
}

std::string did_you_mean(const std::string &word, const std::vector<std::string> &known) {
    const std::string nearest = nearest_name(word, known);
    return nearest.empty() ? "" : " (did you mean \"" + nearest + "\"?)";
}

}  // namespace tavlosim
