// The two text routines with any text, any attribute block and any box, font size and
// colour. Nothing may be written outside the attribute block or the text (which the
// routines only read), and a cursor that lcd_show_text scrolled stays within the text:
// scrolling never takes the cursor away.
//
// Input: the attribute block (7 bytes), x, y, width, height (16 bits each, little-endian),
// the font size, the colour (16 bits), one byte choosing the routine (bit 0 set:
// lcd_show_text), then the text up to the first NUL or the end.
#include <string.h>

#include <string>

#include "fuzz/bytes.h"
#include "fuzz/guarded.h"
#include "fuzz/harness.h"
#include "tavlo.h"

namespace {

constexpr uint8_t kNoCursor = 255;
constexpr size_t kLongestText = 400;  // several times what any box shows

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Bytes in(data, size);
    fuzz::Guarded attr_record(sizeof(TextAttr));
    TextAttr *attr = attr_record.as<TextAttr>();
    in.fill(attr, sizeof *attr);
    uint16_t x = in.take<uint16_t>(), y = in.take<uint16_t>();
    uint16_t width = in.take<uint16_t>(), height = in.take<uint16_t>();
    uint8_t font_size = in.byte();
    uint16_t color = in.take<uint16_t>();
    bool show = in.byte() & 1;
    const std::string text = in.text(kLongestText);

    fuzz::Guarded text_record(text.size() + 1);
    char *copy = text_record.as<char>();
    memcpy(copy, text.c_str(), text.size() + 1);

    const bool had_cursor = attr->cursor_index != kNoCursor;
    if (show)
        lcd_show_text(attr, x, y, width, height, copy, font_size, color);
    else
        lcd_draw_text(attr, x, y, width, height, copy, font_size, color);

    attr_record.check("the attribute block");
    text_record.check("the text");
    fuzz::require(memcmp(copy, text.c_str(), text.size() + 1) == 0, "the text was changed");
    fuzz::require(!show || !had_cursor || attr->cursor_index <= text.size(),
                  "a scrolled cursor beyond its text, or gone");
    fuzz::end_case();
    return 0;
}
