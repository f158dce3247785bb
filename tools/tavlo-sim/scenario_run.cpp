#include "tools/tavlo-sim/scenario_run.h"

#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>

#include "tavlo.h"
#include "tools/tavlo-sim/link/message_notes.h"
#include "tools/tavlo-sim/run/exit_status.h"
#include "glass/glass_reading.h"
#include "glass/golden_screen.h"
#include "glass/progress_screen.h"
#include "tools/tavlo-sim/report/screen_coverage.h"
#include "tools/tavlo-sim/keys/key_script.h"
#include "tools/tavlo-sim/report/html_report.h"
#include "tools/tavlo-sim/report/junit.h"
#include "tools/tavlo-sim/link/printed_screen.h"
#include "tools/tavlo-sim/link/visible_text.h"
#include "tools/tavlo-sim/run/log_level.h"
#include "tools/tavlo-sim/scenario/scenario.h"
#include "tools/tavlo-sim/scenario/stepped_host.h"
#include "tools/tavlo-sim/keys/typing.h"

namespace tavlosim {
namespace {

constexpr uint64_t kKeypadLookUs = 100000;  // how often a press looks for the keypad
constexpr uint64_t kLogLookUs = 10000;      // how often wait-log looks at the log
constexpr size_t kLogLinesReported = 12;

std::string quoted(const std::string &text) { return "\"" + text + "\""; }

std::string indented(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines) text += "    " + line + "\n";
    return text;
}

std::string texts_or_none(const devsim::Glass &glass) {
    std::vector<std::string> lines = text_lines(glass);
    if (const std::optional<int> percentage = progress_of(glass))
        lines.push_back("progress " + std::to_string(*percentage) + " %");
    return lines.empty() ? "    (no text)\n" : indented(lines);
}

// A step's percentages count as the bars that the library draws for them: 51 % passes
// on the bar of 50 %, which is the bar of 51 % too (glass/progress_screen.h).
int as_drawn(int percentage) {
    return glasstext::percentage_of_bar(glasstext::bar_columns(percentage));
}

bool progress_within(const devsim::Glass &glass, int low, int high) {
    const std::optional<int> shown = progress_of(glass);
    return shown && *shown >= as_drawn(low) && *shown <= as_drawn(high);
}

std::string progress_seen(const devsim::Glass &glass) {
    if (const std::optional<int> shown = progress_of(glass))
        return "the bar shows " + std::to_string(*shown) + " %";
    return "no progress screen is shown; it shows\n" + texts_or_none(glass);
}

std::string hex(uint32_t word) {
    char text[16];
    snprintf(text, sizeof text, "0x%x", word);
    return text;
}

// The steps that the host's clock may run in; a check between two of them looks at the
// moment and leaves the frames to the wait after it.
bool lets_time_pass(const Step &step) {
    return step.as<steps::Press>() || step.as<steps::Type>() || step.as<steps::Wait>() ||
           step.as<steps::WaitText>() || step.as<steps::WaitProgress>() ||
           step.as<steps::WaitLog>() || step.as<steps::ExpectExit>();
}

// The host could not be waited for: it said nothing, or the watchdog ended the run.
bool gave_up(SteppedHost::Outcome outcome) {
    return outcome == SteppedHost::Silent || outcome == SteppedHost::Stuck;
}

}  // namespace

// The steps of one scenario against one run of the host. Each gives false when it fails,
// with what was expected and what was seen.
class StepRunner {
public:
    StepRunner(SteppedHost &host, bool update, const HeldFolder &goldens)
        : host_(host), update_(update), goldens_(goldens) {}

    // Before the host starts: every expect-log pattern is looked for in each line as it
    // comes, so that the log need not be kept.
    void watch_log(const Scenario &scenario) {
        for (const Step &step : scenario.steps)
            if (const steps::ExpectLog *log = step.as<steps::ExpectLog>())
                watched_[&step] = host_.log().watch(log->pattern);
            else if (const steps::WaitLog *wait = step.as<steps::WaitLog>())
                watched_[&step] = host_.log().watch(wait->pattern, true);
            else if (const steps::ExpectNoLog *none = step.as<steps::ExpectNoLog>())
                watched_[&step] = host_.log().watch(none->pattern, true);
    }

