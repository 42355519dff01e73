// plan_test.cpp -- the dry run (what a build would pack and why, writing nothing) and the
// pruning of archives that the new list no longer names.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>

#include "builder/build_command.h"
#include "builder/plan.h"
#include "builder/prune.h"
#include "updatelist/update_list_reader.h"
#include "updatelist/update_list.h"
#include "builder_test_util.h"
#include "support/test_support.h"
#include "zip/OrvZip.h"

namespace fs = std::filesystem;

namespace tarnwick::test {
namespace {

// Every entry under folder with its bytes and last-write time.
std::map<std::string, std::pair<std::string, fs::file_time_type>> State(const std::string& folder)
{
    // Keys are relative generic paths, and folders map to empty bytes, so comparing two snapshots
    // catches any rewrite, touch, addition or removal, including a folder's.
    std::map<std::string, std::pair<std::string, fs::file_time_type>> state;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        state[fs::relative(e.path(), folder).generic_string()] = {
            e.is_regular_file() ? ReadFileBytes(e.path().string()) : "", fs::last_write_time(e.path())};
    return state;
}

class PlanTest : public ::testing::Test {
protected:
    // Each test starts from a set that has just been built from these six files, so the first plan
    // finds nothing to pack.
    void SetUp() override
    {
        MakeFile(chosen, "Fernpatch.exe", "updater");
        MakeFile(chosen, "same.dll", RandomBytes(5000, 1));
        MakeFile(chosen, "changed.dat", "first content");
        MakeFile(chosen, "gone.txt", "to be removed");
        MakeFile(chosen, "sub/touched.ini", "x=1");
        MakeFile(chosen, "oldfolder/old.bin", "old");
        MakeFile(work.path(), "out/");
        Build();
    }

    void Build()
    {
        RecorderView view;
        view.Folder = chosen;
        ASSERT_EQ(BuildIn(work / "out", view), TBuildResult::brDone);
    }

    // PlanBuild is the dry run; repack asks it to mark every file for packing.
    TBuildPlan Plan(bool repack = false)
    {
        RecorderView view;
        view.Folder = chosen;
        TBuildOptions options;
        options.Repack = repack;
        return PlanBuild(view, chosen, upload, options);
    }

    // Keeps only the files the plan would pack, each mapped to the reason the plan gives.
    static std::map<std::string, std::string> Packed(const TBuildPlan& plan)
    {
        std::map<std::string, std::string> packed;
        for (const TPlannedFile& file : plan.Files)
            if (file.Pack)
                packed[file.Path] = file.Reason;
        return packed;
    }

    TempDir work;
    std::string chosen = work / "client";
    std::string upload = work / "out/Upload";
};

TEST_F(PlanTest, NamesExactlyWhatChangedAndWritesNothing)
{
    EXPECT_TRUE(Packed(Plan()).empty()) << "a set just built is current";

    MakeFile(chosen, "new.cfg", "added");
    MakeFile(chosen, "changed.dat", "other content");
    fs::remove(chosen + "/gone.txt");
    // Only the time changes, the bytes stay the same, so the reason given is "time" rather than
    // "content".
    SetMTime(Native(chosen + "/sub/touched.ini"), 1700000000);
    const auto before = State(upload);
    const TBuildPlan plan = Plan();

    const std::map<std::string, std::string> expected{
        {"changed.dat", "content"}, {"new.cfg", "new"}, {"sub/touched.ini", "time"}};
    EXPECT_EQ(Packed(plan), expected);
    // gone.txt was in the old list and is no longer on disk, so it is named as removed.
    EXPECT_EQ(plan.Removed, std::vector<std::string>{"gone.txt"});
    // Six files: Fernpatch.exe, same.dll, changed.dat, sub/touched.ini, oldfolder/old.bin and the
    // new new.cfg; gone.txt no longer counts.
    EXPECT_EQ(plan.FileCount, 6);
    // Only the files to be packed add up: "other content" is 13 bytes, "added" 5 and "x=1" 3.
    EXPECT_EQ(plan.BytesToPack, 13 + 5 + 3);
    EXPECT_EQ(State(upload), before) << "a dry run leaves every byte and time under Upload as it was";

    // A damaged or missing archive is named as such; --repack packs all.
    fs::remove(upload + "/same.dll.zip");
    WriteFileBytes(Native(upload + "/oldfolder/old.bin.zip"), "not an archive");
    const auto again = Packed(Plan());
    EXPECT_EQ(again.at("same.dll"), "archive missing");
    EXPECT_EQ(again.at("oldfolder/old.bin"), "archive damaged");
    // With repack, all six files are marked, whether their archives are current, missing or
    // damaged.
    EXPECT_EQ(Packed(Plan(true)).size(), 6u);
    // Even a plan that packs everything creates no archive.
    EXPECT_FALSE(fs::exists(upload + "/new.cfg.zip"));
}

TEST_F(PlanTest, PruneRemovesStaleArchivesAndEmptyMirrorsAndNothingElse)
{
    MakeFile(upload, "README.txt", "the publisher's own notes");
    // A .zip that no file of the chosen folder accounts for must survive pruning, just like a
    // plain file under Upload.
    MakeFile(upload, "extras.zip", "the publisher's own archive, not one of a file");
    fs::remove(chosen + "/gone.txt");
    fs::remove_all(chosen + "/oldfolder");
    Build();

    // kept holds the archives named by the list the rebuild just wrote, which no longer names
    // gone.txt or oldfolder.
    const std::set<std::string> kept = ListedArchives(upload + "/" + kUpdateListName);
    const auto candidates = PruneCandidates(upload, chosen, kept, DefaultListCodePage());
    std::vector<std::string> relative;
    for (const std::string& path : candidates)
        relative.push_back(fs::relative(path, upload).generic_string());
    std::sort(relative.begin(), relative.end());
    // The candidates are the two stale archives and oldfolder, which is left empty once its only
    // archive goes; the sort serves this comparison only.
    EXPECT_EQ(relative, (std::vector<std::string>{"gone.txt.zip", "oldfolder", "oldfolder/old.bin.zip"}));

    std::vector<std::string> deleted;
    DeletePruned(candidates, [&](const std::string& path) { deleted.push_back(path); });
    // DeletePruned calls back once per candidate, in the order given.
    EXPECT_EQ(deleted, candidates);
    EXPECT_FALSE(fs::exists(upload + "/oldfolder"));
    EXPECT_FALSE(fs::exists(upload + "/gone.txt.zip"));
    EXPECT_TRUE(fs::exists(upload + "/README.txt"));
    EXPECT_TRUE(fs::exists(upload + "/extras.zip"));
    EXPECT_TRUE(fs::exists(upload + "/sub/touched.ini.zip"));
    EXPECT_TRUE(fs::exists(upload + "/" + kUpdateListName));
    // Once pruned, a second pass finds nothing more to remove.
    EXPECT_TRUE(PruneCandidates(upload, chosen, kept, DefaultListCodePage()).empty());
}

}  // namespace
}  // namespace tarnwick::test
