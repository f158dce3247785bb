#include "tools/tavlo-sim/report/coverage_report.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "tavlo_screen_facts.h"

namespace tavlosim {
namespace {

constexpr size_t kWidestColumn = 48;

// The titles and soft keys of the library's own texts (tavlo_screen_facts.h).
std::vector<SoftKey> library_soft_keys() {
    std::vector<SoftKey> keys;
    for (const tavlo_screens::SoftKey &key : tavlo_screens::kSoftKeysOffered)
        keys.emplace_back(key.title, key.caption);
    return keys;
}

// How many runs show each item: one pass over the runs, whatever their number.
template <typename Item>
std::map<Item, int> runs_with(const std::vector<CoverageRun> &runs,
                              const std::set<Item> CoverageRun::*seen) {
    std::map<Item, int> counts;
    for (const CoverageRun &run : runs)
        for (const Item &item : run.*seen) ++counts[item];
    return counts;
}

template <typename Item>
int count_of(const std::map<Item, int> &counts, const Item &item) {
    const auto found = counts.find(item);
    return found == counts.end() ? 0 : found->second;
}

// The known items in their order, then those that only the runs show, sorted.
template <typename Item>
std::vector<Item> listed(std::vector<Item> known, const std::vector<CoverageRun> &runs,
                         const std::set<Item> CoverageRun::*seen) {
    const std::set<Item> known_set(known.begin(), known.end());
    std::set<Item> extra;
    for (const CoverageRun &run : runs)
        for (const Item &item : run.*seen)
            if (!known_set.count(item)) extra.insert(item);
    known.insert(known.end(), extra.begin(), extra.end());
    return known;
}

std::string padded(const std::string &text, size_t width) {
    return text.size() >= width ? text + "  " : text + std::string(width - text.size() + 2, ' ');
}

std::string share(int count, int total, const char *never) {
    if (count == 0) return never;
    return std::to_string(count) + " of " + std::to_string(total) + (total == 1 ? " run" : " runs");
}

std::string soft_key_name(const SoftKey &key) {
    return escaped_text(key.first) + ": " + escaped_text(key.second);
}

struct Table {
    std::vector<std::string> functions, titles;
    std::vector<SoftKey> soft_keys;
    size_t width = 0;
};

Table table_of(const std::vector<CoverageRun> &runs) {
    Table table;
    table.functions = listed(screen_functions(), runs, &CoverageRun::called);
    table.titles = listed(std::vector<std::string>(std::begin(tavlo_screens::kTitles),
                                                   std::end(tavlo_screens::kTitles)),
                          runs, &CoverageRun::titles);
    const std::vector<SoftKey> keys = listed(library_soft_keys(), runs, &CoverageRun::offered);
    table.soft_keys = listed(keys, runs, &CoverageRun::pressed);
    table.width = strlen("screen functions");
    for (const std::string &name : table.functions)
        table.width = std::max(table.width, escaped_text(name).size());
    for (const std::string &title : table.titles)
        table.width = std::max(table.width, escaped_text(title).size());
    for (const SoftKey &key : table.soft_keys)
        table.width = std::max(table.width, soft_key_name(key).size());
    // A longer name than that overflows its column rather than widening every row.
    table.width = std::min(table.width, kWidestColumn) + 2;
    return table;
}

bool imports_read(const CoverageRun &run) { return run.imports_read; }

}  // namespace

std::string coverage_table(const std::vector<CoverageRun> &runs, const std::string &file, int cut) {
    const int total = static_cast<int>(runs.size());
    const Table table = table_of(runs);
    const size_t width = table.width;
    std::string out = "screen coverage of " + std::to_string(total) +
                      (total == 1 ? " run" : " runs") + " in " + file + "\n";
    for (size_t i = 0; i < runs.size(); ++i)
        out +=
            "  " + std::to_string(i + 1) + ". " + escaped_text(runs[i].label) +
            (runs[i].not_kept ? " (" + std::to_string(runs[i].not_kept) + " more not kept)" : "") +
            "\n";
    if (cut > 0)
        out += "  (" + std::to_string(cut) + " record" + (cut == 1 ? "" : "s") +
               " cut short, left out)\n";
    std::vector<std::string> never, not_imported;
    // A function that no run's program imports is no gap of the runs: the programs never
    // call it. Known only when every program's imports could be read.
    const int read = static_cast<int>(std::count_if(runs.begin(), runs.end(), imports_read));

    const auto called = runs_with(runs, &CoverageRun::called);
    const auto imported = runs_with(runs, &CoverageRun::imported);
    const auto titles = runs_with(runs, &CoverageRun::titles);
    const auto offered_in = runs_with(runs, &CoverageRun::offered);
    const auto pressed_in = runs_with(runs, &CoverageRun::pressed);
    out += "\n" + padded("screen functions", width) + "shown in\n";
    for (const std::string &name : table.functions) {
        const int count = count_of(called, name);
        out += "  " + padded(escaped_text(name), width - 2) + share(count, total, "never shown") +
               "\n";
        if (count == 0 && read == total && count_of(imported, name) == 0)
            not_imported.push_back(escaped_text(name));
        else if (count == 0)
            never.push_back(escaped_text(name) + ": never shown");
    }
    out += "\n" + padded("titles", width) + "shown in\n";
    for (const std::string &title : table.titles) {
        const int count = count_of(titles, title);
        out += "  " + padded(escaped_text(title), width - 2) + share(count, total, "never shown") +
               "\n";
        if (count == 0) never.push_back("title \"" + escaped_text(title) + "\": never shown");
    }
    out += "\n" + padded("soft keys", width) + padded("offered in", 14) + "pressed in\n";
    for (const SoftKey &key : table.soft_keys) {
        const int offered = count_of(offered_in, key);
        const int pressed = count_of(pressed_in, key);
        out += "  " + padded(soft_key_name(key), width - 2) +
               padded(share(offered, total, "never offered"), 14) +
               share(pressed, total, "never pressed") + "\n";
        const std::string named = "soft key \"" + escaped_text(key.second) + "\" of \"" +
                                  escaped_text(key.first) + "\": never ";
        if (offered == 0)
            never.push_back(named + "offered");
        else if (pressed == 0)
            never.push_back(named + "pressed");
    }
    out += "\nnever reached: " + std::to_string(never.size()) + "\n";
    for (const std::string &line : never) out += "  " + line + "\n";
    if (read == total) {
        out += "\nnever called, not among the imports of the programs: " +
               std::to_string(not_imported.size()) + "\n";
        for (const std::string &line : not_imported) out += "  " + line + "\n";
    } else {
        out += "  (with the functions that the programs never call: the imports of " +
               std::to_string(total - read) + " of " + std::to_string(total) +
               (total == 1 ? " run's program" : " runs' programs") +
               " are unknown, a script's or a record's of an older tavlo-sim)\n";
    }
    return out;
}

int print_coverage_report(const std::string &file) {
    const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        fprintf(stderr, "tavlo-sim: cannot read the coverage file %s: %s\n", file.c_str(),
                fd < 0 ? strerror(errno) : "not a plain file");
        if (fd >= 0) close(fd);
        return 2;
    }
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(fd);
    int cut = 0;
    const std::vector<CoverageRun> runs = read_coverage_records(text, &cut);
    if (runs.empty()) {
        fprintf(stderr, "tavlo-sim: the coverage file %s holds no run\n", file.c_str());
        return 2;
    }
    fputs(coverage_table(runs, file, cut).c_str(), stdout);
    return 0;
}

}  // namespace tavlosim
