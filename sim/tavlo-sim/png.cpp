/*
 * Writes a glass as an RGB PNG through libpng, enlarged by kPngScale and with a margin of
 * kPngMargin on all sides. write_png opens the file and feeds libpng row by row, with fill_row
 * working out the colours from the glass. prepare_picture_folder makes the folder and tries it
 * with a temporary file, so a bad one can be reported before a picture is due.
 */
#include "sim/tavlo-sim/png.h"

#include <png.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tavlosim {
namespace {

struct Colour {
    png_byte r, g, b;
};
constexpr Colour kField = {0xB4, 0xC8, 0x9A};  // the unlit pale green of the panel
constexpr Colour kInk = {0x23, 0x2B, 0x20};

void fill_row(const devsim::Glass &glass, int picture_y, int width, std::vector<png_byte> &row) {
    row.clear();
    const int y = (picture_y - kPngMargin) / kPngScale;
    for (int picture_x = 0; picture_x < width; ++picture_x) {
        const int x = (picture_x - kPngMargin) / kPngScale;
        // The margin is tested on the picture's coordinates because division rounds towards zero:
        // with a scale of 4, the last margin pixel gives -1 / 4 = 0 and would pass for column 0.
        const bool inside = picture_x >= kPngMargin && picture_y >= kPngMargin &&
                            x < devsim::kWidth && y < devsim::kHeight;
        const Colour colour = inside && glass.at(x, y) ? kInk : kField;
        row.insert(row.end(), {colour.r, colour.g, colour.b});
    }
}

}  // namespace

bool write_png(const std::string &path, const devsim::Glass &glass, std::string *error) {
    FILE *file = fopen(path.c_str(), "wb");
    if (!file) return *error = path + ": " + strerror(errno), false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Made before the setjmp: libpng's longjmp on an error must not skip a destructor.
    std::vector<png_byte> row;
    // libpng jumps back here on an error in a later call, so this branch cleans up for those as
    // well as for a failed creation.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        return *error = path + ": the PNG could not be written", false;
    }
    const int width = devsim::kWidth * kPngScale + 2 * kPngMargin;
    const int height = devsim::kHeight * kPngScale + 2 * kPngMargin;
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        fill_row(glass, y, width, row);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may be written only in fclose, so a full disk can first show here.
    return fclose(file) == 0 || (*error = path + ": " + strerror(errno), false);
}

bool prepare_picture_folder(const std::string &folder, std::string *error) {
    // An existing path passes here, even a plain file; mkstemp then fails on it.
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
        return *error = "--png " + folder + ": " + strerror(errno), false;
    std::string probe = folder + "/.tavlo-sim-XXXXXX";
    const int fd = mkstemp(&probe[0]);
    if (fd < 0) return *error = "--png " + folder + ": " + strerror(errno), false;
    close(fd);
    unlink(probe.c_str());
    return true;
}

}  // namespace tavlosim
