// The measure of every template that a process hands to tavlo_open_display_info (the
// library's stock screens hand theirs too): each text that the glass shows cut goes to
// the front end as a CutText (sim/preload/link.h), once for each screen, line and text.
#pragma once

namespace devsim {
namespace template_lint {

// Off until the front end asks for it (link::kLint in the mode).
void enable();

}  // namespace template_lint
}  // namespace devsim