    bool run(const Step &step, const Step *next) {
        if (lets_time_pass(step)) host_.begin_step();
        const bool passed =
            std::visit([&](const auto &fields) { return run_step(step, fields); }, step.fields);
        if (!passed) return false;
        // A crash fails the step it happened in, unless the next step expects it.
        if (host_.ended() && WIFSIGNALED(host_.wait_status()) && !step.as<steps::ExpectExit>() &&
            !(next && next->as<steps::ExpectExit>()))
            return fail("the host to go on", "it " + host_.state());
        return true;
    }

    const std::string &expected() const { return expected_; }
    const std::string &actual() const { return actual_; }

    // --update: the golden pictures, written once the host has ended so that none of its
    // processes is there to change them after. False with the error of the first that
    // cannot be written.
    bool write_updates(std::string *error) {
        for (const auto &update : updates_) {
            const ScreenCheck check = update_screen(update.first, update.second);
            if (!check.passed) return *error = check.message, false;
            printf("  %s\n", check.message.c_str());
        }
        return true;
    }
    // The keys pressed since the last call, named as a script names them.
    std::vector<std::string> take_keys() {
        std::vector<std::string> keys;
        keys.swap(keys_);
        return keys;
    }

private:
    bool fail(const std::string &expected, const std::string &actual) {
        expected_ = expected;
        actual_ = actual;
        return false;
    }

    // After a wait that did not end as it should.
    bool fail_wait(SteppedHost::Outcome outcome, const std::string &expected) {
        if (outcome == SteppedHost::Stuck) return fail(expected, host_.stuck_report());
        if (outcome == SteppedHost::Silent)
            return fail(expected, "the host has neither drawn, written, slept nor ended for " +
                                      std::to_string(kHostPatienceMs / 1000) + " s of real time");
        return fail(expected, "the host " + host_.state() + " at " + seconds(host_.now_us()));
    }

    bool advance_to(uint64_t at_us, const std::string &expected) {
        const SteppedHost::Outcome outcome = host_.run_until(at_us);
        return outcome == SteppedHost::Reached || fail_wait(outcome, expected);
    }

    // A key goes in once the keypad has been open long enough for the first poll's wait
    // (as in a key script, kScriptStartUs after its opening).
    bool keypad_ready() {
        const std::string expected = "a host that reads keys";
        const uint64_t deadline = host_.now_us() + kDefaultTimeoutUs;
        uint64_t opened;
        while (!host_.keypad_open(&opened)) {
            if (host_.now_us() >= deadline)
                return fail(expected, "nothing has opened the keypad in " +
                                          seconds(kDefaultTimeoutUs) + " of virtual time");
            if (!advance_to(std::min(deadline, host_.now_us() + kKeypadLookUs), expected))
                return false;
        }
        return advance_to(opened + kScriptStartUs, expected);
    }

    bool press_keys(const std::vector<ScriptedPress> &presses, bool typing) {
        if (!keypad_ready()) return false;
        uint64_t start = host_.now_us();
        // Typing a letter under the key that typed the last one waits for its window to close.
        if (typing && presses.front().code == last_tap_code_)
            start = std::max(start, last_tap_us_ + kPressGapUs + kSameKeyPauseUs);
        for (const ScriptedPress &press : presses) {
            const uint64_t at = start + press.offset_us;
            if (!advance_to(at, "the host to take the keys")) return false;
            host_.press(press.code);
            keys_.push_back(key_word(press.code));
            if (is_multitap_key(press.code))
                last_tap_code_ = press.code, last_tap_us_ = at;
            else if (press.code != TAVLO_KEY_INPUT_MODE)
                last_tap_code_ = 0;
        }
        // Time for the host to take the last key; it may well end on it.
        const SteppedHost::Outcome outcome =
            host_.run_until(start + presses.back().offset_us + kPressGapUs);
        return !gave_up(outcome) || fail_wait(outcome, "the host to take the keys");
    }

    bool run_step(const Step &, const steps::Press &press) {
        return press_keys(press.presses, false);
    }

    bool run_step(const Step &, const steps::Type &type) {
        const Typing typing = keys_for(type.text, mode_shown(host_.glass()));
        return typing.presses.empty() || press_keys(typing.presses, true);
    }

    bool run_step(const Step &, const steps::Wait &wait) {
        const SteppedHost::Outcome outcome = host_.run_until(host_.now_us() + wait.us);
        return !gave_up(outcome) || fail_wait(outcome, "the host to run on");
    }

