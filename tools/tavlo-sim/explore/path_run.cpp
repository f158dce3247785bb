#include "tools/tavlo-sim/explore/path_run.h"

#include <stdlib.h>

#include <algorithm>
#include <sstream>

#include "tools/tavlo-sim/explore/screen_identity.h"
#include "tools/tavlo-sim/report/screen_coverage.h"
#include "tools/tavlo-sim/scenario/stepped_host.h"
#include "tools/tavlo-sim/scenario_run.h"

namespace tavlosim {
namespace {

// How far the clock goes at a time while the keypad is closed.
constexpr uint64_t kClosedStepUs = 10000000;
// The glasses that a run's record keeps at most.
constexpr size_t kMostGlasses = 4096;
// How far past the rest the run looks for the next glass.
constexpr uint64_t kLookAheadUs = 500000;

// What a run sees after its action, taken as it comes.
class Watch {
public:
    Watch(SteppedHost &host, RunRecord *record) : host_(host), record_(record) {
        host_.watch_screens(&library_);
        host_.watch_glass(
            [this](const glass::Glass &glass, uint64_t at_us) { seen(glass, at_us); });
    }

    // From now on every glass, line and screen of the library is the action's.
    void start() {
        watching_ = true;
        lines_seen_ = host_.log().count();
        library_ = CoverageRun();
    }

    void take_lines(std::vector<std::string> *into) {
        const LogWindow &log = host_.log();
        const uint64_t added = log.count() - lines_seen_;
        lines_seen_ = log.count();
        const size_t kept = static_cast<size_t>(std::min<uint64_t>(added, log.lines().size()));
        into->insert(into->end(), log.lines().end() - static_cast<long>(kept), log.lines().end());
    }

    // When the screen last changed (a blink of the cursor is no change).
    uint64_t changed_us() const { return changed_us_; }
    void changed_at_least(uint64_t us) { changed_us_ = std::max(changed_us_, us); }

private:
    void seen(const glass::Glass &glass, uint64_t at_us) {
        const bool changed = !any_ || !only_blink(last_, glass);
        last_ = glass;
        any_ = true;
        if (!watching_) return;
        if (changed) changed_us_ = std::max(changed_us_, at_us);
        SeenGlass seen;
        seen.at_us = at_us;
        seen.glass = glass;
        take_lines(&seen.log);
        for (const std::string &name : library_.called) seen.library.insert("called " + name);
        for (const std::string &title : library_.titles) seen.library.insert("title " + title);
        library_ = CoverageRun();
        // A host that never stops drawing costs a bounded record: past the bound each
        // glass takes the place of the one before, so the last is still the last.
        if (record_->seen.size() == kMostGlasses) record_->seen.pop_back();
        record_->seen.push_back(seen);
    }

    SteppedHost &host_;
    RunRecord *const record_;
    CoverageRun library_;
    bool watching_ = false, any_ = false;
    glass::Glass last_;
    uint64_t lines_seen_ = 0, changed_us_ = 0;
};

// Lets the clock run until the host reads keys on a screen that has stood still for
// kRestUs, or ends; false when it stops answering.
bool come_to_rest(SteppedHost &host, const Watch &watch) {
    const uint64_t from = host.now_us();
    while (!host.ended()) {
        uint64_t opened;
        uint64_t until = host.now_us() + kClosedStepUs;
        if (host.keypad_open(&opened)) {
            const uint64_t rest = std::max(opened + kScriptStartUs, watch.changed_us() + kRestUs);
            until = std::min(rest, from + kRestlessUs);
            if (host.now_us() >= until) return true;
        }
        // No screen stops the clock early: a scenario's wait never holds it back either,
        // and a host's threads may see the difference.
        if (host.run_until(until) == SteppedHost::Silent) return false;
    }
    return true;
}

// The rest moved to halfway between the glasses before and after it. A glass that comes
// at the very time a wait ends may be taken before that wait's end or after it, as the
// host's threads happen to reach it; between two glasses the screen is certain, so the
// scenario that waits until then checks the same glass every time.
void settle_between_glasses(SteppedHost &host, RunRecord *record) {
    const uint64_t rested = record->rest_us;
    if (host.run_until(rested + kLookAheadUs) == SteppedHost::Silent) return;
    if (host.ended()) {
        record->rest_us = host.now_us();
        return;
    }
    uint64_t before = record->action_end_us, after = rested + kLookAheadUs;
    for (const SeenGlass &seen : record->seen)
        if (seen.at_us <= rested)
            before = std::max(before, seen.at_us);
        else
            after = std::min(after, seen.at_us);
    record->rest_us = before + (after - before) / 2;
    while (!record->seen.empty() && record->seen.back().at_us > record->rest_us)
        record->seen.pop_back();
}

std::string escaped(const std::string &text) {
    std::string out;
    for (const char c : text) out += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : std::string(1, c);
    return out;
}

std::string unescaped(const std::string &text) {
    std::string out;
    for (size_t at = 0; at < text.size(); ++at)
        if (text[at] == '\\' && at + 1 < text.size())
            out += text[++at] == 'n' ? '\n' : text[at];
        else
            out += text[at];
    return out;
}

std::string glass_hex(const glass::Glass &glass) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (int y = 0; y < glass::kHeight; ++y)
        for (int x = 0; x < glass::kWidth; x += 4) {
            int nibble = 0;
            for (int bit = 0; bit < 4; ++bit) nibble |= glass.at(x + bit, y) << bit;
            hex += kDigits[nibble];
        }
    return hex;
}

bool glass_of_hex(const std::string &hex, glass::Glass *glass) {
    if (hex.size() != static_cast<size_t>(glass::kWidth / 4 * glass::kHeight)) return false;
    size_t at = 0;
    for (int y = 0; y < glass::kHeight; ++y)
        for (int x = 0; x < glass::kWidth; x += 4) {
            const char c = hex[at++];
            const int nibble = c >= 'a' && c <= 'f' ? c - 'a' + 10 : c - '0';
            if (nibble < 0 || nibble > 15) return false;
            for (int bit = 0; bit < 4; ++bit) glass->px[y][x + bit] = nibble >> bit & 1;
        }
    return true;
}

}  // namespace

