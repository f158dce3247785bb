// The built-in 12-pixel font: a constant blob of a 14-byte header (16-bit fields stored
// big-endian) and 256 glyph records of 28 bytes, record n for character code n. The
// printable glyphs come from the pictures in font_art.h and are turned into bits here,
// at compile time.
#include <stddef.h>

#include "graphics/canvas.h"
#include "graphics/font_art.h"
#include "graphics/latin1_art.h"
#include "tavlo.h"

namespace {

using font_art::GlyphArt;

constexpr int kHeaderSize = 14;
constexpr int kRecordSize = 28;
constexpr int kRecordCount = 256;
constexpr int kGlyphHeight = 12;
constexpr int kBlobSize = kHeaderSize + kRecordCount * kRecordSize;
constexpr int kLatin1First = 160;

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

// A glyph's picture while it is composed.
constexpr int kWidest = 9;

struct Picture {
    int width;
    bool ink[kGlyphHeight][kWidest];
};

constexpr Picture picture_of(const GlyphArt &art) {
    Picture picture{};
    picture.width = length_of(art.rows[0]);
    for (int r = 0; r < kGlyphHeight; r++)
        for (int c = 0; c < picture.width && c < kWidest; c++)
            picture.ink[r][c] = art.rows[r][c] == '#';
    return picture;
}

// Ink only in rows 2 to 10, never in the rightmost column, and the bits fit the record.
constexpr bool picture_is_well_formed(const Picture &picture) {
    if (picture.width < 1 || picture.width > kWidest) return false;
    for (int r = 0; r < kGlyphHeight; r++)
        for (int c = 0; c < picture.width; c++)
            if (picture.ink[r][c] && (r < 2 || r > 10 || c == picture.width - 1)) return false;
    return true;
}

constexpr Glyph glyph_from_picture(const Picture &picture) {
    Glyph glyph{};
    glyph.width = static_cast<uint8_t>(picture.width);
    glyph.height = kGlyphHeight;
    for (int r = 0; r < kGlyphHeight; r++)
        for (int c = 0; c < picture.width; c++)
            if (picture.ink[r][c]) {
                int n = c + r * picture.width;
                glyph.bits[n / 8] = static_cast<uint8_t>(glyph.bits[n / 8] | (1 << (n % 8)));
            }
    return glyph;
}

constexpr Glyph glyph_from_art(const GlyphArt &art) { return glyph_from_picture(picture_of(art)); }

constexpr const GlyphArt &printable_art(char code) { return font_art::kPrintable[code - 33]; }

// ---- the upper half, ISO 8859-1, composed from latin1_art.h ------------------------------

constexpr bool same_row(const Picture &picture, int a, int b) {
    for (int c = 0; c < picture.width; c++)
        if (picture.ink[a][c] != picture.ink[b][c]) return false;
    return true;
}

// A capital's rows 2 to 8 pressed into rows 4 to 8, to leave room for a mark above it:
// rows equal to the one below them go first, then the middle one.
constexpr Picture pressed(const Picture &capital) {
    int rows[7] = {2, 3, 4, 5, 6, 7, 8};
    int count = 7;
    while (count > 5) {
        int drop = count / 2;
        for (int i = count - 2; i >= 0; i--)
            if (same_row(capital, rows[i], rows[i + 1])) drop = i;
        for (int i = drop; i + 1 < count; i++) rows[i] = rows[i + 1];
        count--;
    }
    Picture out{};
    out.width = capital.width;
    for (int i = 0; i < 5; i++)
        for (int c = 0; c < capital.width; c++) out.ink[4 + i][c] = capital.ink[rows[i]][c];
    return out;
}

// A small letter with rows 2 and 3 cleared: the "i" without its dot.
constexpr Picture without_top(Picture letter) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < letter.width; c++) letter.ink[r][c] = false;
    return letter;
}

// The mark in rows top and top + 1, centred over the letter's columns; a mark wider than
// the letter widens the glyph, the letter centred in it.
constexpr Picture with_mark(const Picture &letter, const latin1_art::Mark &mark, int top) {
    int mark_width = length_of(mark.rows[0]);
    int letter_columns = letter.width - 1;
    Picture out{};
    out.width = letter_columns < mark_width ? mark_width + 1 : letter.width;
    int shift = (out.width - letter.width) / 2;
    for (int r = 0; r < kGlyphHeight; r++)
        for (int c = 0; c < letter.width; c++) out.ink[r][c + shift] = letter.ink[r][c];
    int left = (out.width - 1 - mark_width) / 2;
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < mark_width; c++)
            if (mark.rows[r][c] == '#') out.ink[top + r][left + c] = true;
    return out;
}

