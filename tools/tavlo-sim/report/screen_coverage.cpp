#include "tools/tavlo-sim/report/screen_coverage.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "glass/held_folder.h"
#include "sim/preload/link.h"
#include "tavlo_screen_facts.h"
#include "tools/tavlo-sim/host/host_program.h"
#include "tools/tavlo-sim/report/program_imports.h"

namespace tavlosim {
namespace {

namespace link = devsim::link;

}  // namespace

std::string escaped_text(const std::string &text) {
    std::string out;
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (byte < 0x20 || byte == 0x7F) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else
            out += c;
    }
    return out;
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string unescaped_text(const std::string &text) {
    std::string out;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\\' || at + 1 == text.size()) {
            out += text[at];
            continue;
        }
        const char next = text[++at];
        if (next == 't')
            out += '\t';
        else if (next == 'n')
            out += '\n';
        else if (next == 'x' && at + 2 < text.size() && hex_digit(text[at + 1]) >= 0 &&
                 hex_digit(text[at + 2]) >= 0) {
            out += static_cast<char>(hex_digit(text[at + 1]) * 16 + hex_digit(text[at + 2]));
            at += 2;
        } else
            out += next;
    }
    return out;
}

std::string soft_key_field(const SoftKey &key) {
    return escaped_text(key.first) + "\t" + escaped_text(key.second);
}

bool parse_soft_key(const std::string &field, SoftKey *key) {
    const size_t tab = field.find('\t');
    if (tab == std::string::npos) return false;
    *key = {unescaped_text(field.substr(0, tab)), unescaped_text(field.substr(tab + 1))};
    return true;
}

// One line of a record into the run; false for the end of it.
bool take_line(const std::string &kind, const std::string &rest, CoverageRun *run) {
    SoftKey key;
    if (kind == "end") return false;
    if (kind == "called") run->called.insert(unescaped_text(rest));
    if (kind == "title") run->titles.insert(unescaped_text(rest));
    if (kind == "offered" && parse_soft_key(rest, &key)) run->offered.insert(key);
    if (kind == "pressed" && parse_soft_key(rest, &key)) run->pressed.insert(key);
    if (kind == "imported") run->imported.insert(unescaped_text(rest));
    if (kind == "imports-read") run->imports_read = true;
    if (kind == "not-kept") run->not_kept = strtoull(rest.c_str(), nullptr, 10);
    return true;
}

// A new item, unless the run holds as many as it keeps.
template <typename Item>
void keep(std::set<Item> *items, const Item &item, bool full, uint64_t *not_kept) {
    if (items->count(item)) return;
    if (full)
        ++*not_kept;
    else
        items->insert(item);
}

}  // namespace

std::vector<std::string> screen_functions() {
    std::vector<std::string> names;
    for (const char *method : tavlo_screens::kScreenMethods)
        names.push_back(std::string("CTavlo::") + method);
    names.insert(names.end(), std::begin(tavlo_screens::kScreenFunctions),
                 std::end(tavlo_screens::kScreenFunctions));
    return names;
}

void take_program_imports(CoverageRun *run, const std::string &program) {
    std::set<std::string> imports;
    std::string unread;
    run->imports_read = program_imports(program_path(program), &imports, &unread);
    for (const std::string &name : screen_functions())
        if (imports.count(name)) run->imported.insert(name);
}

void take_screen_event(CoverageRun *run, const ScreenEventMessage &message) {
    const bool full =
        run->called.size() + run->titles.size() + run->offered.size() + run->pressed.size() >=
        kCoverageItemsKept;
    const SoftKey key = {message.name, message.caption};
    switch (message.event) {
    case link::kCalled:
        return keep(&run->called, message.name, full, &run->not_kept);
    case link::kTitled:
        return keep(&run->titles, message.name, full, &run->not_kept);
    case link::kOffered:
        return keep(&run->offered, key, full, &run->not_kept);
    case link::kPressed:
        return keep(&run->pressed, key, full, &run->not_kept);
    }
}

std::string coverage_record(const CoverageRun &run) {
    std::string record = "run " + escaped_text(run.label) + "\n";
    for (const std::string &name : run.called) record += "called " + escaped_text(name) + "\n";
    for (const std::string &title : run.titles) record += "title " + escaped_text(title) + "\n";
    for (const SoftKey &key : run.offered) record += "offered " + soft_key_field(key) + "\n";
    for (const SoftKey &key : run.pressed) record += "pressed " + soft_key_field(key) + "\n";
    for (const std::string &name : run.imported) record += "imported " + escaped_text(name) + "\n";
    if (run.imports_read) record += "imports-read\n";
    if (run.not_kept) record += "not-kept " + std::to_string(run.not_kept) + "\n";
    return record + "end\n";
}

std::vector<CoverageRun> read_coverage_records(const std::string &text, int *cut) {
    std::vector<CoverageRun> runs;
    *cut = 0;
    bool open = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t space = line.find(' ');
        const std::string kind = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (kind == "run") {
            // A record that a later one cut short (a run killed while writing) is left out.
            if (open) ++*cut, runs.pop_back();
            runs.push_back(CoverageRun());
            runs.back().label = unescaped_text(rest);
            open = true;
        } else if (open && !take_line(kind, rest, &runs.back())) {
            open = false;
        }
    }
    if (open) {
        ++*cut;
        runs.pop_back();
    }
    return runs;
}

CoverageFile::~CoverageFile() {
    if (fd_ >= 0) close(fd_);
}

bool CoverageFile::open(const std::string &path, std::string *error) {
    path_ = path;
    // The descriptor is opened now, before the run: nothing the run does to the path
    // changes the file that the record goes to.
    HeldFolder folder;
    std::string leaf;
    if (folder.hold_folder_of(path, &leaf, error) &&
        (fd_ = folder.open_to_append(leaf, path, error)) >= 0)
        return true;
    *error = "cannot write the coverage file " + *error;
    return false;
}

bool CoverageFile::append(const CoverageRun &run, std::string *error) {
    const std::string record = coverage_record(run);
    flock(fd_, LOCK_EX);
    const ssize_t written = write(fd_, record.data(), record.size());
    const int why = errno;
    flock(fd_, LOCK_UN);
    if (written == static_cast<ssize_t>(record.size())) return true;
    *error = "cannot write the coverage file " + path_ + ": " +
             (written < 0 ? strerror(why) : "the disk is full");
    return false;
}

}  // namespace tavlosim