static_assert(glass::kWidth % 4 == 0, "a glass row is whole hex digits");

RunRecord run_path(const ExploreHost &explored, const Path &path,
                   const std::optional<Action> &last) {
    RunRecord record;
    SteppedHost host(false);
    Watch watch(host, &record);
    if (!last) watch.start();
    if (!host.start(explored.argv, explored.folder, explored.allow_commands, &record.failure,
                    true)) {
        record.started = false;
        return record;
    }
    std::vector<Step> steps;
    if (last) {
        steps = path_steps(path);
        steps.push_back(action_step(*last));
    }
    StepDriver driver(host);
    for (size_t i = 0; i < steps.size() && record.failure.empty(); ++i) {
        if (i + 1 == steps.size()) watch.start();
        driver.run(steps[i], &record.failure);
    }
    record.action_end_us = host.now_us();
    watch.changed_at_least(record.action_end_us);
    if (record.failure.empty()) record.silent = !come_to_rest(host, watch);
    record.rest_us = host.now_us();
    if (!record.silent && !host.ended()) settle_between_glasses(host, &record);
    watch.take_lines(&record.log);
    uint64_t opened;
    record.keypad_open = !host.ended() && host.keypad_open(&opened);
    record.ended = host.ended();
    record.ceiling = host.at_ceiling();
    record.wait_status = host.wait_status();
    record.cuts = host.cut_texts().notes();
    host.end();
    record.run_log.assign(host.log().lines().begin(), host.log().lines().end());
    record.whole_log = host.log().dropped() == 0;
    return record;
}

std::string record_text(const RunRecord &record) {
    std::ostringstream text;
    text << "run " << record.started << ' ' << record.action_end_us << ' ' << record.rest_us << ' '
         << record.keypad_open << ' ' << record.ended << ' ' << record.ceiling << ' '
         << record.silent << ' ' << record.wait_status << ' ' << record.whole_log << '\n';
    text << "failure " << escaped(record.failure) << '\n';
    for (const SeenGlass &seen : record.seen) {
        for (const std::string &line : seen.log) text << "log " << escaped(line) << '\n';
        for (const std::string &item : seen.library) text << "lib " << escaped(item) << '\n';
        text << "glass " << seen.at_us << ' ' << glass_hex(seen.glass) << '\n';
    }
    for (const std::string &line : record.log) text << "log " << escaped(line) << '\n';
    for (const std::string &cut : record.cuts) text << "cut " << escaped(cut) << '\n';
    for (const std::string &line : record.run_log) text << "all " << escaped(line) << '\n';
    text << "end\n";
    return text.str();
}

bool parse_record(const std::string &text, RunRecord *record) {
    std::istringstream lines(text);
    std::string line;
    SeenGlass next;
    bool head = false;
    while (std::getline(lines, line)) {
        const size_t space = line.find(' ');
        const std::string kind = line.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (kind == "run") {
            std::istringstream fields(rest);
            head = static_cast<bool>(fields >> record->started >> record->action_end_us >>
                                     record->rest_us >> record->keypad_open >> record->ended >>
                                     record->ceiling >> record->silent >> record->wait_status >>
                                     record->whole_log);
        } else if (kind == "failure") {
            record->failure = unescaped(rest);
        } else if (kind == "log") {
            next.log.push_back(unescaped(rest));
        } else if (kind == "lib") {
            next.library.insert(unescaped(rest));
        } else if (kind == "glass") {
            const size_t gap = rest.find(' ');
            if (gap == std::string::npos) return false;
            next.at_us = strtoull(rest.substr(0, gap).c_str(), nullptr, 10);
            if (!glass_of_hex(rest.substr(gap + 1), &next.glass)) return false;
            record->seen.push_back(next);
            next = SeenGlass();
        } else if (kind == "all") {
            record->run_log.push_back(unescaped(rest));
        } else if (kind == "cut") {
            record->cuts.push_back(unescaped(rest));
        } else if (kind == "end") {
            record->log = next.log;
            return head;
        }
    }
    return false;
}

}  // namespace tavlosim