// Turned by 180 degrees within rows 2 to 10 and the columns left of the gap.
constexpr Picture turned(const Picture &glyph) {
    Picture out{};
    out.width = glyph.width;
    for (int r = 2; r <= 10; r++)
        for (int c = 0; c < glyph.width - 1; c++)
            out.ink[12 - r][glyph.width - 2 - c] = glyph.ink[r][c];
    return out;
}

constexpr bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }

constexpr Picture accented(const latin1_art::Accented &letter) {
    Picture base = picture_of(printable_art(letter.base));
    if (letter.place == latin1_art::Place::Below) return with_mark(base, *letter.mark, 9);
    return with_mark(is_capital(letter.base) ? pressed(base) : without_top(base), *letter.mark, 2);
}

// The picture of an upper-half code and how many sources give it (exactly one each).
struct Upper {
    Picture picture;
    int sources;
};

constexpr Upper upper_picture(int code) {
    Upper upper{};
    if (code == latin1_art::kSoftHyphen) {
        upper.picture = picture_of(printable_art('-'));
        upper.sources++;
    }
    for (const latin1_art::Turned &glyph : latin1_art::kTurned)
        if (glyph.code == code) {
            upper.picture = turned(picture_of(printable_art(glyph.base)));
            upper.sources++;
        }
    for (const latin1_art::Accented &letter : latin1_art::kAccented)
        if (letter.code == code) {
            upper.picture = accented(letter);
            upper.sources++;
        }
    for (const GlyphArt &art : latin1_art::kDrawn)
        if (art.code == code) {
            upper.picture = picture_of(art);
            upper.sources++;
        }
    return upper;
}

constexpr bool upper_half_is_sound() {
    for (const GlyphArt &art : latin1_art::kDrawn)
        if (!art_is_well_formed(art)) return false;
    for (int code = kLatin1First; code <= 255; code++) {
        Upper upper = upper_picture(code);
        if (upper.sources != 1 || !picture_is_well_formed(upper.picture)) return false;
    }
    return true;
}
static_assert(upper_half_is_sound(),
              "latin1_art.h: one well-formed picture for each code 160..255");

constexpr Glyph blank_glyph(int width) {
    Glyph glyph{};
    glyph.width = static_cast<uint8_t>(width);
    glyph.height = kGlyphHeight;
    return glyph;
}

// Codes without a picture: most control codes show the box; tab, line feed, carriage
// return and the separators 28 to 31 show nothing. Of the upper half 128 can always be
// reached by the lookup, 160 to 255 with Latin-1 chosen; 129 to 159 mirror the control
// codes.
constexpr Glyph glyph_for(int code) {
    if (code >= 33 && code <= 126) return glyph_from_art(font_art::kPrintable[code - 33]);
    if (code >= kLatin1First) return glyph_from_picture(upper_picture(code).picture);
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
        return blank_glyph(3);
    case 127:
        return blank_glyph(5);
    default:
        break;
    }
    return glyph_from_art(font_art::kBoxArt);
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

// Read by every lookup, on any thread; written by tavlo_set_charset.
int g_charset = TAVLO_CHARSET_ASCII;

bool drawn_by_lookup(int code) {
    if (code >= 0 && code <= 128) return true;
    return code >= kLatin1First && code <= 255 &&
           __atomic_load_n(&g_charset, __ATOMIC_RELAXED) == TAVLO_CHARSET_LATIN1;
}

}  // namespace

extern "C" {

// One font: the size is not looked at. Codes the lookup does not know draw as a space.
TAVLO_API const Glyph *font_get_data(int code, int size) {
    (void)size;
    if (!drawn_by_lookup(code)) code = ' ';
    const uint8_t *blob = reinterpret_cast<const uint8_t *>(&kFont);
    int first_code = read_be16(blob, offsetof(FontHeader, first_code));
    int record_size = read_be16(blob, offsetof(FontHeader, record_size));
    int first_offset = read_be16(blob, offsetof(FontHeader, first_offset));
    return reinterpret_cast<const Glyph *>(blob + (code - first_code) * record_size + first_offset);
}

TAVLO_API int tavlo_set_charset(int charset) {
    if (charset != TAVLO_CHARSET_ASCII && charset != TAVLO_CHARSET_LATIN1) return -1;
    __atomic_store_n(&g_charset, charset, __ATOMIC_RELAXED);
    // A line drawn before no longer follows from its text as the new glyphs lay it out:
    // the next drawing of it is whole.
    g_shadow_writes++;
    return 0;
}

}  // extern "C"
