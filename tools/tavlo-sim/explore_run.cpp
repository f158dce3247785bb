#include "tools/tavlo-sim/explore_run.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <set>

#include "tools/tavlo-sim/explore/map_page.h"
#include "glass/held_folder.h"
#include "tools/tavlo-sim/report/screen_coverage.h"

namespace tavlosim {
namespace {

constexpr size_t kCoverageBytes = 64 << 20;

// Everything that the records of a coverage file say some run showed.
bool covered_items(const std::string &path, std::set<std::string> *items, std::string *error) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return *error = "cannot read the coverage file " + path, false;
    std::string text;
    char buffer[65536];
    for (ssize_t n; text.size() < kCoverageBytes && (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(fd);
    int cut = 0;
    for (const CoverageRun &run : read_coverage_records(text, &cut)) {
        for (const std::string &name : run.called) items->insert("called " + name);
        for (const std::string &title : run.titles) items->insert("title " + title);
    }
    return true;
}

// A screen that the library said it showed is unreached when something it said of it is
// in no record; a screen the library said nothing of is left unmarked.
void mark_unreached(const std::set<std::string> &covered, ExploreMap *map) {
    for (MapScreen &screen : map->screens)
        for (const std::string &item : screen.library)
            if (!covered.count(item)) screen.unreached = true;
}

std::string host_line(const ExploreHost &host) {
    std::string line;
    for (const std::string &word : host.argv) line += (line.empty() ? "" : " ") + word;
    return line;
}

}  // namespace

int run_exploration(const ExploreSettings &settings) {
    HeldFolder root;
    std::string error;
    std::set<std::string> covered;
    if (!root.hold(settings.folder, true, &error) || !root.writable(&error) ||
        (!settings.coverage.empty() && !covered_items(settings.coverage, &covered, &error))) {
        fprintf(stderr, "tavlo-sim: %s\n", error.c_str());
        return kExploreError;
    }
    ExploreMap map;
    if (!explore(settings.host, settings.limits, &map, &error)) {
        fprintf(stderr, "tavlo-sim: cannot explore the host: %s\n", error.c_str());
        return kExploreError;
    }
    if (!settings.coverage.empty()) mark_unreached(covered, &map);
    if (!write_map(root, map, host_line(settings.host), &error)) {
        fprintf(stderr, "tavlo-sim: the map in %s: %s\n", settings.folder.c_str(), error.c_str());
        return kExploreError;
    }
    printf("explored: %zu screens in %d runs, %.2f s%s; the map is %s/index.html\n",
           map.screens.size(), map.runs, map.seconds,
           map.bounded ? " (limits left paths untried)" : "", settings.folder.c_str());
    for (size_t i = 0; i < map.findings.size(); ++i)
        printf("finding %zu, %s: %s (%s/%s)\n", i + 1, map.findings[i].kind.c_str(),
               escaped_text(map.findings[i].what).c_str(), settings.folder.c_str(),
               finding_file(i).c_str());
    return map.findings.empty() ? kExploredClean : kExploredFindings;
}

}  // namespace tavlosim
