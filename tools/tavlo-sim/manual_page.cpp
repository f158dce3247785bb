#include "tools/tavlo-sim/manual_page.h"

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

// A paragraph of --help without the word that heads it ("Keys: ").
std::string body_of(const char *note, const std::string &head) {
    const std::string text = note;
    return roff(text.compare(0, head.size(), head) == 0 ? text.substr(head.size()) : text);
}

}  // namespace

std::string manual_page(const std::string &version) {
    std::string page = ".TH TAVLO-SIM 1 \"\" \"tavlo-sim " + version + "\" \"User Commands\"\n";
    page += ".SH NAME\ntavlo-sim \\- run a host program against simulated devices\n";
    page += ".SH SYNOPSIS\n.B tavlo-sim\n[\\fIoptions\\fR] [\\fB\\-\\-\\fR \\fIHOST ARGS...\\fR]\n";
    page += ".SH DESCRIPTION\n" + roff(kSummary);
    page += ".SH OPTIONS\n";
    for (const OptionSpec &spec : kOptionSpecs) {
        if (!spec.help) continue;
        page += ".TP\n.B " + roff(option_label(spec)) + "\n" + roff(spec.help) + "\n";
    }
    page += ".SH KEYS\n" + body_of(kKeysNote, "Keys: ");
    page += ".SH EXIT STATUS\n" + body_of(kExitNote, "Exit status: ");
    return page;
}

}  // namespace tavlosim
