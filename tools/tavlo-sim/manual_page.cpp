#include "tools/tavlo-sim/manual_page.h"

#include <ctype.h>

#include <algorithm>

#include "tools/tavlo-sim/options.h"

namespace tavlosim {

namespace {

// Text as roff prints it: a backslash and a minus sign as themselves, and no line that
// roff would take for a request.
std::string roff(const std::string &text) {
    std::string out;
    bool line_start = true;
    for (const char c : text) {
        if (line_start && (c == '.' || c == '\'')) out += "\\&";
        out += c == '\\' ? "\\e" : c == '-' ? "\\-" : std::string(1, c);
        line_start = c == '\n';
    }
    return out;
}

// A paragraph of --help without the word that heads it ("Keys: "), as a sentence.
std::string body_of(const char *note, const std::string &head) {
    std::string text = note;
    if (text.compare(0, head.size(), head) == 0) text.erase(0, head.size());
    text[0] = static_cast<char>(toupper(static_cast<unsigned char>(text[0])));
    return roff(text);
}

// What the manual page and the docs say of an option: its own text, or its --help lines
// as one sentence.
std::string described(const OptionSpec &spec) {
    if (spec.manual) return spec.manual;
    std::string text = spec.help;
    std::replace(text.begin(), text.end(), '\n', ' ');
    text[0] = static_cast<char>(toupper(static_cast<unsigned char>(text[0])));
    return text.back() == '.' ? text : text + ".";
}

// Each sentence on a line of its own, as roff wants to space sentences.
std::string sentence_lines(std::string text) {
    for (size_t at = text.find(". "); at != std::string::npos; at = text.find(". ", at + 1))
        if (at + 2 < text.size() && isupper(static_cast<unsigned char>(text[at + 2])))
            text.replace(at + 1, 1, "\n");
    return text;
}

}  // namespace

std::string manual_page(const std::string &version) {
    std::string page = ".TH TAVLO-SIM 1 \"\" \"tavlo-sim " + version + "\" \"User Commands\"\n";
    page += ".SH NAME\ntavlo-sim \\- run a host program against simulated devices\n";
    page += ".SH SYNOPSIS\n.B tavlo-sim\n[\\fIoptions\\fR] [\\fB\\-\\-\\fR \\fIHOST ARGS...\\fR]\n";
    // Option names are not split across lines.
    page += ".nh\n.SH DESCRIPTION\n" + roff(kSummary);
    page += ".SH OPTIONS\n";
    for (const OptionSpec &spec : kOptionSpecs) {
        if (!spec.help) continue;
        page += ".TP\n.B " + roff(option_label(spec)) + "\n" +
                roff(sentence_lines(described(spec))) + "\n";
    }
    page += ".SH KEYS\n" + body_of(kKeysNote, "Keys: ");
    page += ".SH EXIT STATUS\n" + body_of(kExitNote, "Exit status: ");
    return page;
}

std::string option_reference() {
    std::string table = "| Option | What it does |\n|---|---|\n";
    for (const OptionSpec &spec : kOptionSpecs) {
        if (!spec.help) continue;
        table += "| `" + option_label(spec) + "` | " + described(spec);
        if (spec.see) table += std::string(" ([more](") + spec.see + "))";
        table += " |\n";
    }
    return table;
}

}  // namespace tavlosim
