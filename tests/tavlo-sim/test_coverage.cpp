// Screen coverage: what the preload sees of a host's screens (which entry point ran, the
// titles, the soft keys offered and pressed), the record file that runs share, and the
// table over it.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim_run.h"
#include "tavlo_screen_facts.h"
#include "tools/tavlo-sim/report/coverage_report.h"
#include "tools/tavlo-sim/report/program_imports.h"
#include "tools/tavlo-sim/report/screen_coverage.h"

namespace {

using tavlosim::CoverageRun;
using tavlosim::SoftKey;

// Gives each test a new folder and the name of a coverage file in it. Nothing creates the file
// here: the simulator does so when a run adds its record, and later runs in the same test append
// to it. Tests that expect a single record from each of several runs must therefore unlink the
// file in between.
class CoverageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the real name over the X's, so the pattern must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/tavlo-coverage.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        file_ = folder_ + "/coverage.txt";
    }
    // This also runs when SetUp has failed; folder_ is then empty and rm -rf gets no operand, so
    // it removes nothing. A symbolic link in the folder is removed itself, not its target.
    void TearDown() override { system(("rm -rf " + folder_).c_str()); }

    // The coverage host shows the screens; the keys, when given, are typed.
    Finished run(const std::vector<std::string> &screens, const std::string &keys = "") {
        std::vector<std::string> args = {"--coverage", file_};
        // The option is left out for empty keys because the simulator refuses a script without a
        // key. It has to be added before the "--", since what follows that goes to the host.
        if (!keys.empty()) args.insert(args.end(), {"--keys", keys});
        args.push_back("--");
        args.push_back(TAVLO_COVERAGE_HOST);
        args.insert(args.end(), screens.begin(), screens.end());
        return run_sim(args, true);
    }

    std::vector<CoverageRun> records(int *cut) const {
        return tavlosim::read_coverage_records(file_text(file_), cut);
    }

    // Uses EXPECT because the ASSERT macros return without a value and work only in void
    // functions. Without a record it returns an empty CoverageRun, so the caller's comparison
    // fails without indexing an empty vector.
    CoverageRun only_record() const {
        int cut = 0;
        const std::vector<CoverageRun> runs = records(&cut);
        EXPECT_EQ(runs.size(), 1u);
        EXPECT_EQ(cut, 0);
        return runs.empty() ? CoverageRun() : runs[0];
    }

    std::string folder_, file_;
};

TEST_F(CoverageTest, EveryScreenOfTheLibraryIsSeenAndNothingIsLeftNeverShown) {
    const Finished finished = run({"notice", "progress", "autop2", "ext-upgraded", "ext-upgrading",
                                   "ext-failed", "failed", "failed-id", "info", "version", "ip",
                                   "upgrading", "update-info", "line", "ext", "form", "c-form"},
                                  "cancel cancel");
    ASSERT_EQ(WEXITSTATUS(finished.status), 0) << finished.output;
    const Finished report = run_sim({"--coverage-report", file_});
    EXPECT_EQ(WEXITSTATUS(report.status), 0) << report.output;
    EXPECT_EQ(report.output.find("never shown"), std::string::npos) << report.output;
    EXPECT_EQ(report.output.find("never offered"), std::string::npos) << report.output;
    // The C form's own title, and the host's own status screen with its soft key.
    EXPECT_TRUE(contains(report.output, "  Log in\\tnow ")) << report.output;
    EXPECT_TRUE(contains(report.output, "  Own Status: Retry ")) << report.output;
    EXPECT_TRUE(contains(file_text(file_), "title Log in\\tnow\n"));

    // What the library's own screens showed is what the screens' facts list: a title or a
    // soft key that a screen draws and the list lacks would leave the report without it.
    const std::set<std::string> own_titles = {"Log in\tnow", "Own Status", "Device Info"};
    const CoverageRun record = only_record();
    std::set<std::string> titles;
    std::set<SoftKey> soft_keys;
    for (const std::string &title : record.titles)
        if (!own_titles.count(title)) titles.insert(title);
    for (const SoftKey &key : record.offered)
        if (!own_titles.count(key.first)) soft_keys.insert(key);
    std::set<SoftKey> listed_keys;
    for (const tavlo_screens::SoftKey &key : tavlo_screens::kSoftKeysOffered)
        listed_keys.emplace(key.title, key.caption);
    EXPECT_EQ(titles, std::set<std::string>(std::begin(tavlo_screens::kTitles),
                                            std::end(tavlo_screens::kTitles)));
    EXPECT_EQ(soft_keys, listed_keys);
}

