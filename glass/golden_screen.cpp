#include "glass/golden_screen.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "glass/png.h"

namespace tavlosim {
namespace {

bool is_png(const std::string &path) { return path.compare(path.size() - 4, 4, ".png") == 0; }

std::string beside(const std::string &path, const std::string &suffix) {
    return path.substr(0, path.size() - 4) + suffix;
}

// A golden text: exactly 64 rows of 132 '#' and '.'.
bool read_text(const std::string &path, glass::Glass *glass, std::string *error) {
    std::ifstream file(path);
    if (!file) return *error = "no golden picture " + path, false;
    std::stringstream content;
    content << file.rdbuf();
    const std::string text = content.str();
    const std::string rows = text.substr(0, text.find_last_not_of('\n') + 1) + "\n";
    if (rows.size() != static_cast<size_t>((glass::kWidth + 1) * glass::kHeight) ||
        rows.find_first_not_of("#.\n") != std::string::npos)
        return *error = path + " is not a screen: 64 rows of 132 '#' and '.'", false;
    *glass = glass::Glass::from_text(rows);
    return glass->text() == rows || (*error = path + " is not a screen: rows of 132", false);
}

bool write_text(const std::string &path, const glass::Glass &glass, std::string *error) {
    std::ofstream file(path);
    file << glass.text();
    file.close();
    return static_cast<bool>(file) || (*error = "cannot write " + path, false);
}

bool read_golden(const std::string &path, glass::Glass *glass, std::string *error) {
    return is_png(path) ? read_png(path, glass, error) : read_text(path, glass, error);
}

// The folders of a golden picture, for --update and for the actual screen beside it.
void make_folders(const std::string &path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0777);
}

bool write_golden(const std::string &path, const glass::Glass &glass, std::string *error) {
    return is_png(path) ? write_png(path, glass, error) : write_text(path, glass, error);
}

std::string row_of(const glass::Glass &glass, int y) {
    return glass.text().substr(static_cast<size_t>(y * (glass::kWidth + 1)), glass::kWidth);
}

std::string differing_rows(const glass::Glass &golden, const glass::Glass &actual, int *count) {
    std::string rows;
    *count = 0;
    for (int y = 0; y < glass::kHeight; ++y) {
        const std::string want = row_of(golden, y), got = row_of(actual, y);
        if (want == got) continue;
        ++*count;
        rows += "    row " + std::to_string(y) + "\n      golden " + want + "\n      actual " +
                got + "\n";
    }
    return rows;
}

}  // namespace

ScreenCheck check_screen(const std::string &path, const glass::Glass &glass, bool update) {
    std::string error;
    make_folders(path);
    if (update) {
        if (!write_golden(path, glass, &error)) return {false, error, ""};
        return {true, "wrote " + path, ""};
    }
    glass::Glass golden;
    const bool found = read_golden(path, &golden, &error);
    if (found && golden == glass) return {true, "the screen is " + path, ""};

    const std::string actual = beside(path, is_png(path) ? ".actual.png" : ".actual.txt");
    std::string unwritten;
    const std::string kept =
        write_golden(actual, glass, &unwritten) ? "the screen is in " + actual : unwritten;
    if (!found) return {false, error + " (--update writes it); " + kept, ""};
    const std::string difference = beside(path, ".diff.png");
    const std::string drawn = write_difference_png(difference, golden, glass, &unwritten)
                                  ? ", the difference in " + difference
                                  : "; " + unwritten;
    int count;
    const std::string rows = differing_rows(golden, glass, &count);
    return {false,
            "the screen differs from " + path + " in " + std::to_string(count) + " rows; " + kept +
                drawn,
            rows};
}

}  // namespace tavlosim
