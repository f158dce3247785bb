// How this build asks the panel to refresh (CMake's TAVLO_REFRESH): through the shell's
// refresh command, or by writing the refresh file itself.
#pragma once

#ifdef TAVLO_REFRESH_BY_WRITE
constexpr bool kRefreshByShell = false;
#else
constexpr bool kRefreshByShell = true;
#endif