// The sets must match exactly, so a name too many fails like a missing one. A CTavlo method that
// runs inside another is not listed, while the C functions beneath it are: "failed-id" gives
// ShowUpgradingFailedInfoWithID and the two tavlo_open functions, but not ShowUpgradingFailedInfo.
TEST_F(CoverageTest, AMethodThatAnotherCallsCountsOnlyAsTheHostsCall) {
    const std::set<std::string> update_info = {"tavlo_open_update_info", "tavlo_open_display_info"};
    // The set is taken by value, so update_info stays unchanged for the next row.
    auto with = [](std::set<std::string> names, const char *method) {
        names.insert(method);
        return names;
    };
    const struct {
        std::vector<std::string> screens;
        std::set<std::string> called;
    } cases[] = {
        {{"failed-id"}, with(update_info, "CTavlo::ShowUpgradingFailedInfoWithID")},
        {{"failed-id-mutable"}, with(update_info, "CTavlo::ShowUpgradingFailedInfoWithID")},
        {{"failed-mutable"}, with(update_info, "CTavlo::ShowUpgradingFailedInfo")},
        {{"notice-mutable"},
         {"CTavlo::DispNoticeInfo", "tavlo_display_updating_line", "tavlo_open_display_info"}},
        {{"ip", "ext"}, {"tavlo_open_ip_setting", "tavlo_display_ext_upgrading"}},
    };
    for (const auto &one : cases) {
        // Runs append to the file, and only_record() accepts exactly one record. Before the first
        // row there is no file yet, and the failed unlink does no harm.
        unlink(file_.c_str());
        const Finished finished = run(one.screens);
        ASSERT_EQ(WEXITSTATUS(finished.status), 0) << finished.output;
        EXPECT_EQ(only_record().called, one.called) << one.screens[0];
    }
}

// The same screen gives a different soft key for ok (Reboot) and cancel (Start), so the key's
// position decides, not just that a key came. In the form row four keys are typed but three soft
// keys count: mode is "abc", back is "Delete", confirm is "OK", and the 2 lies under none.
TEST_F(CoverageTest, ASoftKeyIsPressedByTheKeyUnderIt) {
    const SoftKey start = {"Upgrading Expansion Status", "Start"};
    const SoftKey reboot = {"Upgrading Expansion Status", "Reboot"};
    const struct {
        std::vector<std::string> screens;
        const char *keys;
        std::set<SoftKey> pressed;
    } cases[] = {
        {{"ext-upgraded", "poll"}, "ok", {reboot}},
        {{"ext-upgraded", "poll"}, "cancel", {start}},
        {{"ext-upgraded", "poll"}, "5", {}},    // a digit is under no soft key
        {{"ext-upgrading", "poll"}, "ok", {}},  // a screen without soft keys
        {{"update-info", "poll"}, "mode", {{"Own Status", "Retry"}}},
        {{"form"},
         "mode back 2 confirm",
         {{"User Settings", "abc"}, {"User Settings", "Delete"}, {"User Settings", "OK"}}},
    };
    for (const auto &one : cases) {
        unlink(file_.c_str());
        const Finished finished = run(one.screens, one.keys);
        ASSERT_EQ(WEXITSTATUS(finished.status), 0) << finished.output;
        EXPECT_EQ(only_record().pressed, one.pressed) << one.screens[0] << " " << one.keys;
    }
}

// Six simulator processes write to one file at once. A record broken up by another would show as
// cut or lower the count. The threads share the fixture but only read file_, and all are joined
// before the file is read.
TEST_F(CoverageTest, RunsInParallelEachAddAWholeRecord) {
    constexpr int kRuns = 6;
    std::vector<std::thread> runs;
    for (int i = 0; i < kRuns; ++i)
        runs.emplace_back([this] { run({"notice", "info", "ext-failed"}); });
    for (std::thread &one : runs) one.join();
    int cut = 0;
    const std::vector<CoverageRun> all = records(&cut);
    EXPECT_EQ(cut, 0);
    // Stops the test before all[0] is used on an empty vector.
    ASSERT_EQ(all.size(), static_cast<size_t>(kRuns));
    for (const CoverageRun &one : all) EXPECT_EQ(one.called, all[0].called);
    EXPECT_TRUE(all[0].called.count("CTavlo::ShowUpgradingExtFailed"));
}

