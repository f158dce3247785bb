/*
 * Turns a glass into text and compares it with a stored file as one whole string; rows are split
 * out only to explain a failure. When the update variable is set, the text is written instead and
 * nothing is compared. The names that golden_names gives are in the form path_of takes, so each
 * can go straight to golden_text or golden_glass.
 */
#include "golden.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// An empty file and a missing one both give ""; only `found` tells them apart.
std::string read_file(const std::string &path, bool *found) {
    std::ifstream in(path);
    *found = static_cast<bool>(in);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string &path, const std::string &text) {
    std::ofstream out(path);
    out << text;
}

// A row past the end gives "", so a shorter text can still be compared row by row.
std::string row(const std::string &text, int y) {
    std::istringstream lines(text);
    std::string line;
    for (int i = 0; std::getline(lines, line); ++i)
        if (i == y) return line;
    return "";
}

std::string path_of(const std::string &name) {
    return std::string(TAVLO_GOLDEN_DIR) + "/" + name + ".txt";
}

}  // namespace

std::string golden_text(const std::string &name) {
    bool found = false;
    return read_file(path_of(name), &found);
}

devsim::Glass golden_glass(const std::string &name) {
    return devsim::Glass::from_text(golden_text(name));
}

std::vector<std::string> golden_names() {
    std::vector<std::string> names;
    DIR *folder = opendir(TAVLO_GOLDEN_DIR);
    for (dirent *entry; folder && (entry = readdir(folder));) {
        const std::string name = entry->d_name;
        // "menu.txt" gives "menu"; a bare ".txt" is skipped, as its name would be empty.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0)
            names.push_back(name.substr(0, name.size() - 4));
    }
    if (folder) closedir(folder);
    // readdir promises no order.
    std::sort(names.begin(), names.end());
    return names;
}

::testing::AssertionResult matches_golden(const std::string &name, const devsim::Glass &glass) {
    const std::string golden_path = path_of(name);
    const std::string actual = glass.text();
    // Any value counts, even "0" or an empty one.
    if (std::getenv("TAVLO_UPDATE_GOLDEN")) {
        write_file(golden_path, actual);
        return ::testing::AssertionSuccess() << "rewrote " << golden_path;
    }
    bool found = false;
    const std::string expected = read_file(golden_path, &found);
    if (found && expected == actual) return ::testing::AssertionSuccess();

    // A relative path, so it lands in the working directory of the test.
    const std::string actual_path = name + ".actual.txt";
    write_file(actual_path, actual);
    if (!found)
        return ::testing::AssertionFailure()
               << "no golden file " << golden_path << "; the screen is in " << actual_path;
    auto failure = ::testing::AssertionFailure();
    failure << "screen differs from " << golden_path << " (actual in " << actual_path << ")\n";
    for (int y = 0; y < devsim::kHeight; ++y) {
        const std::string want = row(expected, y), got = row(actual, y);
        if (want != got)
            failure << "row " << y << "\n  want " << want << "\n  got  " << got << "\n";
    }
    return failure;
}
