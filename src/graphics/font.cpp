// The built-in 12-pixel font: a constant blob of a 14-byte header (16-bit fields stored
// big-endian) and 256 glyph records of 28 bytes, record n for character code n. The
// printable glyphs come from the pictures in font_art.h and are turned into bits here,
// at compile time.
#include <stddef.h>

#include "graphics/font_art.h"
#include "tavlo.h"

namespace {

using font_art::GlyphArt;

constexpr int kHeaderSize = 14;
constexpr int kRecordSize = 28;
constexpr int kRecordCount = 256;
constexpr int kGlyphHeight = 12;
constexpr int kBlobSize = kHeaderSize + kRecordCount * kRecordSize;

static_assert(sizeof(FontHeader) == kHeaderSize, "FontHeader is 14 bytes");
static_assert(sizeof(Glyph) == kRecordSize, "Glyph is 28 bytes");
static_assert(kBlobSize == 0x1C0E, "the header names the blob's length");

struct FontBlob {
    uint8_t header[kHeaderSize];
    Glyph glyphs[kRecordCount];
};
static_assert(sizeof(FontBlob) == kBlobSize, "no padding between header and records");
static_assert(offsetof(FontBlob, glyphs) == kHeaderSize, "record 0 follows the header");

constexpr int length_of(const char *text) {
    int n = 0;
    while (text[n] != '\0') n++;
    return n;
}

// Every row as wide as the first, only '#' and '.', the bits fit the record, ink only in
// rows 2 to 10 and never in the rightmost column (the gap to the next character).
constexpr bool art_is_well_formed(const GlyphArt &art) {
    int width = length_of(art.rows[0]);
    if (width < 1 || width * kGlyphHeight > 8 * static_cast<int>(sizeof(Glyph::bits))) return false;
    for (int r = 0; r < kGlyphHeight; r++) {
        const char *row = art.rows[r];
        if (length_of(row) != width) return false;
        for (int c = 0; c < width; c++) {
            if (row[c] != '#' && row[c] != '.') return false;
            if (row[c] == '#' && (r < 2 || r > 10 || c == width - 1)) return false;
        }
    }
    return true;
}

// The printable pictures are complete, in code order and well formed.
constexpr bool printable_art_is_sound() {
    constexpr int count = sizeof(font_art::kPrintable) / sizeof(font_art::kPrintable[0]);
    if (count != 126 - 33 + 1) return false;
    for (int i = 0; i < count; i++) {
        const GlyphArt &art = font_art::kPrintable[i];
        if (art.code != 33 + i || !art_is_well_formed(art)) return false;
    }
    return true;
}
static_assert(printable_art_is_sound(), "font_art.h: one well-formed picture per code 33..126");
static_assert(art_is_well_formed(font_art::kBoxArt) && length_of(font_art::kBoxArt.rows[0]) == 7,
              "font_art.h: the box is 7 pixels wide");

constexpr Glyph glyph_from_art(const GlyphArt &art) {
    Glyph glyph{};
    int width = length_of(art.rows[0]);
    glyph.width = static_cast<uint8_t>(width);
    glyph.height = kGlyphHeight;
    for (int r = 0; r < kGlyphHeight; r++)
        for (int c = 0; c < width; c++)
            if (art.rows[r][c] == '#') {
                int n = c + r * width;
                glyph.bits[n / 8] = static_cast<uint8_t>(glyph.bits[n / 8] | (1 << (n % 8)));
            }
    return glyph;
}

constexpr Glyph blank_glyph(int width) {
    Glyph glyph{};
    glyph.width = static_cast<uint8_t>(width);
    glyph.height = kGlyphHeight;
    return glyph;
}

// Codes without a picture: most control codes show the box; tab, line feed, carriage
// return and the separators 28 to 31 show nothing. Of the upper half only 128 can be
// reached by the lookup; 129 to 159 mirror the control codes, 160 is a no-break space
// and 161 to 255 are left blank.
constexpr Glyph glyph_for(int code) {
    if (code >= 33 && code <= 126) return glyph_from_art(font_art::kPrintable[code - 33]);
    switch (code) {
    case 9:
    case 10:
    case 13:
    case 28:
    case 29:
    case 30:
    case 31:
    case 133:
        return blank_glyph(7);
    case 32:
    case 160:
        return blank_glyph(3);
    case 127:
        return blank_glyph(5);
    default:
        break;
    }
    if (code < 160) return glyph_from_art(font_art::kBoxArt);
    return blank_glyph(5);
}

constexpr void put_be16(uint8_t *field, int value) {
    field[0] = static_cast<uint8_t>(value >> 8);
    field[1] = static_cast<uint8_t>(value & 0xFF);
}

constexpr FontBlob build_font() {
    FontBlob blob{};
    put_be16(blob.header + offsetof(FontHeader, signature), 0xE0E1);
    put_be16(blob.header + offsetof(FontHeader, blob_size), kBlobSize);
    put_be16(blob.header + offsetof(FontHeader, tag), 0xA220);
    put_be16(blob.header + offsetof(FontHeader, first_code), 0);
    put_be16(blob.header + offsetof(FontHeader, last_code), kRecordCount - 1);
    put_be16(blob.header + offsetof(FontHeader, record_size), kRecordSize);
    put_be16(blob.header + offsetof(FontHeader, first_offset), kHeaderSize);
    for (int code = 0; code < kRecordCount; code++) blob.glyphs[code] = glyph_for(code);
    return blob;
}

constexpr FontBlob kFont = build_font();

int read_be16(const uint8_t *blob, size_t offset) { return (blob[offset] << 8) | blob[offset + 1]; }

}  // namespace

extern "C" {

// One font: the size is not looked at. Codes the lookup does not know draw as a space.
TAVLO_API const Glyph *font_get_data(int code, int size) {
    (void)size;
    if (code < 0 || code > 128) code = ' ';
    const uint8_t *blob = reinterpret_cast<const uint8_t *>(&kFont);
    int first_code = read_be16(blob, offsetof(FontHeader, first_code));
    int record_size = read_be16(blob, offsetof(FontHeader, record_size));
    int first_offset = read_be16(blob, offsetof(FontHeader, first_offset));
    return reinterpret_cast<const Glyph *>(blob + (code - first_code) * record_size + first_offset);
}

}  // extern "C"
