#include "tools/tavlo-sim/report/junit.h"

#include <cstdio>

namespace tavlosim {
namespace {

constexpr const char *kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence at text[at], or 0.
size_t sequence_length(const std::string &text, size_t at) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length;
    unsigned long code;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, code = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, code = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, code = lead & 0x07;
    else
        return 0;
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = code << 6 | (next & 0x3F);
    }
    // No overlong forms, no surrogates, nothing past U+10FFFF; U+FFFE and U+FFFF are not
    // XML characters either.
    const unsigned long lowest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < lowest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF ||
        code == 0xFFFE || code == 0xFFFF)
        return 0;
    return length;
}

std::string seconds_attribute(double seconds) {
    char text[32];
    snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

}  // namespace

std::string xml_escaped(const std::string &text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        const char c = text[at];
        const size_t length = sequence_length(text, at);
        if (length == 0) {
            out += kReplacement;
            ++at;
            continue;
        }
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else if (c == '\'')
            out += "&apos;";
        else if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
            out += kReplacement;
        else
            out.append(text, at, length);
        at += length;
    }
    return out;
}

std::string junit_xml(const std::vector<ScenarioResult> &results) {
    int failures = 0, errors = 0;
    double total = 0;
    for (const ScenarioResult &result : results) {
        failures += result.verdict == ScenarioResult::Failed;
        errors += result.verdict == ScenarioResult::Error;
        total += result.real_seconds;
    }
    const std::string counts = "tests=\"" + std::to_string(results.size()) + "\" failures=\"" +
                               std::to_string(failures) + "\" errors=\"" + std::to_string(errors) +
                               "\" time=\"" + seconds_attribute(total) + "\"";
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites " + counts +
                      ">\n  <testsuite name=\"tavlo-sim scenarios\" " + counts + ">\n";
    for (const ScenarioResult &result : results) {
        xml += "    <testcase name=\"" + xml_escaped(result.name) + "\" classname=\"" +
               xml_escaped(result.file) + "\" time=\"" + seconds_attribute(result.real_seconds) +
               "\">\n";
        xml += "      <properties>\n        <property name=\"host\" value=\"" +
               xml_escaped(result.host) + "\"/>\n";
        for (const std::string &cut : result.cut_texts)
            xml += "        <property name=\"cut text\" value=\"" + xml_escaped(cut) + "\"/>\n";
        xml += "      </properties>\n";
        if (result.verdict != ScenarioResult::Passed) {
            const char *element = result.verdict == ScenarioResult::Failed ? "failure" : "error";
            xml += std::string("      <") + element + " message=\"" + xml_escaped(result.message) +
                   "\">" + xml_escaped(result.details) + "</" + element + ">\n";
        }
        if (!result.output.empty())
            xml += "      <system-out>" + xml_escaped(result.output) + "</system-out>\n";
        xml += "    </testcase>\n";
    }
    return xml + "  </testsuite>\n</testsuites>\n";
}

}  // namespace tavlosim
