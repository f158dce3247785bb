#include "glass/golden_screen.h"

#include <cstdio>

#include "glass/png.h"

namespace tavlosim {
namespace {

// More than a screen's rows with room for stray line feeds: a longer file is no screen.
constexpr size_t kGoldenTextBytes = 65536;

// The path must have at least four characters, or the subtraction wraps round and compare throws.
// Capitals count: ".PNG" is taken for text.
bool is_png(const std::string &path) { return path.compare(path.size() - 4, 4, ".png") == 0; }

// Cuts four characters whatever they are, so the name needs a three-letter ending: "menu.txt" with
// ".diff.png" gives "menu.diff.png".
std::string beside(const std::string &path, const std::string &suffix) {
    return path.substr(0, path.size() - 4) + suffix;
}

// A golden text: exactly 64 rows of 132 '#' and '.'.
bool read_text(FILE *file, const std::string &path, glass::Glass *glass, std::string *error) {
    std::string text;
    char buffer[4096];
    // The size is tested before each fread, so a huge file is given up soon after the limit; what
    // was read by then is too long to pass the check below.
    for (size_t n;
         text.size() < kGoldenTextBytes && (n = fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, n);
    // Brings the line feeds at the end to exactly one, whether the file has none or several. For
    // an empty text find_last_not_of gives npos, npos + 1 is 0, and the lone line feed left fails
    // the size check.
    const std::string rows = text.substr(0, text.find_last_not_of('\n') + 1) + "\n";
    // 133 characters a row, line feed included, times 64 rows makes 8512.
    if (rows.size() != static_cast<size_t>((glass::kWidth + 1) * glass::kHeight) ||
        rows.find_first_not_of("#.\n") != std::string::npos)
        return *error = path + " is not a screen: 64 rows of 132 '#' and '.'", false;
    *glass = glass::Glass::from_text(rows);
    // Size and characters alone would pass a row of 131 next to one of 133. Writing the glass back
    // as text and comparing shows whether the line feeds stand where they belong.
    return glass->text() == rows || (*error = path + " is not a screen: rows of 132", false);
}

// The file beside a golden picture: NAME.actual.txt, NAME.diff.png.
GoldenPlace beside(const GoldenPlace &golden, const std::string &suffix) {
    // Both paths lose their last four characters, so relative and shown must have endings of the
    // same length.
    return {golden.root, beside(golden.relative, suffix), beside(golden.shown, suffix)};
}

bool read_golden(const GoldenPlace &place, glass::Glass *glass, std::string *error) {
    const std::string &shown = place.shown;
    FILE *file = place.root->open_file(place.relative, shown, error);
    if (!file) {
        if (error->empty()) *error = "no golden picture " + shown;
        return false;
    }
    const bool read =
        is_png(shown) ? read_png(file, shown, glass, error) : read_text(file, shown, glass, error);
    fclose(file);
    return read;
}

bool write_golden(const GoldenPlace &place, const glass::Glass &glass, std::string *error) {
    const std::string &shown = place.shown;
    return place.root->write_file(
        place.relative, shown,
        [&](FILE *file, std::string *failed) {
            if (is_png(shown)) return write_png(file, shown, glass, failed);
            const std::string text = glass.text();
            return fwrite(text.data(), 1, text.size(), file) == text.size() ||
                   (*failed = "cannot write " + shown, false);
        },
        error);
}

bool write_difference(const GoldenPlace &place, const glass::Glass &golden,
                      const glass::Glass &glass, std::string *error) {
    return place.root->write_file(
        place.relative, place.shown,
        [&](FILE *file, std::string *failed) {
            return write_difference_png(file, place.shown, golden, glass, failed);
        },
        error);
}

std::string row_of(const glass::Glass &glass, int y) {
    // The rows of the text are 133 characters apart: row 2 starts at 266, and its line feed is
    // left out.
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

// What a failed check left beside the golden picture, once it no longer tells anything.
void remove_stale(const GoldenPlace &place, const char *suffix) {
    place.root->remove_file(beside(place, suffix).relative);
}

}  // namespace

GoldenScreen read_golden_screen(const GoldenPlace &place) {
    GoldenScreen golden;
    golden.found = read_golden(place, &golden.glass, &golden.error);
    return golden;
}

ScreenCheck update_screen(const GoldenPlace &place, const glass::Glass &glass) {
    std::string error;
    if (!write_golden(place, glass, &error)) return {false, error, ""};
    remove_stale(place, is_png(place.shown) ? ".actual.png" : ".actual.txt");
    remove_stale(place, ".diff.png");
    return {true, "wrote " + place.shown, ""};
}

ScreenCheck check_screen(const GoldenPlace &place, const GoldenScreen &golden,
                         const glass::Glass &glass) {
    const char *const actual_suffix = is_png(place.shown) ? ".actual.png" : ".actual.txt";
    if (golden.found && golden.glass == glass) {
        remove_stale(place, actual_suffix);
        remove_stale(place, ".diff.png");
        return {true, "the screen is " + place.shown, ""};
    }

    const GoldenPlace actual = beside(place, actual_suffix);
    std::string unwritten;
    const std::string kept =
        write_golden(actual, glass, &unwritten) ? "the screen is in " + actual.shown : unwritten;
    if (!golden.found) {
        remove_stale(place, ".diff.png");  // of a golden picture that is gone
        return {false, golden.error + " (--update writes it); " + kept, ""};
    }
    const GoldenPlace difference = beside(place, ".diff.png");
    const std::string drawn = write_difference(difference, golden.glass, glass, &unwritten)
                                  ? ", the difference in " + difference.shown
                                  : "; " + unwritten;
    int count;
    const std::string rows = differing_rows(golden.glass, glass, &count);
    return {false,
            "the screen differs from " + place.shown + " in " + std::to_string(count) + " rows; " +
                kept + drawn,
            rows};
}

}  // namespace tavlosim
