#include "tools/tavlo-sim/report/html_report.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "glass/held_folder.h"
#include "glass/png.h"
#include "tools/tavlo-sim/link/printed_screen.h"
#include "tools/tavlo-sim/report/junit.h"

namespace tavlosim {
namespace {

// No script, and nothing from elsewhere: the pictures beside the page, the style inline.
constexpr const char *kHead =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
    "img-src 'self'; style-src 'unsafe-inline'\">\n";

// The page fits a window of 1280 px: the columns share its width, a long word breaks,
// and a failure's details take a row of their own below its step.
constexpr const char *kStyle =
    "<style>\n"
    "body { font-family: sans-serif; margin: 1.5em; color: #1d1d1d; }\n"
    "table { border-collapse: collapse; width: 100%; table-layout: fixed; }\n"
    "th, td { border: 1px solid #bbb; padding: 0.3em 0.5em; text-align: left; "
    "vertical-align: top; overflow-wrap: anywhere; }\n"
    "th { background: #eee; }\n"
    "col.line { width: 4em; } col.verdict { width: 5em; } col.time { width: 6.5em; }\n"
    "col.screen { width: 290px; } col.keys { width: 12%; } col.step { width: 24%; }\n"
    "pre { margin: 0; font-size: 0.85em; white-space: pre-wrap; }\n"
    "img.screen { width: 272px; image-rendering: pixelated; }\n"
    "figure { margin: 0.5em 0; max-width: 816px; }\n"
    "figure img { width: 100%; image-rendering: pixelated; }\n"
    "figcaption { display: grid; grid-template-columns: 1fr 1fr 1fr; font-size: 0.85em; }\n"
    ".verdict { font-weight: bold; }\n"
    "td.time { white-space: nowrap; }\n"
    "tr.passed .verdict { color: #17702a; }\n"
    "tr.failed { background: #fde8e8; }\n"
    "tr.failed .verdict, p.failed, p.error { color: #b00020; font-weight: bold; }\n"
    "tr.not-run { color: #888; }\n"
    "nav a { margin-right: 1.5em; }\n"
    "</style>\n</head>\n<body>\n";

constexpr uint64_t kLogLinesOpen = 12;

constexpr const char *kTail = "</body>\n</html>\n";

std::string html(const std::string &text) { return xml_escaped(text); }

std::string real_time(double seconds) {
    char text[32];
    snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

const char *scenario_verdict(ScenarioResult::Verdict verdict) {
    return verdict == ScenarioResult::Passed   ? "passed"
           : verdict == ScenarioResult::Failed ? "failed"
                                               : "error";
}

const char *step_verdict(StepResult::Verdict verdict) {
    return verdict == StepResult::Passed   ? "passed"
           : verdict == StepResult::Failed ? "failed"
                                           : "not-run";
}

std::string page_name(size_t scenario) {
    return "scenario-" + std::to_string(scenario + 1) + ".html";
}

std::string picture_name(size_t scenario, size_t step, const char *suffix) {
    return "scenario-" + std::to_string(scenario + 1) + "-step-" + std::to_string(step + 1) +
           suffix + ".png";
}

bool write_difference(const HeldFolder &root, const std::string &name, const StepResult &step,
                      std::string *error) {
    return root.write_file(
        name, name,
        [&](FILE *file, std::string *failed) {
            return write_difference_png(file, name, step.golden, step.glass, failed);
        },
        error);
}

std::string pre(const std::string &text) { return "<pre>" + html(text) + "</pre>"; }

std::string joined(const std::vector<std::string> &lines, const char *between) {
    std::string text;
    for (const std::string &line : lines) text += (text.empty() ? "" : between) + line;
    return text;
}

std::string navigation(const std::vector<ScenarioResult> &scenarios, size_t index) {
    std::string nav = "<nav><a href=\"index.html\">all scenarios</a>";
    if (index > 0)
        nav += "<a href=\"" + page_name(index - 1) +
               "\">previous: " + html(scenarios[index - 1].name) + "</a>";
    if (index + 1 < scenarios.size())
        nav += "<a href=\"" + page_name(index + 1) + "\">next: " + html(scenarios[index + 1].name) +
               "</a>";
    return nav + "</nav>\n";
}

// A long log folds away (a details element needs no script), a short one is open.
std::string log_cell(const StepResult &step) {
    std::string text;
    if (step.log_dropped > 0)
        text = "(" + std::to_string(step.log_dropped) + " earlier lines are not kept)\n";
    text += joined(step.log, "\n");
    if (text.empty()) return "";
    const uint64_t lines = step.log.size() + step.log_dropped;
    return std::string("<details") + (lines <= kLogLinesOpen ? " open" : "") + "><summary>" +
           std::to_string(lines) + (lines == 1 ? " line" : " lines") + "</summary>" + pre(text) +
           "</details>";
}

// Below the failed step, across the table: what was expected and seen, and for a screen
// the golden, the actual and the difference side by side, each with its caption.
std::string failure_row(const StepResult &step, const std::string &difference) {
    std::string cell = "<p>expected</p>" + pre(step.expected) + "<p>actual</p>" + pre(step.actual);
    if (!difference.empty())
        cell +=
            "<figure><figcaption><span>golden</span><span>actual</span><span>difference "
            "(in red)</span></figcaption><img src=\"" +
            difference +
            "\" alt=\"the golden picture, the actual screen and the pixels that "
            "differ\"></figure>";
    return "<tr class=\"failed details\"><td colspan=\"7\">" + cell + "</td></tr>\n";
}

// One row a step; its pictures are written as it goes. A screen that an earlier step
// showed too reuses that one's picture.
bool step_rows(const HeldFolder &root, size_t scenario, const ScenarioResult &page,
               std::string *rows, std::string *error) {
    std::map<std::string, std::string> pictures;  // by the glass as text
    for (size_t i = 0; i < page.steps.size(); ++i) {
        const StepResult &step = page.steps[i];
        const bool ran = step.verdict != StepResult::NotRun;
        std::string &picture = pictures[ran ? step.glass.text() : ""];
        if (ran && picture.empty()) {
            picture = picture_name(scenario, i, "");
            if (!write_png(root, picture, picture, step.glass, error)) return false;
        }
        std::string difference;
        if (step.has_golden) {
            difference = picture_name(scenario, i, "-diff");
            if (!write_difference(root, difference, step, error)) return false;
        }
        *rows += "<tr id=\"step-" + std::to_string(i + 1) + "\" class=\"" +
                 step_verdict(step.verdict) + "\" data-verdict=\"" + step_verdict(step.verdict) +
                 "\">";
        *rows += "<td>" + std::to_string(step.line) + "</td><td>" + html(step.written) + "</td>";
        *rows += std::string("<td class=\"verdict\">") +
                 (step.verdict == StepResult::Passed   ? "ok"
                  : step.verdict == StepResult::Failed ? "FAILED"
                                                       : "not run") +
                 "</td>";
        *rows += "<td class=\"time\">" +
                 (ran ? html(seconds(step.at_us)) + "<br>" + real_time(step.real_seconds)
                      : std::string()) +
                 "</td>";
        *rows += "<td>" +
                 (picture.empty()
                      ? std::string()
                      : "<img class=\"screen\" src=\"" + picture +
                            "\" alt=\"the screen after line " + std::to_string(step.line) + "\">") +
                 "</td>";
        *rows +=
            "<td>" + html(joined(step.keys, " ")) + "</td><td>" + log_cell(step) + "</td></tr>\n";
        if (step.verdict == StepResult::Failed) *rows += failure_row(step, difference);
    }
    return true;
}

bool write_scenario_page(const HeldFolder &root, const std::vector<ScenarioResult> &scenarios,
                         size_t index, std::string *error) {
    const ScenarioResult &page = scenarios[index];
    std::string rows;
    if (!step_rows(root, index, page, &rows, error)) return false;
    const std::string verdict = scenario_verdict(page.verdict);
    std::string text = kHead + ("<title>" + html(page.name) + " — " + verdict + "</title>\n") +
                       kStyle + navigation(scenarios, index);
    text += "<h1>" + html(page.name) + "</h1>\n<p>" + html(page.file) +
            "<br>host: " + html(page.host) + "</p>\n";
    text += "<p class=\"" + verdict + "\" id=\"verdict\">" + verdict + ": " +
            html(seconds(page.virtual_us)) + " of virtual time, " + real_time(page.real_seconds) +
            " of real time" + (page.message.empty() ? "" : "<br>" + html(page.message)) + "</p>\n";
    text +=
        "<table>\n<colgroup><col class=\"line\"><col class=\"step\"><col class=\"verdict\"><col "
        "class=\"time\"><col class=\"screen\"><col class=\"keys\"><col></colgroup>\n"
        "<tr><th>Line</th><th>Step</th><th>Verdict</th><th>Virtual time<br>real "
        "time</th><th>The screen after it</th><th>Keys</th><th>Log lines since the step "
        "before</th></tr>\n" +
        rows + "</table>\n" + navigation(scenarios, index) + kTail;
    return root.write_text(page_name(index), page_name(index), text, error);
}

bool write_index(const HeldFolder &root, const std::vector<ScenarioResult> &scenarios,
                 std::string *error) {
    int counts[3] = {};
    std::string rows;
    for (size_t i = 0; i < scenarios.size(); ++i) {
        const ScenarioResult &page = scenarios[i];
        ++counts[page.verdict];
        size_t passed = 0;
        for (const StepResult &step : page.steps) passed += step.verdict == StepResult::Passed;
        const std::string verdict = scenario_verdict(page.verdict);
        rows += "<tr class=\"" + verdict + "\" data-verdict=\"" + verdict + "\"><td><a href=\"" +
                page_name(i) + "\">" + html(page.name) + "</a></td><td>" + html(page.file) +
                "</td><td class=\"verdict\">" + verdict + "</td><td>" + std::to_string(passed) +
                " of " + std::to_string(page.steps.size()) + "</td><td>" +
                html(seconds(page.virtual_us)) + "</td><td>" + real_time(page.real_seconds) +
                "</td></tr>\n";
    }
    std::string text = kHead + std::string("<title>tavlo-sim scenarios</title>\n") + kStyle;
    text += "<h1>Scenarios</h1>\n<p>" + std::to_string(counts[0]) + " passed, " +
            std::to_string(counts[1]) + " failed, " + std::to_string(counts[2]) + " errors</p>\n";
    text +=
        "<table>\n<tr><th>Scenario</th><th>File</th><th>Verdict</th><th>Steps passed</th>"
        "<th>Virtual time</th><th>Real time</th></tr>\n" +
        rows + "</table>\n" + kTail;
    return root.write_text("index.html", "index.html", text, error);
}

}  // namespace

bool prepare_report_folder(const std::string &folder, HeldFolder *root, std::string *error) {
    if (!root->hold(folder, true, error)) return *error = "--report " + *error, false;
    if (!root->writable(error)) return *error = "cannot write the report into " + *error, false;
    return true;
}

bool write_html_report(const HeldFolder &root, const std::vector<ScenarioResult> &scenarios,
                       std::string *error) {
    for (size_t i = 0; i < scenarios.size(); ++i)
        if (!write_scenario_page(root, scenarios, i, error)) return false;
    return write_index(root, scenarios, error);
}

}  // namespace tavlosim
