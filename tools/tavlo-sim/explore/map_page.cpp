#include "tools/tavlo-sim/explore/map_page.h"

#include <cstdio>

#include "glass/glass_reading.h"
#include "glass/golden_screen.h"
#include "glass/png.h"
#include "tools/tavlo-sim/explore/map_graph.h"
#include "tools/tavlo-sim/link/printed_screen.h"
#include "tools/tavlo-sim/scenario/step_kinds.h"
#include "tools/tavlo-sim/report/junit.h"

namespace tavlosim {
namespace {

// No script, and nothing from elsewhere: the pictures beside the page, the style inline.
constexpr const char *kHead =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
    "img-src 'self'; style-src 'unsafe-inline'\">\n"
    "<style>\n"
    "body { font-family: sans-serif; margin: 1.5em; color: #1d1d1d; }\n"
    "table { border-collapse: collapse; }\n"
    "th, td { border: 1px solid #bbb; padding: 0.3em 0.5em; text-align: left; "
    "vertical-align: top; }\n"
    "th { background: #eee; }\n"
    ".graph { border: 1px solid #ccc; padding: 0.5em; }\n"
    ".graph svg { max-width: 100%; height: auto; }\n"
    ".screens { display: flex; flex-wrap: wrap; gap: 1em; }\n"
    ".screen { border: 1px solid #ccc; padding: 0.5em; width: 290px; }\n"
    ".screen.unreached { border: 2px solid #b00020; background: #fdf0f0; }\n"
    ".screen img { width: 272px; image-rendering: pixelated; }\n"
    ".screen h3 { margin: 0 0 0.3em 0; font-size: 1em; }\n"
    ".path { font-family: monospace; font-size: 0.85em; }\n"
    "ul { margin: 0.2em 0; padding-left: 1.2em; font-size: 0.9em; }\n"
    "p.found { color: #b00020; font-weight: bold; }\n"
    "</style>\n</head>\n<body>\n";

constexpr const char *kTail = "</body>\n</html>\n";

std::string html(const std::string &text) { return xml_escaped(text); }

std::string screen_yaml(const MapScreen &screen) {
    const std::string title = screen_title(screen);
    return "# Screen " + std::to_string(screen.number) +
           " of the map that tavlo-sim --explore made (index.html): reached by the\n"
           "# shortest path found, and checked against its golden picture.\n"
           "name: " +
           yaml_quoted("screen " + std::to_string(screen.number) +
                       (title.empty() ? "" : ": " + title)) +
           "\nsteps:\n" + path_yaml(screen.path) +
           "  - expect-screen: " + screen_file(screen.number, ".txt") + "\n";
}

std::string finding_yaml(const Finding &finding, size_t index) {
    return "# Finding " + std::to_string(index + 1) +
           " of tavlo-sim --explore (index.html), the path that shows it. After a\n"
           "# crash, an exit status, the ceiling or a cut text it fails while the fault is\n"
           "# there; a dead end and a log that differs it shows.\n"
           "name: " +
           yaml_quoted("finding " + std::to_string(index + 1) + ", " + finding.kind + ": " +
                       finding.what) +
           "\nsteps:\n" + path_yaml(finding.path) + finding.checks;
}

std::string path_text(const Path &path) {
    std::string text = "wait " + seconds(path.start_wait_us);
    for (const PathStep &step : path.steps)
        text += ", " + step.action.label() + ", wait " + seconds(step.wait_us);
    return text;
}

std::string screen_link(const ExploreMap &map, int index) {
    const std::string number = std::to_string(map.screens[index].number);
    return "<a href=\"#screen-" + number + "\">#" + number + "</a>";
}

std::string screen_entry(const ExploreMap &map, size_t index) {
    const MapScreen &screen = map.screens[index];
    const std::string number = std::to_string(screen.number);
    std::string entry = std::string("<div class=\"screen") +
                        (screen.unreached ? " unreached" : "") + "\" id=\"screen-" + number +
                        "\">\n<h3>#" + number + " " + html(screen_title(screen)) +
                        "</h3>\n<img src=\"" + screen_file(screen.number, ".png") +
                        "\" alt=\"screen " + number + "\">\n";
    if (screen.unreached) entry += "<p class=\"found\">no scenario of the team reaches it</p>\n";
    entry += "<div class=\"path\">" + html(path_text(screen.path)) + "</div>\n<ul>\n";
    for (const std::string &line : text_lines(screen.glass))
        entry += "<li>" + html(line) + "</li>\n";
    entry += "</ul>\n<ul>\n";
    for (const MapEdge &edge : map.edges)
        if (edge.from == static_cast<int>(index) && edge.to != edge.from)
            entry += "<li>" + html(edge.label.empty() ? "(by itself)" : edge.label) + " &rarr; " +
                     screen_link(map, edge.to) + "</li>\n";
    entry += std::string("</ul>\n<p>") + (screen.rest ? "at rest: its keys were tried. " : "") +
             "<a href=\"" + screen_file(screen.number, ".yaml") + "\">scenario</a></p>\n</div>\n";
    return entry;
}

std::string findings_table(const ExploreMap &map) {
    if (map.findings.empty()) return "<p>Nothing found.</p>\n";
    std::string table = "<table>\n<tr><th>#</th><th>what</th><th>on</th><th>scenario</th></tr>\n";
    for (size_t i = 0; i < map.findings.size(); ++i) {
        const Finding &finding = map.findings[i];
        table += "<tr><td>" + std::to_string(i + 1) + "</td><td><b>" + html(finding.kind) +
                 "</b>: " + html(finding.what) + "</td><td>" +
                 (finding.screen >= 0 ? screen_link(map, finding.screen) : "") +
                 "</td><td><a href=\"" + finding_file(i) + "\">" + finding_file(i) +
                 "</a></td></tr>\n";
    }
    return table + "</table>\n";
}

std::string index_page(const ExploreMap &map, const std::string &host, const std::string &graph) {
    char figures[256];
    snprintf(figures, sizeof figures,
             "%zu screens in %d runs of the host, %.2f s of real time; %zu findings.",
             map.screens.size(), map.runs, map.seconds, map.findings.size());
    const std::string program = host.substr(0, host.find(' '));
    const std::string name = program.substr(program.rfind('/') + 1);
    std::string page =
        std::string(kHead) + "<title>Map of " + html(name) + "</title>\n<h1>Map of " + html(name) +
        "</h1>\n<p><code>" + html(host) + "</code>: " + figures +
        (map.bounded ? " The limits of depth, runs or time left paths untried." : "") +
        "</p>\n<h2>Findings</h2>\n" + findings_table(map) +
        "<h2>Screens and the keys between them</h2>\n<p>Dashed: the host went on by itself. "
        "<a href=\"map.svg\">The graph at full size</a>.</p>\n<div class=\"graph\">\n" +
        graph + "</div>\n<h2>Screens</h2>\n<div class=\"screens\">\n";
    for (size_t i = 0; i < map.screens.size(); ++i) page += screen_entry(map, i);
    return page + "</div>\n" + kTail;
}

bool exists(const HeldFolder &root, const std::string &name) {
    std::string error;
    FILE *file = root.open_file(name, name, &error);
    if (file) fclose(file);
    return file != nullptr;
}

// The files of an earlier exploration into the same folder that this one has not written
// over, so that every scenario in the folder is one of this map's.
void remove_stale(const HeldFolder &root, const ExploreMap &map) {
    for (int number = static_cast<int>(map.screens.size()) + 1;; ++number) {
        const std::vector<std::string> names = {
            screen_file(number, ".png"), screen_file(number, ".txt"), screen_file(number, ".yaml")};
        if (!exists(root, names[0]) && !exists(root, names[1]) && !exists(root, names[2])) break;
        for (const std::string &name : names) root.remove_file(name);
    }
    for (size_t index = map.findings.size(); exists(root, finding_file(index)); ++index)
        root.remove_file(finding_file(index));
}

}  // namespace

std::string finding_file(size_t index) {
    char name[48];
    snprintf(name, sizeof name, "finding-%02zu.yaml", index + 1);
    return name;
}

bool write_map(const HeldFolder &root, const ExploreMap &map, const std::string &host,
               std::string *error) {
    for (const MapScreen &screen : map.screens) {
        const std::string golden = screen_file(screen.number, ".txt");
        const ScreenCheck written = update_screen({&root, golden, golden}, screen.glass);
        if (!written.passed) return *error = written.message, false;
        const std::string yaml = screen_file(screen.number, ".yaml");
        if (!write_png(root, screen_file(screen.number, ".png"), screen_file(screen.number, ".png"),
                       screen.glass, error) ||
            !root.write_text(yaml, yaml, screen_yaml(screen), error))
            return false;
    }
    for (size_t i = 0; i < map.findings.size(); ++i)
        if (!root.write_text(finding_file(i), finding_file(i), finding_yaml(map.findings[i], i),
                             error))
            return false;
    const std::string dot = map_dot(map);
    if (!root.write_text("map.dot", "map.dot", dot, error)) return false;
    std::string graph = dot_svg(dot);
    if (graph.empty()) graph = column_svg(map);
    if (!root.write_text("map.svg", "map.svg", graph, error)) return false;
    remove_stale(root, map);
    return root.write_text("index.html", "index.html", index_page(map, host, graph), error);
}

}  // namespace tavlosim
