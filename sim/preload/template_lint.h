// The measure of every template that a process hands to tavlo_open_display_info (the
// library's stock screens hand theirs too; screen_watch.cpp interposes it): each text
// that the glass shows cut goes to the front end as a CutText (sim/preload/link.h), once
// for each screen, line and text.
#pragma once

struct DisplayInfo;

namespace devsim {
namespace template_lint {

// Off until the front end asks for it (link::kLint in the mode).
void enable();
// The template about to be shown; nothing while the front end has not asked.
void measure(const DisplayInfo *info);

}  // namespace template_lint
}  // namespace devsim
