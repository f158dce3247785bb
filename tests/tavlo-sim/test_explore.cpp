// tavlo-sim --explore end to end: the screens it finds on the example host and on a host
// with faults behind some paths, the findings and the scenarios that replay them, the map
// page, the marks of a coverage file, and the command lines it refuses.
#include <dirent.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim_run.h"
#include "tools/tavlo-sim/explore/map_graph.h"

namespace {

class ExploreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tavlo-explore.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        map_ = folder_ + "/map";
    }
    void TearDown() override { system(("rm -rf " + folder_).c_str()); }

    Finished explore(const std::vector<std::string> &host, const std::string &depth,
                     const std::vector<std::string> &more = {}) {
        std::vector<std::string> args = {"--explore", map_, "--explore-depth", depth, "-j", "4"};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back("--");
        args.insert(args.end(), host.begin(), host.end());
        return run_sim(args, true);
    }

    // The files of the map whose names start and end so, in order.
    std::vector<std::string> files(const std::string &start, const std::string &end) const {
        std::vector<std::string> names;
        DIR *dir = opendir(map_.c_str());
        if (!dir) return names;
        while (const dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.compare(0, start.size(), start) == 0 && name.size() > end.size() &&
                name.compare(name.size() - end.size(), end.size(), end) == 0)
                names.push_back(name);
        }
        closedir(dir);
        std::sort(names.begin(), names.end());
        return names;
    }

    // tavlo-sim --scenario with each of the map's files named.
    Finished replay(const std::vector<std::string> &scenarios,
                    const std::vector<std::string> &host) {
        std::vector<std::string> args;
        for (const std::string &name : scenarios)
            args.insert(args.end(), {"--scenario", map_ + "/" + name});
        args.push_back("--");
        args.insert(args.end(), host.begin(), host.end());
        return run_sim(args, true);
    }

    std::string folder_, map_;
};

int status_of(const Finished &run) { return WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1; }

TEST_F(ExploreTest, TheExampleHostsScreensAreFoundAndEveryScenarioReplays) {
    const Finished run = explore({TAVLO_UPGRADE_HOST}, "1");
    ASSERT_EQ(status_of(run), 0) << run.output;
    const std::string page = file_text(map_ + "/index.html");
    for (const char *text :
         {"User Settings", "Logged in", "Login cancelled", "Flash write failed:5",
          "Autoprovision failed,", "Upgrade Expansion failed,", "Upgrading"})
        EXPECT_TRUE(contains(page, text)) << text;
    const std::vector<std::string> scenarios = files("screen-", ".yaml");
    EXPECT_EQ(files("screen-", ".png").size(), scenarios.size());
    EXPECT_EQ(files("screen-", ".txt").size(), scenarios.size());
    ASSERT_GT(scenarios.size(), 10u);
    const Finished replayed = replay(scenarios, {TAVLO_UPGRADE_HOST});
    EXPECT_EQ(status_of(replayed), 0) << replayed.output;
    EXPECT_TRUE(contains(replayed.output, std::to_string(scenarios.size()) + " passed, 0 failed"))
        << replayed.output;
}

TEST_F(ExploreTest, FaultsBehindPathsAreFoundEachWithAScenarioThatShowsIt) {
    const Finished run = explore({TAVLO_EXPLORE_HOST}, "3");
    ASSERT_EQ(status_of(run), 1) << run.output;
    for (const char *finding :
         {"crash: the host was killed by signal 6", "exit status: the host exited with status 4",
          "dead end: no key leaves screen", "cut text: "})
        EXPECT_TRUE(contains(run.output, finding)) << finding << "\n" << run.output;

    // The crash comes after "1", then "3" twice: its scenario fails on the crash.
    std::string crash;
    for (const std::string &name : files("finding-", ".yaml"))
        if (contains(file_text(map_ + "/" + name), "killed by signal 6")) crash = name;
    ASSERT_FALSE(crash.empty()) << run.output;
    const std::string steps = file_text(map_ + "/" + crash);
    EXPECT_TRUE(contains(steps, "press: \"1\"")) << steps;
    const size_t first = steps.find("press: \"3\"");
    ASSERT_NE(first, std::string::npos) << steps;
    EXPECT_NE(steps.find("press: \"3\"", first + 1), std::string::npos) << steps;
    const Finished reproduced = replay({crash}, {TAVLO_EXPLORE_HOST});
    EXPECT_EQ(status_of(reproduced), 1) << reproduced.output;
    EXPECT_TRUE(contains(reproduced.output, "killed by signal 6")) << reproduced.output;

    // Every screen's own scenario passes; the host's marks stay text on the page.
    const Finished replayed = replay(files("screen-", ".yaml"), {TAVLO_EXPLORE_HOST});
    EXPECT_EQ(status_of(replayed), 0) << replayed.output;
    const std::string page = file_text(map_ + "/index.html");
    EXPECT_TRUE(contains(page, "&lt;b&gt;Marks &amp; &quot;quotes&quot;&lt;/b&gt;")) << page;
    EXPECT_FALSE(contains(page, "<b>Marks"));
}