    // A wait-text or wait-progress: the glass passes on a frame since the step before began
    // or within the time-out; when it does not, seen says what the glass shows instead.
    bool wait_for_glass(const std::function<bool(const devsim::Glass &)> &reached,
                        uint64_t timeout_us, const std::string &expected,
                        const std::function<std::string(const devsim::Glass &)> &seen) {
        if (host_.shown_lately(reached)) return true;
        const SteppedHost::Outcome outcome = host_.run_until(host_.now_us() + timeout_us, reached);
        if (outcome == SteppedHost::Stopped) return true;
        if (outcome == SteppedHost::Reached)
            return fail(expected,
                        "it did not; at " + seconds(host_.now_us()) + " " + seen(host_.glass()));
        return fail_wait(outcome, expected);
    }

    bool run_step(const Step &, const steps::WaitText &step) {
        return wait_for_glass(
            [&](const devsim::Glass &glass) { return shows(glass, step.text); }, step.timeout_us,
            "the glass to show " + quoted(step.text) + " within " + seconds(step.timeout_us),
            [](const devsim::Glass &glass) { return "it shows\n" + texts_or_none(glass); });
    }

    bool run_step(const Step &, const steps::WaitProgress &step) {
        return wait_for_glass(
            [&](const devsim::Glass &glass) { return progress_within(glass, step.percent, 100); },
            step.timeout_us,
            "the progress bar to reach " + std::to_string(step.percent) + " % within " +
                seconds(step.timeout_us),
            progress_seen);
    }

    bool run_step(const Step &, const steps::ExpectProgress &step) {
        if (progress_within(host_.glass(), step.low, step.high)) return true;
        const std::string range =
            step.low == step.high ? std::to_string(step.low)
                                  : std::to_string(step.low) + " to " + std::to_string(step.high);
        return fail("the progress bar at " + range + " %",
                    "at " + seconds(host_.now_us()) + " " + progress_seen(host_.glass()));
    }

    bool expect_text(const std::string &text, bool wanted) {
        if (shows(host_.glass(), text) == wanted) return true;
        return fail(
            std::string(wanted ? "the glass shows " : "the glass does not show ") + quoted(text),
            "at " + seconds(host_.now_us()) + " it shows\n" + texts_or_none(host_.glass()));
    }

    bool run_step(const Step &, const steps::ExpectText &step) {
        return expect_text(step.text, true);
    }

    bool run_step(const Step &, const steps::ExpectNoText &step) {
        return expect_text(step.text, false);
    }

    bool run_step(const Step &, const steps::ExpectScreen &step) {
        const GoldenPlace place = {&goldens_, step.golden, step.path};
        if (update_) return updates_.emplace_back(place, host_.glass()), true;
        const ScreenCheck check = check_screen(place, step.golden_screen, host_.glass());
        if (check.passed) return true;
        return fail("the screen of " + step.path, check.message + "\n" + check.rows);
    }

    bool run_step(const Step &step, const steps::ExpectLog &log) {
        if (host_.log().settle(watched_.at(&step))) return true;
        return fail("a log line that matches " + quoted(log.text), "none does");
    }

    // The clock runs on in short steps, each to a moment where every line written before
    // it has come: the same line ends the wait at the same time on every run.
    bool run_step(const Step &step, const steps::WaitLog &wait) {
        const size_t watched = watched_.at(&step);
        const uint64_t since = host_.lines_before_previous_step();
        const uint64_t deadline = host_.now_us() + wait.timeout_us;
        const std::string expected =
            "a log line that matches " + quoted(wait.text) + " within " + seconds(wait.timeout_us);
        while (!host_.log().matched_after(watched, since)) {
            if (host_.ended() || host_.now_us() >= deadline)
                return fail(expected, "none came; at " + seconds(host_.now_us()) + " the host " +
                                          (host_.ended() ? "had " + host_.state() : "runs"));
            const SteppedHost::Outcome outcome =
                host_.run_until(std::min(deadline, host_.now_us() + kLogLookUs));
            if (outcome == SteppedHost::Silent) return fail_wait(outcome, expected);
        }
        host_.log().settle(watched);
        return true;
    }

    bool run_step(const Step &step, const steps::ExpectNoLog &none) {
        const size_t watched = watched_.at(&step);
        const bool matched = host_.log().matched_after(watched, host_.lines_before_step());
        const std::string line = host_.log().newest_match(watched);
        host_.log().settle(watched);
        if (!matched) return true;
        return fail("no log line since the step before that matches " + quoted(none.text),
                    "one does: " + line);
    }

