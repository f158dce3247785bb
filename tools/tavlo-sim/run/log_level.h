// --log-level debug|info|err|crit: which of the log's lines tavlo-sim shows. A line's
// level is the one its first word names, as a host's logging functions commonly write
// it ("[debug] Opened Dialog", "err: ..."); any other line (a host's own output,
// tavlo-sim's notes) counts as info. The views that a person watches (the terminal's,
// the web page's) show info and up unless told; what is written out (a scripted run's
// output, the reports) holds every line unless told. Steps that look at the log
// (expect-log, wait-log) always see every line.
#pragma once

#include <string>

namespace tavlosim {

enum class LogLevel { Debug, Info, Err, Crit };

bool parse_log_level(const std::string &word, LogLevel *level);
LogLevel level_of(const std::string &line);

// --log-level: the views and what is written out alike.
void set_log_level(LogLevel level);
bool shown_in_views(const std::string &line);
bool written_out(const std::string &line);

}  // namespace tavlosim
