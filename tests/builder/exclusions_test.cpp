// exclusions_test.cpp -- the gitignore-style patterns, and a build that leaves out what they
// match: not counted, packed, listed or mirrored, and never the updater.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "builder/build_command.h"
#include "builder/exclusions.h"
#include "builder_test_util.h"
#include "support/test_support.h"
#include "zip/OrvZip.h"

namespace fs = std::filesystem;

namespace tarnwick::test {
namespace {

struct PatternCase {
    const char* Patterns;  // lines of tarnwick.ignore
    const char* Path;
    bool Folder;
    bool Excluded;
};

class PatternTable : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PatternTable, DecidesLikeGitignore)
{
    const PatternCase& c = GetParam();
    TExclusions exclusions;
    exclusions.AddFileText(c.Patterns, kIgnoreFileName);
    EXPECT_EQ(exclusions.Excluded(c.Path, c.Folder), c.Excluded)
        << "patterns:\n" << c.Patterns << "\npath: " << c.Path << (c.Folder ? " (folder)" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PatternTable,
    ::testing::Values(
        // A name without "/" matches at any depth; "*" and "?" stay within a name.
        PatternCase{"*.log", "debug.log", false, true}, PatternCase{"*.log", "logs/deep/x.log", false, true},
        PatternCase{"*.log", "debug.log.txt", false, false}, PatternCase{"*.tmp", "a/b.tmp/c", false, false},
        PatternCase{"data?.bin", "sub/data1.bin", false, true}, PatternCase{"data?.bin", "data12.bin", false, false},
        PatternCase{"a*b", "a/x/b", false, false},
        // Letter case is ignored, as Windows ignores it.
        PatternCase{"*.LOG", "Debug.log", false, true}, PatternCase{"Thumbs.db", "pics/THUMBS.DB", false, true},
        // A leading "/" or one inside anchors at the top.
        PatternCase{"/config.ini", "config.ini", false, true}, PatternCase{"/config.ini", "sub/config.ini", false, false},
        PatternCase{"docs/*.md", "docs/a.md", false, true}, PatternCase{"docs/*.md", "x/docs/a.md", false, false},
        PatternCase{"docs/*.md", "docs/sub/a.md", false, false},
        // A trailing "/" matches folders only.
        PatternCase{"cache/", "cache", true, true}, PatternCase{"cache/", "cache", false, false},
        PatternCase{"cache/", "a/b/cache", true, true},
        // "**" across folders: leading, trailing, and in the middle (also for no folder at all).
        PatternCase{"**/save", "save", true, true}, PatternCase{"**/save", "a/b/save", false, true},
        PatternCase{"logs/**", "logs/a/b.txt", false, true}, PatternCase{"logs/**", "logs", true, false},
        PatternCase{"a/**/b.txt", "a/b.txt", false, true}, PatternCase{"a/**/b.txt", "a/x/y/b.txt", false, true},
        PatternCase{"a/**/b.txt", "c/a/x/b.txt", false, false},
        // "!" includes again; the last matching pattern decides.
        PatternCase{"*.dat\n!keep.dat", "keep.dat", false, false}, PatternCase{"*.dat\n!keep.dat", "drop.dat", false, true},
        PatternCase{"!keep.dat\n*.dat", "keep.dat", false, true},
        // Comments, blank lines, escapes, classes.
        PatternCase{"# *.txt\n\n", "a.txt", false, false}, PatternCase{"\\#notes", "#notes", false, true},
        PatternCase{"\\!bang", "!bang", false, true}, PatternCase{"file[0-9].txt", "file7.txt", false, true},
        PatternCase{"file[!0-9].txt", "file7.txt", false, false}, PatternCase{"trailing   ", "trailing", false, true},
        PatternCase{"crlf.txt\r\nother", "crlf.txt", false, true},
        // Many stars against a long name or a deep path end at once, matched or not.
        PatternCase{"*a*a*a*a*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false, false},
        PatternCase{"**/**/**/**/**/**/**/**/z", "a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/y", false, false},
        PatternCase{"**/**/**/**/**/**/**/**/y", "a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/a/y", false, true}));

class ExcludingBuild : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeFile(chosen, "Fernpatch.exe", "updater");
        MakeFile(chosen, "a.dll", "a");
        MakeFile(chosen, "debug.log", "log");
        MakeFile(chosen, "data/b.dat", "b");
        MakeFile(chosen, "data/keep.log", "kept");
        MakeFile(chosen, "data/cache/c.bin", "c");
        MakeFile(chosen, "save/s1.sav", "s");
        MakeFile(chosen, "empty/");
        MakeFile(chosen, "tarnwick.ignore", "# the publisher's own\n*.log\n!data/keep.log\ncache/\n/save\n");
        MakeFile(work.path(), "out/");
    }

    TBuildResult Build(const std::vector<std::string>& extra = {})
    {
        view.Folder = chosen;
        TBuildOptions options;
        options.Exclude = extra;
        options.Jobs = 2;
        return BuildIn(work / "out", view, options, &report);
    }

    TempDir work;
    std::string chosen = work / "client";
    RecorderView view;
    TBuildReport report;
};

TEST_F(ExcludingBuild, LeavesOutWhatThePatternsMatchAndCountsAgree)
{
    ASSERT_EQ(Build({"*.dll"}), TBuildResult::brDone);
    ExpectedSet e;
    e.Chosen = chosen;
    e.Upload = work / "out/Upload";
    for (const std::string& file : PackOrder(chosen, e.Updater)) {
        std::string slashed = file;
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        if (slashed == "data/b.dat" || slashed == "data/keep.log")
            e.Files.push_back(file);
    }
    ExpectUpdateSet(e);  // fcount, the F lines, their order and every archive
    EXPECT_EQ(view.Messages, std::vector<std::string>{"Done! 3 files have been packed."});
    EXPECT_EQ(report.Files, 3);
    EXPECT_EQ(report.Excluded, 4);  // a.dll, debug.log, cache/, save/
    EXPECT_FALSE(fs::exists(e.Upload + "/data/cache")) << "an excluded folder is not mirrored";
    EXPECT_FALSE(fs::exists(e.Upload + "/save"));
    EXPECT_TRUE(fs::is_directory(e.Upload + "/empty"));
    EXPECT_FALSE(fs::exists(e.Upload + "/tarnwick.ignore.zip")) << "the patterns' file is never packed";
    EXPECT_FALSE(fs::exists(e.Upload + "/a.dll.zip"));
}

TEST_F(ExcludingBuild, APatternThatWouldExcludeTheUpdaterStopsBeforeAnythingIsWritten)
{
    for (const std::string& pattern : {std::string("*.exe"), std::string("/Fernpatch*")}) {
        SCOPED_TRACE(pattern);
        EXPECT_THROW_MSG(Build({pattern}), EBuildError,
                         "The pattern \"" + pattern + "\" (--exclude) would exclude the updater Fernpatch.exe, which "
                         "every update set holds.");
        EXPECT_FALSE(fs::exists(work / "out/Upload"));
        EXPECT_TRUE(view.TreeEnabled);
    }
    // Included again by a later pattern, it is packed.
    EXPECT_EQ(Build({"*.exe", "!Fernpatch.exe"}), TBuildResult::brDone);
    MakeFile(chosen, "tarnwick.ignore", "Fernpatch.exe\n");
    EXPECT_THROW_MSG(Build(), EBuildError,
                     "The pattern \"Fernpatch.exe\" (tarnwick.ignore line 1) would exclude the updater Fernpatch.exe, "
                     "which every update set holds.");
}

}  // namespace
}  // namespace tarnwick::test