    bool run_step(const Step &, const steps::ExpectLeds &step) {
        const devsim::link::Lights &lights = host_.lights();
        const bool same = (!step.led || lights.led == *step.led) &&
                          (!step.ext_led || lights.ext_led == *step.ext_led) &&
                          (!step.backlight || lights.backlight == *step.backlight);
        if (same) return true;
        std::string expected;
        auto add = [&](const std::optional<uint32_t> &word, const char *name) {
            if (word)
                expected += (expected.empty() ? "" : ", ") + std::string(name) + " " + hex(*word);
        };
        add(step.led, "LED");
        add(step.ext_led, "ext LED");
        add(step.backlight, "backlight");
        return fail(expected, "LED " + hex(lights.led) + ", ext LED " + hex(lights.ext_led) +
                                  ", backlight " + hex(lights.backlight));
    }

    bool run_step(const Step &, const steps::ExpectExit &step) {
        const std::string expected = "the host to end with status " + std::to_string(step.status);
        if (!host_.ended()) {
            const SteppedHost::Outcome outcome = host_.run_until(host_.now_us() + step.timeout_us);
            if (outcome == SteppedHost::Reached)
                return fail(expected + " within " + seconds(step.timeout_us),
                            "it still runs at " + seconds(host_.now_us()));
            if (gave_up(outcome)) return fail_wait(outcome, expected);
        }
        const int status = exit_code_of(host_.wait_status());
        return status == step.status || fail(expected, "it " + host_.state());
    }

    bool run_step(const Step &, const steps::Fault &step) {
        if (host_.ended())
            return fail("a running host to take the fault",
                        "it " + host_.state() + " at " + seconds(host_.now_us()));
        host_.set_fault(step.fault, step.set, step.line);
        return true;
    }

    bool run_step(const Step &, const steps::ExpectNoCutText &) {
        const CutTexts &cuts = host_.cut_texts();
        if (cuts.empty()) return true;
        return fail("no text cut on the glass", std::to_string(cuts.size()) +
                                                    (cuts.size() == 1 ? " is" : " are") + ":\n" +
                                                    indented(cuts.notes()));
    }

    SteppedHost &host_;
    const bool update_;
    const HeldFolder &goldens_;
    std::vector<std::pair<GoldenPlace, glass::Glass>> updates_;
    std::map<const Step *, size_t> watched_;  // in the log window
    std::string expected_, actual_;
    uint16_t last_tap_code_ = 0;  // the multi-tap key pressed last, while it may cycle
    uint64_t last_tap_us_ = 0;
    std::vector<std::string> keys_;
};

StepDriver::StepDriver(SteppedHost &host) : runner_(new StepRunner(host, false, no_goldens_)) {}

StepDriver::~StepDriver() = default;

bool StepDriver::run(const Step &step, std::string *failure) {
    if (runner_->run(step, nullptr)) return true;
    *failure = "expected " + runner_->expected() + "; " + runner_->actual();
    return false;
}

namespace {

// Each step's result, taken as the steps run; with details, what the HTML report shows of
// it too.
class StepRecorder {
public:
    StepRecorder(const Scenario &scenario, bool details, ScenarioResult *result)
        : scenario_(scenario), details_(details), result_(result) {
        for (const Step &step : scenario.steps) {
            StepResult recorded;
            recorded.line = step.line;
            recorded.written = step.written;
            result_->steps.push_back(recorded);
        }
    }

    void start_step() { started_ = std::chrono::steady_clock::now(); }

    const StepResult &end_step(size_t index, bool passed, StepRunner &runner,
                               const SteppedHost &host) {
        StepResult &step = result_->steps[index];
        step.verdict = passed ? StepResult::Passed : StepResult::Failed;
        step.at_us = host.now_us();
        step.real_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
        if (!passed) {
            step.expected = runner.expected();
            step.actual = runner.actual();
        }
        if (!details_) return step;
        step.glass = host.glass();
        step.keys = runner.take_keys();
        take_log(host.log(), &step);
        if (passed) return step;
        if (const steps::ExpectScreen *screen = scenario_.steps[index].as<steps::ExpectScreen>()) {
            step.has_golden = screen->golden_screen.found;
            step.golden = screen->golden_screen.glass;
        }
        return step;
    }

private:
    void take_log(const LogWindow &log, StepResult *step) {
        const uint64_t added = log.count() - log_seen_;
        log_seen_ = log.count();
        const uint64_t kept = std::min<uint64_t>(added, log.lines().size());
        step->log_dropped = added - kept;
        step->log.clear();
        for (auto line = log.lines().end() - static_cast<long>(kept); line != log.lines().end();
             ++line)
            if (written_out(*line)) step->log.push_back(*line);
    }

