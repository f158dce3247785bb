#include "tools/tavlo-sim/scenario/yaml_checks.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "tools/tavlo-sim/keys/key_script.h"
#include "tools/tavlo-sim/scenario/near_names.h"

namespace tavlosim {

void refuse(const YAML::Node &node, const std::string &what) {
    throw Refused{node.Mark().line + 1, what};
}

std::string scalar(const YAML::Node &node, const std::string &what) {
    if (!node.IsScalar()) refuse(node, what + " must be a single value");
    return node.Scalar();
}

std::string text_of(const YAML::Node &node, const std::string &what) {
    const std::string text = scalar(node, what);
    if (text.empty()) refuse(node, what + " is empty");
    return text;
}

uint64_t duration_of(const YAML::Node &node, const std::string &what) {
    uint64_t us;
    if (!parse_duration(scalar(node, what), &us))
        refuse(node, what + " \"" + node.Scalar() + "\" is not a duration such as 2s or 250ms");
    return us;
}

long long integer_of(const YAML::Node &node, const std::string &what, long long low,
                     long long high) {
    const std::string text = scalar(node, what);
    char *end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high)
        refuse(node, what + " \"" + text + "\" is not a number from " + std::to_string(low) +
                         " to " + std::to_string(high));
    return value;
}

std::string text_with_variables(const YAML::Node &node, const std::string &what) {
    const std::string text = text_of(node, what);
    std::string out;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text.compare(at, 3, "$${") == 0) {
            out += "${";
            at += 2;
            continue;
        }
        if (text.compare(at, 2, "${") != 0) {
            out += text[at];
            continue;
        }
        const size_t end = text.find('}', at);
        const std::string name = end == std::string::npos ? "" : text.substr(at + 2, end - at - 2);
        const bool named = !name.empty() && !isdigit(static_cast<unsigned char>(name[0])) &&
                           name.find_first_not_of(
                               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstu"
                               "vwxyz0123456789_") == std::string::npos;
        if (!named)
            refuse(node, what +
                             ": \"${\" starts no ${NAME} (a variable's name in letters, "
                             "digits and _; $${ gives \"${\")");
        const char *value = getenv(name.c_str());
        if (!value)
            refuse(node, what + ": the environment has no " + name + " for ${" + name + "}");
        out += value;
        at = end;
    }
    if (out.empty()) refuse(node, what + " is empty");
    return out;
}

void check_fields(const YAML::Node &node, const std::string &step,
                  const std::set<std::string> &known) {
    std::set<std::string> seen;
    for (const auto &field : node) {
        const std::string name = scalar(field.first, "a field name");
        if (!known.count(name))
            refuse(field.first, step + " has no field \"" + name + "\"" +
                                    did_you_mean(name, {known.begin(), known.end()}));
        if (!seen.insert(name).second) refuse(field.first, step + " gives \"" + name + "\" twice");
    }
}

}  // namespace tavlosim