// Into the folder of an earlier map, whose files it does not write over it removes.
TEST_F(ExploreTest, AHostWithNothingWrongGivesZeroAndTheMapOfItsScreen) {
    ASSERT_EQ(status_of(explore({TAVLO_EXPLORE_HOST}, "1")), 1);
    ASSERT_GT(files("screen-", ".yaml").size(), 1u);
    const Finished run = explore({TAVLO_EXPLORE_HOST, "plain"}, "2");
    EXPECT_EQ(status_of(run), 0) << run.output;
    EXPECT_TRUE(contains(run.output, "explored: 1 screens in 1 runs")) << run.output;
    EXPECT_TRUE(contains(file_text(map_ + "/index.html"), "Plain"));
    EXPECT_EQ(files("screen-", ".yaml"), std::vector<std::string>{"screen-001.yaml"});
    EXPECT_EQ(files("screen-", ".png").size(), 1u);
    EXPECT_TRUE(files("finding-", ".yaml").empty());
}

TEST_F(ExploreTest, AHostStillRunningAtTheCeilingIsAFindingWhoseScenarioFails) {
    const Finished run = explore({TAVLO_EXPLORE_HOST, "forever"}, "1");
    ASSERT_EQ(status_of(run), 1) << run.output;
    EXPECT_TRUE(contains(run.output, "finding 1, ceiling: ")) << run.output;
    const Finished replayed = replay({"finding-01.yaml"}, {TAVLO_EXPLORE_HOST, "forever"});
    EXPECT_EQ(status_of(replayed), 1) << replayed.output;
    EXPECT_TRUE(contains(replayed.output, "ceiling")) << replayed.output;
}

TEST_F(ExploreTest, ACoverageFileMarksTheScreensItsRunsNeverReached) {
    const std::string coverage = folder_ + "/coverage.txt";
    const Finished menu =
        run_sim({"--coverage", coverage, "--keys", "ok", "--", TAVLO_EXPLORE_HOST}, true);
    ASSERT_EQ(status_of(menu), 0) << menu.output;
    const Finished run = explore({TAVLO_EXPLORE_HOST}, "1", {"--coverage", coverage});
    ASSERT_EQ(status_of(run), 1) << run.output;
    const std::string page = file_text(map_ + "/index.html");
    // The menu (ShowInfo) was reached; the second screen and the stuck one were not.
    const size_t second = page.find("Press 3 twice");
    const size_t stuck = page.find("id=\"screen-", page.find("Stuck here") - 400);
    ASSERT_NE(second, std::string::npos);
    EXPECT_TRUE(contains(page.substr(page.rfind("<div class=\"screen", second), 40), "unreached"));
    EXPECT_NE(stuck, std::string::npos);
    EXPECT_FALSE(contains(
        page.substr(page.rfind("<div class=\"screen", page.find("Menu</h3>")), 40), "unreached"))
        << page;
}

TEST_F(ExploreTest, CommandLinesItRefuse) {
    const std::vector<std::vector<std::string>> refused = {
        {"--explore-depth", "2", "--", TAVLO_EXPLORE_HOST},
        {"--explore", map_, "--explore-depth", "0", "--", TAVLO_EXPLORE_HOST},
        {"--explore", map_, "--explore-runs", "x", "--", TAVLO_EXPLORE_HOST},
        {"--explore", map_, "--keys", "ok", "--", TAVLO_EXPLORE_HOST},
        {"--explore", map_, "--scenario", "a.yaml", "--", TAVLO_EXPLORE_HOST},
    };
    for (const std::vector<std::string> &args : refused)
        EXPECT_EQ(status_of(run_sim(args, true)), 2) << args[0] << " " << args[1];
    ASSERT_EQ(symlink(folder_.c_str(), (folder_ + "/link").c_str()), 0);
    const Finished linked =
        run_sim({"--explore", folder_ + "/link", "--", TAVLO_EXPLORE_HOST}, true);
    EXPECT_EQ(status_of(linked), 2) << linked.output;
    EXPECT_TRUE(contains(linked.output, "symbolic link")) << linked.output;
}

// Where dot is missing the graph is drawn in columns by depth: every screen a box that
// links to its entry, every pair of screens with actions between them one arrow, dashed
// where the host went on by itself, and the actions' names escaped.
TEST(MapGraph, ColumnsWithoutDotLinkEveryScreenAndDrawEachArrowOnce) {
    tavlosim::ExploreMap map;
    for (int depth : {0, 0, 1}) {
        tavlosim::MapScreen screen;
        screen.number = static_cast<int>(map.screens.size()) + 1;
        screen.depth = depth;
        map.screens.push_back(screen);
    }
    map.edges = {{0, 1, ""}, {1, 2, "ok"}, {1, 2, "type \"<a>\""}, {2, 2, "up"}};
    const std::string svg = tavlosim::column_svg(map);
    for (const char *link : {"index.html#screen-1", "index.html#screen-2", "index.html#screen-3"})
        EXPECT_TRUE(contains(svg, link)) << link << "\n" << svg;
    size_t arrows = 0;
    for (size_t at = svg.find("<line"); at != std::string::npos; at = svg.find("<line", at + 1))
        ++arrows;
    EXPECT_EQ(arrows, 2u) << svg;  // the loop of "up" is no arrow
    EXPECT_TRUE(contains(svg, "stroke-dasharray")) << svg;
    EXPECT_TRUE(contains(svg, "ok, type &quot;&lt;a&gt;&quot;")) << svg;
    EXPECT_FALSE(contains(svg, "<a>"));
}

}  // namespace
