#include "tools/tavlo-sim/scenario/log_pattern.h"

#include <re2/re2.h>

namespace tavlosim {

bool LogPattern::compile(const std::string &text, std::string *error) {
    RE2::Options options;
    // The reason goes into the scenario's error, not onto standard error.
    options.set_log_errors(false);
    auto expression = std::make_shared<const RE2>(text, options);
    if (!expression->ok()) {
        *error = expression->error();
        return false;
    }
    expression_ = std::move(expression);
    return true;
}

bool LogPattern::found_in(const std::string &line) const {
    return expression_ && RE2::PartialMatch(line, *expression_);
}

}  // namespace tavlosim
