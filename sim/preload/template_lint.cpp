/*
 * Turns a template about to be shown into records of its cut texts. When the measure is on, the
 * template goes through text_fit with the library's own font, cuts already told are dropped, and
 * the rest are copied field by field into link records and sent one by one. The flag and the set
 * of told cuts last as long as the process.
 */
#include "sim/preload/template_lint.h"

#include <stdio.h>
#include <string.h>

#include <mutex>
#include <set>
#include <string>

#include "sim/devices/devsim.h"
#include "sim/devices/next_symbol.h"
#include "sim/preload/link.h"
#include "sim/preload/link_client.h"
#include "sim/preload/text_fit.h"
#include "tavlo.h"

namespace {

namespace link = devsim::link;
namespace text_fit = devsim::text_fit;

using font_fn = const Glyph *(*)(int, int);
NEXT_SYMBOL_IF_ANY(next_font, font_get_data, font_fn)

bool g_enabled = false;

// A text longer than the record's field is shortened to fit and still ends in a null.
void copy_field(char (&field)[link::kTextField], const std::string &text) {
    snprintf(field, sizeof field, "%s", text.c_str());
}

// A screen shown again (the progress bar at every step) is told once.
bool first_time(const std::string &screen, const text_fit::Cut &cut) {
    static std::mutex mutex;
    // The set is left allocated, so a thread that shows a screen while the process exits still
    // finds it.
    static std::set<std::string> *told = new std::set<std::string>;
    const std::string key =
        screen + '\n' + std::to_string(cut.line) + (cut.value ? "v" : "l") + cut.text;
    std::lock_guard<std::mutex> lock(mutex);
    // Looking up and marking are one step under the lock, so of two threads showing the same
    // screen only one reports it.
    return told->insert(key).second;
}

void report_cut_texts(const DisplayInfo &info) {
    const font_fn font = next_font();
    if (!font) return;
    const std::string screen = text_fit::screen_name(info);
    for (const text_fit::Cut &cut : text_fit::cut_texts(info, font)) {
        if (!first_time(screen, cut)) continue;
        link::CutText record;
        record.line = static_cast<uint8_t>(cut.line);
        record.value = cut.value;
        record.characters = static_cast<uint8_t>(cut.characters);
        record.at_limit = cut.at_limit;
        record.pixels = static_cast<uint32_t>(cut.pixels);
        record.rows = static_cast<uint32_t>(cut.rows);
        record.at_us = devsim::now_us();
        copy_field(record.screen, screen);
        copy_field(record.text, cut.text);
        devsim::link_client::send_and_wait(&record, sizeof record);
    }
}

}  // namespace

namespace devsim {
namespace template_lint {

void enable() { g_enabled = true; }

void measure(const DisplayInfo *info) {
    if (info && g_enabled) report_cut_texts(*info);
}

}  // namespace template_lint
}  // namespace devsim
