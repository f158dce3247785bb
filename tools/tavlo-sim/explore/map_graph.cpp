#include "tools/tavlo-sim/explore/map_graph.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <utility>
#include <vector>

#include "tools/tavlo-sim/report/junit.h"

namespace tavlosim {
namespace {

constexpr size_t kLabelsShown = 4;  // on one arrow; the rest as "+N"

// The arrows between two screens, one a pair, each with the actions it stands for.
std::map<std::pair<int, int>, std::vector<std::string>> arrows(const ExploreMap &map) {
    std::map<std::pair<int, int>, std::vector<std::string>> joined;
    for (const MapEdge &edge : map.edges)
        if (edge.from != edge.to) joined[{edge.from, edge.to}].push_back(edge.label);
    return joined;
}

std::string arrow_label(const std::vector<std::string> &labels) {
    std::string text;
    size_t shown = 0;
    for (const std::string &label : labels) {
        if (label.empty()) continue;
        if (shown == kLabelsShown) return text + " +" + std::to_string(labels.size() - shown);
        text += (shown++ ? ", " : "") + label;
    }
    return text;
}

bool timed_only(const std::vector<std::string> &labels) {
    for (const std::string &label : labels)
        if (!label.empty()) return false;
    return true;
}

std::string dot_quoted(const std::string &text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// Where dot is on the PATH, or empty.
std::string find_dot() {
    const char *path = getenv("PATH");
    std::string folders = path ? path : "";
    for (size_t start = 0; start <= folders.size();) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        const std::string candidate = (folder.empty() ? "." : folder) + "/dot";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

}  // namespace

std::string map_dot(const ExploreMap &map) {
    std::string dot =
        "digraph map {\n  rankdir=LR;\n"
        "  node [shape=box, style=\"rounded,filled\", fillcolor=\"#eef3e2\", "
        "fontname=\"sans-serif\", fontsize=11];\n"
        "  edge [fontname=\"sans-serif\", fontsize=9, color=\"#555555\"];\n";
    for (const MapScreen &screen : map.screens) {
        const std::string number = std::to_string(screen.number);
        const std::string title = screen_title(screen);
        dot += "  s" + number +
               " [label=" + dot_quoted("#" + number + (title.empty() ? "" : " " + title)) +
               ", URL=\"index.html#screen-" + number + "\", tooltip=\"screen " + number + "\"" +
               (screen.unreached ? ", fillcolor=\"#f6d5d5\"" : "") + "];\n";
    }
    for (const auto &[ends, labels] : arrows(map))
        dot += "  s" + std::to_string(map.screens[ends.first].number) + " -> s" +
               std::to_string(map.screens[ends.second].number) +
               " [label=" + dot_quoted(arrow_label(labels)) +
               (timed_only(labels) ? ", style=dashed" : "") + "];\n";
    return dot + "}\n";
}

std::string dot_svg(const std::string &graph) {
    const std::string dot = find_dot();
    if (dot.empty()) return "";
    // The graph whole in a file of memory: dot reads it all before it writes.
    const int input = memfd_create("map.dot", MFD_CLOEXEC);
    int fds[2];
    if (input < 0) return "";
    if (write(input, graph.data(), graph.size()) != static_cast<ssize_t>(graph.size()) ||
        lseek(input, 0, SEEK_SET) != 0)
        return close(input), "";
    if (pipe2(fds, O_CLOEXEC) != 0) return close(input), "";
    const pid_t pid = fork();
    if (pid < 0) {
        close(input), close(fds[0]), close(fds[1]);
        return "";
    }
    if (pid == 0) {
        dup2(input, STDIN_FILENO);
        dup2(fds[1], STDOUT_FILENO);
        execl(dot.c_str(), "dot", "-Tsvg", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(input);
    close(fds[1]);
    std::string svg;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0)
            svg.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    const size_t start = svg.find("<svg");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || start == std::string::npos) return "";
    return svg.substr(start);
}

std::string column_svg(const ExploreMap &map) {
    constexpr int kBoxWidth = 56, kBoxHeight = 24, kColumn = 170, kRow = 40, kMargin = 12;
    std::map<int, int> rows;  // screens so far in each column
    std::vector<std::pair<int, int>> at;
    int width = 0, height = 0;
    for (const MapScreen &screen : map.screens) {
        const int x = kMargin + screen.depth * kColumn, y = kMargin + rows[screen.depth]++ * kRow;
        at.push_back({x, y});
        width = std::max(width, x + kBoxWidth + kMargin);
        height = std::max(height, y + kBoxHeight + kMargin);
    }
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
                      "\" height=\"" + std::to_string(height) + "\" font-family=\"sans-serif\">\n";
    for (const auto &[ends, labels] : arrows(map)) {
        const int x1 = at[ends.first].first + kBoxWidth,
                  y1 = at[ends.first].second + kBoxHeight / 2;
        const int x2 = at[ends.second].first, y2 = at[ends.second].second + kBoxHeight / 2;
        svg += "<line x1=\"" + std::to_string(x1) + "\" y1=\"" + std::to_string(y1) + "\" x2=\"" +
               std::to_string(x2) + "\" y2=\"" + std::to_string(y2) + "\" stroke=\"#555\"" +
               (timed_only(labels) ? " stroke-dasharray=\"4 3\"" : "") + "/>\n";
        svg += "<text x=\"" + std::to_string((x1 + x2) / 2) + "\" y=\"" +
               std::to_string((y1 + y2) / 2 - 3) + "\" font-size=\"9\" text-anchor=\"middle\">" +
               xml_escaped(arrow_label(labels)) + "</text>\n";
    }
    for (size_t i = 0; i < map.screens.size(); ++i) {
        const std::string number = std::to_string(map.screens[i].number);
        const std::string x = std::to_string(at[i].first), y = std::to_string(at[i].second);
        svg += "<a href=\"index.html#screen-" + number + "\"><rect x=\"" + x + "\" y=\"" + y +
               "\" width=\"" + std::to_string(kBoxWidth) + "\" height=\"" +
               std::to_string(kBoxHeight) + "\" rx=\"5\" fill=\"" +
               (map.screens[i].unreached ? "#f6d5d5" : "#eef3e2") + "\" stroke=\"#333\"/>" +
               "<text x=\"" + std::to_string(at[i].first + kBoxWidth / 2) + "\" y=\"" +
               std::to_string(at[i].second + 16) + "\" font-size=\"11\" text-anchor=\"middle\">#" +
               number + "</text></a>\n";
    }
    return svg + "</svg>\n";
}

}  // namespace tavlosim
