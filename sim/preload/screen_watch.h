// Screen coverage (tavlo-sim --coverage): the library's screen functions and the facade's
// methods are interposed here, and tell the front end which ran, the titles and soft keys
// of the templates shown, and the soft keys whose keys the host took.
#pragma once

#include <cstdint>

namespace devsim {
namespace screen_watch {

// On in a run whose mode asks for coverage; off, every interposer only forwards.
void configure(bool watching);
// A key that the library's poll gave the host (0: none): it presses the soft key of the
// screen shown last that its key stands under.
void key_taken(int32_t key);

}  // namespace screen_watch
}  // namespace devsim