    const Scenario &scenario_;
    const bool details_;
    ScenarioResult *const result_;
    std::chrono::steady_clock::time_point started_;
    uint64_t log_seen_ = 0;
};

// Everything the report of a failed step gives.
std::string failure_report(const Scenario &scenario, const Step &step, const StepRunner &runner,
                           const SteppedHost &host) {
    std::string report = scenario.file + ":" + std::to_string(step.line) + ": " + step.written +
                         "\n  expected: " + runner.expected() + "\n  actual:   " + runner.actual() +
                         (!runner.actual().empty() && runner.actual().back() == '\n' ? "" : "\n");
    report += "  the glass at " + seconds(host.now_us()) + ":\n";
    std::vector<std::string> rows;
    const std::string glass = host.glass().text();
    for (size_t at = 0; at < glass.size(); at += devsim::kWidth + 1)
        rows.push_back(glass.substr(at, devsim::kWidth));
    report += indented(rows) + "  its texts:\n" + texts_or_none(host.glass());
    report += "  the host: " + host.state() + "\n";
    report += "  " + lights_note(host.lights()) + "\n";
    const std::vector<std::string> last = host.log().last(kLogLinesReported);
    report += "  the log, its last " + std::to_string(last.size()) + " lines:\n" + indented(last);
    return report;
}

// The processes measure the texts only when something reads the measures.
bool measures_texts(const Scenario &scenario, const ScenarioSettings &settings) {
    if (settings.lint != Lint::Off || !settings.junit.empty()) return true;
    for (const Step &step : scenario.steps)
        if (step.as<steps::ExpectNoCutText>()) return true;
    return false;
}

std::string coverage_label(const Scenario &scenario) {
    return "scenario " + quoted(scenario.name) + " (" + scenario.file + ")";
}

// A word as a shell reads it back, in single quotes where it needs them; a control
// character is shown as \xHH, so that no report carries it to a terminal.
std::string shell_word(const std::string &word) {
    const bool plain = !word.empty() && word.find_first_not_of(
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                            "0123456789_./:=@%+,-") == std::string::npos;
    if (plain) return word;
    std::string quoted = "'";
    for (unsigned char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            quoted += hex;
        } else
            quoted += static_cast<char>(c);
    }
    return quoted + "'";
}

std::string command_line(const std::vector<std::string> &words) {
    std::string line;
    for (const std::string &word : words) line += (line.empty() ? "" : " ") + shell_word(word);
    return line;
}

// The scenario against a fresh run of the host; its screen coverage goes to the file when
// there is one.
ScenarioResult run_one(const Scenario &scenario, const ScenarioSettings &settings,
                       CoverageFile *coverage_file) {
    const auto started = std::chrono::steady_clock::now();
    ScenarioResult result;
    result.name = scenario.name;
    result.file = scenario.file;
    result.host = command_line(settings.host);
    printf("scenario %s (%s)\n  host: %s\n", quoted(scenario.name).c_str(), scenario.file.c_str(),
           command_line(settings.host).c_str());
    fflush(stdout);
    SteppedHost host(settings.echo);
    CoverageRun coverage;
    coverage.label = coverage_label(scenario);
    if (coverage_file) {
        host.watch_screens(&coverage);
        take_program_imports(&coverage, settings.host[0]);
    }
    StepRunner runner(host, settings.update, *scenario.goldens);
    StepRecorder recorder(scenario, !settings.report.empty(), &result);
    runner.watch_log(scenario);
    std::string error;
    if (!host.start(settings.host, settings.folder, settings.allow_commands, &error,
                    measures_texts(scenario, settings))) {
        result.verdict = ScenarioResult::Error;
        result.message = error;
        printf("ERROR %s: %s\n", scenario.file.c_str(), visible_text(error).c_str());
    }
    for (size_t done = 0; result.verdict == ScenarioResult::Passed && done < scenario.steps.size();
         ++done) {
        const Step &step = scenario.steps[done];
        const Step *next = done + 1 < scenario.steps.size() ? &scenario.steps[done + 1] : nullptr;
        recorder.start_step();
        const bool passed = runner.run(step, next);
        const StepResult &recorded = recorder.end_step(done, passed, runner, host);
        if (!passed) {
            result.verdict = ScenarioResult::Failed;
            result.message = scenario.file + ":" + std::to_string(step.line) + ": " + step.written +
                             ": expected " + runner.expected();
            result.details = failure_report(scenario, step, runner, host);
            printf("FAILED %s", visible_text(result.details).c_str());
            break;
        }
        printf("%s", step_line(recorded).c_str());
        fflush(stdout);
    }
    host.end();
    result.stuck = host.stuck();
    std::string unwritten;
    if (result.verdict == ScenarioResult::Passed && !runner.write_updates(&unwritten)) {
        result.verdict = ScenarioResult::Error;
        result.message = result.details = unwritten;
        printf("ERROR %s: %s\n", scenario.file.c_str(), visible_text(unwritten).c_str());
    }
    result.cut_texts = host.cut_texts().notes();
    result.real_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result.virtual_us = host.now_us();
    result.output = kept_text(host.log());
    if (coverage_file && result.verdict != ScenarioResult::Error &&
        !coverage_file->append(coverage, &unwritten)) {
        fprintf(stderr, "tavlo-sim: %s\n", unwritten.c_str());
        result.verdict = ScenarioResult::Error;
        result.message = result.details = unwritten;
    }
    printf("%s", verdict_line(result).c_str());
    if (settings.lint != Lint::Off) printf("%s", visible_text(host.cut_texts().report()).c_str());
    fflush(stdout);
    return result;
}

}  // namespace