// Calls run_sim directly because run() has no way to pass --web. Port 0 lets the system choose a
// free port, so tests running side by side do not collide.
TEST_F(CoverageTest, ARunInRealTimeAddsItsRecordAtItsEnd) {
    const Finished finished = run_sim(
        {"--web", "127.0.0.1:0", "--coverage", file_, "--", TAVLO_COVERAGE_HOST, "notice"}, true);
    ASSERT_EQ(WEXITSTATUS(finished.status), 0) << finished.output;
    const CoverageRun record = only_record();
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(record.label.rfind("web: ", 0), 0u) << record.label;
    EXPECT_TRUE(record.called.count("CTavlo::DispNoticeInfo"));
}

TEST_F(CoverageTest, AFileThatIsALinkOrMissingIsRefused) {
    // SetUp leaves the file's name unused, which is why the link can be created here.
    ASSERT_EQ(symlink("/tmp/elsewhere", file_.c_str()), 0);
    const Finished linked = run({"notice"});
    EXPECT_EQ(WEXITSTATUS(linked.status), 2);
    EXPECT_TRUE(contains(linked.output, "is a symbolic link")) << linked.output;
    EXPECT_TRUE(contains(linked.output, "cannot write the coverage file")) << linked.output;

    const Finished missing = run_sim({"--coverage-report", folder_ + "/none.txt"}, true);
    EXPECT_EQ(WEXITSTATUS(missing.status), 2);
    EXPECT_TRUE(contains(missing.output, "cannot read the coverage file")) << missing.output;
    const Finished with_host =
        run_sim({"--coverage-report", file_, "--", TAVLO_COVERAGE_HOST}, true);
    EXPECT_EQ(WEXITSTATUS(with_host.status), 2);
}

TEST(CoverageRecord, TextsComeBackAsWrittenAndARecordCutShortIsLeftOut) {
    CoverageRun run;
    run.label = "scenario \"a\\b\" (x.yaml)";
    run.called = {"CTavlo::ShowInfo"};
    run.titles = {"Tab\there", "line\nfeed", "bell\x07", "back\\slash \\t"};
    run.offered = {{"Tab\there", "O\tK"}};
    run.pressed = {{"Tab\there", "O\tK"}};
    run.imported = {"CTavlo::ShowInfo"};
    run.imports_read = true;
    const std::string record = tavlosim::coverage_record(run);
    EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 11) << record;  // one line an item

    // A record that a later one cut short, a known one, unknown lines, one without its end.
    const std::string text =
        "run cut\ncalled A\n" + record + "future thing\n" + record + "run killed\ncalled B\n";
    int cut = 0;
    const std::vector<CoverageRun> runs = tavlosim::read_coverage_records(text, &cut);
    EXPECT_EQ(cut, 2);
    ASSERT_EQ(runs.size(), 2u);
    for (const CoverageRun &back : runs) {
        EXPECT_EQ(back.label, run.label);
        EXPECT_EQ(back.called, run.called);
        EXPECT_EQ(back.titles, run.titles);
        EXPECT_EQ(back.offered, run.offered);
        EXPECT_EQ(back.pressed, run.pressed);
        EXPECT_EQ(back.imported, run.imported);
        EXPECT_TRUE(back.imports_read);
    }
}

