/*
 * Turns the framebuffer's bytes into a grid of booleans, true for ink, and writes that grid in the
 * one format the command line chose. The arguments are parsed to the end before the device is
 * opened, so help, the version and a refused option need no framebuffer. After that read_glass
 * fills the grid or reports why it cannot, and the writers work from the grid alone. The PNG parts
 * are compiled only with TAVLO_SHOT_PNG, and the picture goes to its own file instead of the
 * output stream.
 */
#include "tools/tavlo-shot/shot.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "glass/glass_text.h"
#include "glass/panel.h"

#ifdef TAVLO_SHOT_PNG
#include <string>

#include "glass/png.h"
#endif

namespace {

constexpr const char *kDevice = "/dev/fb0";

// The conditional pieces join with their neighbours into one string, so the help names --png only
// in a build that accepts it.
const char *const kUsage =
    "usage: tavlo-shot [--text | --pbm | --texts"
#ifdef TAVLO_SHOT_PNG
    " | --png FILE"
#endif
    "]\n"
    "Writes what the LCD shows to standard output, read from /dev/fb0 through a read-only\n"
    "mapping (nothing is ever written to the device):\n"
    "  --text    the glass as text, '#' ink and '.' field, 64 rows of 132 (the default)\n"
    "  --pbm     a PBM picture (netpbm P4), 132 x 64, black for ink\n"
    "  --texts   the texts on the glass, one a line: x,y of the first character's cell,\n"
    "            \"reverse\" for light letters on ink, and the text in quotes\n"
#ifdef TAVLO_SHOT_PNG
    "  --png FILE  a PNG picture in FILE, in the panel's colours: 544 x 272, the glass\n"
    "            four times its size inside a field of 8 pixels on every side\n"
#endif
    "  --version print tavlo-shot's version\n"
    "Exit status: 0 written; 1 /dev/fb0 cannot be opened, asked or mapped, holds less\n"
    "than the panel, or the output cannot be written; 2 a bad command line.\n";

// Png is a value in every build, though without TAVLO_SHOT_PNG no option selects it.
enum class Format { Text, Pbm, Texts, Png };

using Glass = bool[panel::kHeight][panel::kWidth];

// Reads errno, so call it directly after the failed call, before a close() that could change it.
// The 1 it returns is the exit status that read_glass passes on.
int fail(const char *what) {
    fprintf(stderr, "tavlo-shot: %s %s: %s\n", what, kDevice, strerror(errno));
    return 1;
}

// The panel as it is now: the framebuffer mapped read-only, its first 1056 bytes copied
// at once (the program may redraw meanwhile), and decoded into the glass.
int read_glass(Glass &glass) {
    const int fd = open(kDevice, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("cannot open");
    fb_fix_screeninfo info = {};
    if (ioctl(fd, FBIOGET_FSCREENINFO, &info) != 0) {
        const int status = fail("cannot ask the size of");
        close(fd);
        return status;
    }
    // The copy below takes a fixed 1056 bytes (132 x 64 / 8), so a shorter memory is refused
    // before it is mapped. errno says nothing here, hence a message of its own instead of fail().
    if (info.smem_len < panel::kBytes) {
        fprintf(stderr, "tavlo-shot: %s holds %u bytes, less than the panel's %d\n", kDevice,
                info.smem_len, panel::kBytes);
        close(fd);
        return 1;
    }
    void *memory = mmap(nullptr, info.smem_len, PROT_READ, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        const int status = fail("cannot map");
        close(fd);
        return status;
    }
    uint8_t bytes[panel::kBytes];
    // Decoding uses this copy, so the mapping and the descriptor can both go before the loop
    // starts.
    memcpy(bytes, memory, sizeof bytes);
    munmap(memory, info.smem_len);
    close(fd);
    for (int y = 0; y < panel::kHeight; ++y)
        for (int x = 0; x < panel::kWidth; ++x) glass[y][x] = panel::pixel(bytes, x, y);
    return 0;
}

void write_text(const Glass &glass, FILE *out) {
    for (const auto &row : glass) {
        // 132 characters and the newline, with no terminating NUL: the row must be written by its
        // length, not as a string.
        char line[panel::kWidth + 1];
        for (int x = 0; x < panel::kWidth; ++x) line[x] = row[x] ? '#' : '.';
        line[panel::kWidth] = '\n';
        fwrite(line, 1, sizeof line, out);
    }
}

// Rows of whole bytes, the first pixel in the most significant bit, 1 for black.
void write_pbm(const Glass &glass, FILE *out) {
    fprintf(out, "P4\n%d %d\n", panel::kWidth, panel::kHeight);
    for (const auto &row : glass) {
        // 132 pixels take (132 + 7) / 8 = 17 bytes. The last byte holds four pixels, and its low
        // four bits stay 0 from the initialiser.
        uint8_t bytes[(panel::kWidth + 7) / 8] = {};
        // Pixel 10, for example, sets 0x80 >> 2 = 0x20 in byte 1.
        for (int x = 0; x < panel::kWidth; ++x)
            if (row[x]) bytes[x / 8] = static_cast<uint8_t>(bytes[x / 8] | 0x80 >> (x % 8));
        fwrite(bytes, 1, sizeof bytes, out);
    }
}

void write_texts(const Glass &glass, FILE *out) {
    glasstext::Text texts[64];
    const int kept = sizeof texts / sizeof texts[0];
    const int count = glasstext::read_texts(glass, texts, kept);
    // The second bound keeps the loop inside the array should the count be larger than the 64
    // places offered.
    for (int i = 0; i < count && i < kept; ++i) {
        char line[2 * glasstext::kMaxChars + 32];
        glasstext::format_text(texts[i], line, sizeof line);
        fprintf(out, "%s\n", line);
    }
}

#ifdef TAVLO_SHOT_PNG
int write_picture(const Glass &glass, const char *path) {
    glass::Glass picture;
    // The size comes from the destination, so picture.px must have the same element type and
    // dimensions as Glass.
    memcpy(picture.px, glass, sizeof picture.px);
    std::string error;
    if (tavlosim::write_png(path, picture, &error)) return 0;
    fprintf(stderr, "tavlo-shot: %s\n", error.c_str());
    return 1;
}
#endif

// A null argument means that help was asked for: standard output and status 0. Otherwise the
// refused option is named on standard error and the status is 2.
int usage(const char *refused) {
    if (refused) fprintf(stderr, "tavlo-shot: unknown option or missing value: %s\n", refused);
    fputs(kUsage, refused ? stderr : stdout);
    return refused ? 2 : 0;
}

}  // namespace

int tavlo_shot(int argc, char **argv, FILE *out) {
    Format format = Format::Text;
    const char *png_path = nullptr;
    // The last format option wins: "--pbm --text" writes text. Help, the version and a refused
    // option return at once, so what follows them is not looked at. A --png with no file after it
    // falls through to the refusal.
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (strcmp(arg, "--text") == 0)
            format = Format::Text;
        else if (strcmp(arg, "--pbm") == 0)
            format = Format::Pbm;
        else if (strcmp(arg, "--texts") == 0)
            format = Format::Texts;
#ifdef TAVLO_SHOT_PNG
        else if (strcmp(arg, "--png") == 0 && i + 1 < argc)
            format = Format::Png, png_path = argv[++i];
#endif
        else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0)
            return usage(nullptr);
        else if (strcmp(arg, "--version") == 0)
            return fprintf(out, "tavlo-shot %s\n", TAVLO_TOOLS_VERSION) < 0;
        else
            return usage(arg);
    }
    Glass glass;
    if (const int status = read_glass(glass)) return status;
    switch (format) {
    case Format::Text:
        write_text(glass, out);
        break;
    case Format::Pbm:
        write_pbm(glass, out);
        break;
    case Format::Texts:
        write_texts(glass, out);
        break;
    case Format::Png:
#ifdef TAVLO_SHOT_PNG
        return write_picture(glass, png_path);
#endif
        break;
    }
    (void)png_path;
    // Output may still sit in the stream's buffer. Flushing it here lets a failure show in the
    // exit status instead of passing unseen at exit.
    return fflush(out) == 0 ? 0 : 1;
}