int run_scenarios(const ScenarioSettings &settings) {
    // Every file is read before anything runs: a scenario that is refused stops them all.
    std::vector<Scenario> scenarios(settings.files.size());
    std::vector<ScenarioResult> refused;
    for (size_t i = 0; i < settings.files.size(); ++i) {
        std::string error;
        if (load_scenario(settings.files[i], &scenarios[i], &error, settings.goldens)) continue;
        for (size_t start = 0; start < error.size();) {
            const size_t end = std::min(error.find('\n', start), error.size());
            fprintf(stderr, "tavlo-sim: %s\n", error.substr(start, end - start).c_str());
            start = end + 1;
        }
        ScenarioResult result;
        result.verdict = ScenarioResult::Error;
        result.name = scenarios[i].name;
        result.file = settings.files[i];
        result.host = command_line(settings.host);
        result.message = result.details = error;
        refused.push_back(result);
    }
    // The coverage file and the report's folder are refused before anything runs too.
    // Every folder that a file is written into is held from now on (glass/held_folder.h).
    CoverageFile coverage;
    HeldFolder report_root, junit_folder;
    std::string junit_leaf, error;
    if ((!settings.coverage.empty() && !coverage.open(settings.coverage, &error)) ||
        (!settings.report.empty() &&
         !prepare_report_folder(settings.report, &report_root, &error)) ||
        (!settings.junit.empty() &&
         !junit_folder.hold_folder_of(settings.junit, &junit_leaf, &error))) {
        fprintf(stderr, "tavlo-sim: %s\n", error.c_str());
        return kScenarioError;
    }
    std::vector<ScenarioResult> results;
    if (refused.empty())
        for (const Scenario &scenario : scenarios)
            results.push_back(
                run_one(scenario, settings, settings.coverage.empty() ? nullptr : &coverage));
    else
        results = refused;

    int status = kScenariosPassed;
    bool cut = false;
    for (const ScenarioResult &result : results) {
        status = std::max(status, result.stuck                               ? kScenarioStuck
                                  : result.verdict == ScenarioResult::Error  ? kScenarioError
                                  : result.verdict == ScenarioResult::Failed ? kScenarioFailed
                                                                             : kScenariosPassed);
        cut = cut || !result.cut_texts.empty();
    }
    if (status == kScenariosPassed && cut && settings.lint == Lint::Error) status = kTextsCut;
    if (!settings.junit.empty() &&
        !junit_folder.write_text(junit_leaf, settings.junit, junit_xml(results), &error)) {
        fprintf(stderr, "tavlo-sim: %s\n", error.c_str());
        status = kScenarioError;
    }
    if (refused.empty() && !settings.report.empty() &&
        !write_html_report(report_root, results, &error)) {
        fprintf(stderr, "tavlo-sim: the report in %s: %s\n", settings.report.c_str(),
                error.c_str());
        status = kScenarioError;
    }
    if (results.size() > 1) printf("%s", totals_line(results).c_str());
    // Everything tavlo-sim did, from its start to the last report written.
    if (refused.empty())
        printf("tavlo-sim: %.3f s of real time in all (the reports included)\n",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - settings.started)
                   .count());
    return status;
}

}  // namespace tavlosim
