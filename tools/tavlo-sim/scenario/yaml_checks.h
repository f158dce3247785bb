// The checks that reading a scenario makes of its YAML values: each refuses a value that
// is not what it should be by throwing a Refused with the value's line.
#pragma once

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <set>
#include <string>

namespace tavlosim {

// A mistake in a scenario, gathered for each part of the file.
struct Refused {
    int line;
    std::string what;
};

[[noreturn]] void refuse(const YAML::Node &node, const std::string &what);
std::string scalar(const YAML::Node &node, const std::string &what);
// A scalar that is not empty.
std::string text_of(const YAML::Node &node, const std::string &what);
// A text that a step types or looks for, its ${NAME}s replaced by the environment's
// variables ($${ is a "${" of its own); a variable that is not set is refused.
std::string text_with_variables(const YAML::Node &node, const std::string &what);
uint64_t duration_of(const YAML::Node &node, const std::string &what);
long long integer_of(const YAML::Node &node, const std::string &what, long long low,
                     long long high);
// The fields of a mapping: only the known ones, each once.
void check_fields(const YAML::Node &node, const std::string &step,
                  const std::set<std::string> &known);

}  // namespace tavlosim
