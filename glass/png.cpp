#include "glass/png.h"

#include <png.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "glass/lcd_colours.h"

namespace tavlosim {
namespace {

using Colour = LcdColour;
constexpr Colour kField = kLcdField;
constexpr Colour kInk = kLcdInk;
constexpr Colour kDiffers = {0xE0, 0x20, 0x20};  // a pixel where two screens differ

// 132 * 4 + 2 * 8 = 544 wide and 64 * 4 + 2 * 8 = 272 high.
constexpr int kPictureWidth = glass::kWidth * kPngScale + 2 * kPngMargin;
constexpr int kPictureHeight = glass::kHeight * kPngScale + 2 * kPngMargin;

// The colour of a pixel of the picture, given its place.
using Painter = std::function<Colour(int x, int y)>;

// One glass, scaled up, in a margin of the field; panel is the glass's place in a row of
// them.
Colour paint_glass(const glass::Glass &glass, int panel, int picture_x, int picture_y,
                   const std::function<bool(int, int)> &differs = {}) {
    const int x = (picture_x - panel * kPictureWidth - kPngMargin) / kPngScale;
    const int y = (picture_y - kPngMargin) / kPngScale;
    // The margin is tested on the undivided distance, because division rounds towards zero:
    // picture_x 6 lies in the margin, yet (6 - 8) / 4 is 0 and would pass for column 0.
    const int inside_x = picture_x - panel * kPictureWidth - kPngMargin;
    const bool inside =
        inside_x >= 0 && picture_y >= kPngMargin && x < glass::kWidth && y < glass::kHeight;
    // Returns before differs or at is called, so neither gets a place outside the glass.
    if (!inside) return kField;
    // An empty differs counts as false. Where it applies, red covers ink and field alike.
    if (differs && differs(x, y)) return kDiffers;
    return glass.at(x, y) ? kInk : kField;
}

// The glass row that a picture row shows, -1 in the margin: the rows of one are the same.
int glass_row_of(int picture_y) {
    // Picture rows 8 to 11 show glass row 0 and row 263 shows glass row 63; from 264 on it is
    // margin again.
    if (picture_y < kPngMargin || picture_y >= kPictureHeight - kPngMargin) return -1;
    return (picture_y - kPngMargin) / kPngScale;
}

// Writes into an open file, which stays open; `path` names it in an error.
bool write_picture_to(FILE *file, const std::string &path, int width, int height,
                      const Painter &paint, std::string *error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Made before the setjmp: libpng's longjmp on an error must not skip a destructor.
    std::vector<png_byte> row;
    // With no info the setjmp is skipped, as png itself may be null. A libpng error in any call
    // below comes back to this point and leaves through the same clean-up.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return *error = path + ": the PNG could not be written", false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        // A row like the one before is painted once: a report writes many pictures.
        if (y > 0 && glass_row_of(y) == glass_row_of(y - 1)) {
            // This holds only for painters whose colour depends on y through the glass row alone;
            // one that varied inside a square would lose its detail here. The margin rows share -1
            // and are repeated in the same way.
            png_write_row(png, row.data());
            continue;
        }
        row.clear();
        for (int x = 0; x < width; ++x) {
            const Colour colour = paint(x, y);
            row.insert(row.end(), {colour.r, colour.g, colour.b});
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The flush brings out write errors that the buffer still hides, while the file stays open for
    // its owner.
    return fflush(file) == 0 || (*error = path + ": " + strerror(errno), false);
}

bool write_picture(const std::string &path, int width, int height, const Painter &paint,
                   std::string *error) {
    FILE *file = fopen(path.c_str(), "wb");
    if (!file) return *error = path + ": " + strerror(errno), false;
    const bool written = write_picture_to(file, path, width, height, paint, error);
    // The file is closed in either case, but a failed close is reported only when no earlier error
    // has filled the text.
    if (fclose(file) != 0 && written) return *error = path + ": " + strerror(errno), false;
    return written;
}

Painter glass_painter(const glass::Glass &glass) {
    // The painter refers to the glass and does not copy it, so the glass must outlive it.
    return [&glass](int x, int y) { return paint_glass(glass, 0, x, y); };
}

bool darker_than_midway(const png_byte *pixel) {
    const int brightness = pixel[0] + pixel[1] + pixel[2];
    // The field adds up to 534 and the ink to 110, so the limit is 322: a sum below it is ink, and
    // 322 itself is field.
    return brightness < (kField.r + kField.g + kField.b + kInk.r + kInk.g + kInk.b) / 2;
}

}  // namespace

bool write_png(const std::string &path, const glass::Glass &glass, std::string *error) {
    return write_picture(path, kPictureWidth, kPictureHeight, glass_painter(glass), error);
}

bool write_png(FILE *file, const std::string &path, const glass::Glass &glass, std::string *error) {
    return write_picture_to(file, path, kPictureWidth, kPictureHeight, glass_painter(glass), error);
}

bool write_difference_png(FILE *file, const std::string &path, const glass::Glass &golden,
                          const glass::Glass &actual, std::string *error) {
    auto differs = [&](int x, int y) { return golden.at(x, y) != actual.at(x, y); };
    return write_picture_to(
        file, path, 3 * kPictureWidth, kPictureHeight,
        [&](int x, int y) {
            // Columns 0 to 543 are panel 0, 544 to 1087 panel 1, and the rest panel 2; paint_glass
            // takes the panel's offset off again.
            const int panel = x / kPictureWidth;
            if (panel == 0) return paint_glass(golden, 0, x, y);
            if (panel == 1) return paint_glass(actual, 1, x, y);
            return paint_glass(actual, 2, x, y, differs);
        },
        error);
}

bool read_png(FILE *file, const std::string &path, glass::Glass *glass, std::string *error) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_stdio(&image, file))
        return *error = path + ": " + image.message, false;
    // Tested before the pixels are allocated, so the size in the file cannot ask for more memory
    // than one picture needs. On this way out the image must be freed here; libpng does it itself
    // when a read call fails or finishes.
    if (image.width != kPictureWidth || image.height != kPictureHeight) {
        png_image_free(&image);
        return *error = path + ": not a picture of the glass (" + std::to_string(kPictureWidth) +
                        " x " + std::to_string(kPictureHeight) + ", as tavlo-sim writes them)",
               false;
    }
    // Has libpng convert grey or palette files to three bytes a pixel, which the index below
    // counts on.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without gaps. The glass is filled only after this
    // succeeds, so a failed read leaves it as it was.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return *error = path + ": " + image.message, false;
    // Each pixel of the glass by the middle of its square.
    for (int y = 0; y < glass::kHeight; ++y)
        for (int x = 0; x < glass::kWidth; ++x) {
            // Column 0 is read at 8 + 0 + 2 = 10 and column 131 at 8 + 524 + 2 = 534, two pixels
            // into the square and away from its edges.
            const int picture_x = kPngMargin + x * kPngScale + kPngScale / 2;
            const int picture_y = kPngMargin + y * kPngScale + kPngScale / 2;
            glass->px[y][x] =
                darker_than_midway(&pixels[3 * (picture_y * kPictureWidth + picture_x)]);
        }
    return true;
}

bool prepare_picture_folder(const std::string &folder, HeldFolder *held, std::string *error) {
    if (!held->hold(folder, true, error)) return *error = "--png " + *error, false;
    if (!held->writable(error)) return *error = "--png " + *error, false;
    return true;
}

bool write_png(const HeldFolder &folder, const std::string &name, const std::string &shown,
               const glass::Glass &glass, std::string *error) {
    return folder.write_file(
        name, shown,
        [&](FILE *file, std::string *failed) { return write_png(file, shown, glass, failed); },
        error);
}

}  // namespace tavlosim
