// The terminal's keys as the keypad's codes.
#pragma once

#include <string>
#include <vector>

namespace tavlosim {

constexpr int kQuit = -1;

// The key codes of the bytes that one read of the terminal gave, in order; kQuit for
// "q" and Ctrl-C. Bytes that are no key are skipped.
std::vector<int> decode_keys(const std::string &bytes);

}  // namespace tavlosim
