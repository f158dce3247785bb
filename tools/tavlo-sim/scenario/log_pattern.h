// A regular expression that a scenario looks for in log lines (expect-log), in RE2's
// syntax. RE2 runs in time linear in the line, whatever the expression: a host's log line
// cannot make a check take longer than reading it, so a pattern such as '^(a+)+$' is as
// cheap as any (docs/performance.md). Backreferences and look-arounds, which need
// backtracking, are refused when the scenario is read.
#pragma once

#include <memory>
#include <string>

namespace re2 {
class RE2;
}

namespace tavlosim {

class LogPattern {
public:
    // False with RE2's reason ("missing )") for a text that is not an expression.
    bool compile(const std::string &text, std::string *error);
    // The expression matches somewhere in the line.
    bool found_in(const std::string &line) const;

private:
    std::shared_ptr<const re2::RE2> expression_;  // steps are copied; the expression is not
};

}  // namespace tavlosim