TEST(CoverageTable, CountsTheRunsAndNamesWhatNoneReached) {
    CoverageRun first, second;
    first.label = "one";
    first.called = {"CTavlo::ShowInfo", "tavlo_open_display_info"};
    first.titles = {"Device Info"};
    second.label = "two";
    second.called = {"tavlo_open_display_info"};
    second.offered = {{"Upgrade Status", "Reboot"}, {"Own", "Retry"}};
    second.pressed = {{"Own", "Retry"}};
    const std::string table = tavlosim::coverage_table({first, second}, "c.txt", 1);
    EXPECT_TRUE(contains(table,
                         "screen coverage of 2 runs in c.txt\n  1. one\n  2. two\n"
                         "  (1 record cut short, left out)\n"))
        << table;
    for (const char *row :
         {"  CTavlo::ShowInfo                             1 of 2 runs\n",
          "  tavlo_open_display_info                      2 of 2 runs\n",
          "  CTavlo::ShowUpgradingAutop2FailedInfoWithID  never shown\n",
          "  Device Info                                  1 of 2 runs\n",
          "  Upgrade Status: Reboot                       1 of 2 runs     never pressed\n",
          "  Own: Retry                                   1 of 2 runs     1 of 2 runs\n",
          "  User Settings: OK                            never offered   never pressed\n",
          "  CTavlo::ShowUpgradingAutop2FailedInfoWithID: never shown\n",
          "  title \"User Settings\": never shown\n",
          "  soft key \"Reboot\" of \"Upgrade Status\": never pressed\n",
          "  soft key \"OK\" of \"User Settings\": never offered\n"})
        EXPECT_TRUE(contains(table, row)) << row << table;
    EXPECT_FALSE(contains(table, "Own\": never")) << table;
    EXPECT_TRUE(contains(table, "the imports of 2 of 2 runs' programs are unknown")) << table;

    // With every program's imports known, a function that none imports is no gap.
    first.imports_read = second.imports_read = true;
    first.imported = {"CTavlo::ShowInfo", "CTavlo::ShowUpgradingAutop2FailedInfoWithID"};
    const std::string split = tavlosim::coverage_table({first, second}, "c.txt");
    const std::string never = split.substr(split.find("never reached:"));
    EXPECT_TRUE(contains(never, "  CTavlo::ShowUpgradingAutop2FailedInfoWithID: never shown\n"))
        << split;
    const std::string not_called = never.substr(never.find("never called"));
    EXPECT_TRUE(contains(not_called, "\n  CTavlo::ShowVersion\n")) << split;
    EXPECT_FALSE(contains(not_called, "Autop2")) << split;
    EXPECT_FALSE(contains(never.substr(0, never.find("never called")), "ShowVersion")) << split;
}

// The screen functions that a program imports come from its dynamic symbols; a file that
// is none, or a damaged one, gives none and no crash.
TEST(ProgramImports, AreReadFromTheDynamicSymbolsOfTheProgram) {
    std::set<std::string> imports;
    std::string why;
    ASSERT_TRUE(tavlosim::program_imports(TAVLO_COVERAGE_HOST, &imports, &why)) << why;
    EXPECT_TRUE(imports.count("CTavlo::DispNoticeInfo"));
    EXPECT_TRUE(imports.count("tavlo_open_ip_setting"));

    char pattern[] = "/tmp/tavlo-imports.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern, damaged = folder + "/damaged";
    const std::string program = file_text(TAVLO_COVERAGE_HOST);
    const struct {
        std::string bytes;
        bool readable;  // for the half program: whatever libelf finds of it, with no crash
    } cases[] = {
        {"#!/bin/sh\necho hi\n", false},
        {program.substr(0, 200), false},
        {std::string("\177ELF\2\1\1") + std::string(57, '\377'), false},
        {program.substr(0, program.size() / 2), true},
    };
    for (const auto &c : cases) {
        FILE *file = fopen(damaged.c_str(), "wb");
        fwrite(c.bytes.data(), 1, c.bytes.size(), file);
        fclose(file);
        std::set<std::string> some;
        const bool read = tavlosim::program_imports(damaged, &some, &why);
        EXPECT_TRUE(c.readable || !read) << c.bytes.size();
    }
    EXPECT_FALSE(tavlosim::program_imports(folder + "/missing", &imports, &why));
    system(("rm -rf " + folder).c_str());
}

// A process that sends records of items without end: each is kept once, up to the bound,
// and the rest counted; the report's columns stay as wide as the library's names need,
// whatever a forged one's length.
TEST_F(CoverageTest, ForgedItemsAreBoundedAndCounted) {
    const Finished forged =
        run_sim({"--coverage", file_, "--", TAVLO_SIM_TEST_HOST, "forge-titles", "6000"}, true);
    ASSERT_EQ(WEXITSTATUS(forged.status), 0) << forged.output;
    const CoverageRun record = only_record();
    EXPECT_LE(record.titles.size(), tavlosim::kCoverageItemsKept);
    EXPECT_GT(record.not_kept, 1000u);
    CoverageRun wide;
    wide.label = "wide";
    wide.titles.insert(std::string(5000, 'w'));
    const std::string table = tavlosim::coverage_table({record, wide}, file_, 0);
    EXPECT_TRUE(contains(table, "more not kept)")) << table.substr(0, 400);
    EXPECT_LT(table.size(), 200u * (record.titles.size() + 100)) << "every row padded";
}

}  // namespace
