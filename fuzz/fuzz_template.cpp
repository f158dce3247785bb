// A screen template made from the fuzzer's bytes, loaded and shown, then a run of keys and
// blink ticks handed to the dialog's slots as the modal loop hands them (without its
// 50 ms sleeps). After every step: nothing written outside the template or the picture,
// every text of the dialog within its 63 characters, every cursor within its value.
//
// Input: one byte for the background (0 cleared, 1 filled, 2 a picture), one for the
// number of steps, one byte per step (0xF0 and above a blink tick, anything else a key
// code taken modulo 40, which leaves the codes above 35 as "any other key"), then the
// template record as it lies in memory: indexes, geometry, and texts with or without
// their NUL. A short input leaves the rest of the record zero.
#include <string.h>

#include <vector>

#include "fuzz/bytes.h"
#include "fuzz/guarded.h"
#include "fuzz/harness.h"
#include "tavlo.h"

namespace {

constexpr uint8_t kFirstBlinkStep = 0xF0;
constexpr uint8_t kKeyCodes = 40;

void check_field(const char (&field)[TAVLO_TEXT_SIZE], const char *what) {
    fuzz::require(strnlen(field, TAVLO_TEXT_SIZE) < TAVLO_TEXT_SIZE, what);
}

void check_dialog(const Dlg *dlg) {
    for (const Ctrl &ctrl : dlg->ctrls) {
        check_field(ctrl.label, "a label of the dialog without its NUL");
        check_field(ctrl.value, "a value of the dialog without its NUL");
        fuzz::require(ctrl.cursor_index <= strlen(ctrl.value), "a cursor beyond its value");
    }
}

// A confirmed form has written every value back into the template.
void check_written_back(const DisplayInfo *info) {
    for (const DisplayLine &line : info->lines)
        check_field(line.value, "a value written back without its NUL");
}

uintptr_t background_of(uint8_t choice, fuzz::Guarded &picture) {
    switch (choice % 3) {
    case 0:
        return 0;
    case 1:
        return 1;
    default:
        // Stripes, so that every byte of the picture is read as ink and as paper.
        for (size_t i = 0; i < picture.size(); ++i) picture.data()[i] = i % 3 ? 0x0F : 0xF0;
        return reinterpret_cast<uintptr_t>(picture.data());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Bytes in(data, size);
    fuzz::Guarded picture(TAVLO_LCD_BYTES);
    fuzz::Guarded record(sizeof(DisplayInfo));
    uint8_t background = in.byte();
    std::vector<uint8_t> steps(in.byte());
    in.fill(steps.data(), steps.size());
    DisplayInfo *info = record.as<DisplayInfo>();
    in.fill(info, sizeof *info);
    info->background = background_of(background, picture);

    Dlg *dlg = gp_dlgdisplay;
    fuzz::require(tavlo_open_display_info(info, 0) == 0,
                  "a screen shown without waiting gave a result");
    auto check = [&] {
        record.check("the template");
        picture.check("the background picture");
        check_dialog(dlg);
    };
    check();
    for (uint8_t step : steps) {
        if (step >= kFirstBlinkStep) {
            dlg->blink(dlg);
        } else if (dlg->handle_key(dlg, step % kKeyCodes) == TAVLO_RESULT_CONFIRMED) {
            check_written_back(info);
        }
        check();
    }
    fuzz::end_case();
    return 0;
}
