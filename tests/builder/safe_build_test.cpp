// safe_build_test.cpp -- a build never costs the set already in Upload/, never reads outside the
// chosen folder, never writes outside Upload/: links, names, sizes, unreadable folders, two
// builds at once, a file that keeps changing; each on one and on two workers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "builder/build_command.h"
#include "builder/orvzip1.h"
#include "builder/plan.h"
#include "updatelist/update_list_reader.h"
#include "builder_test_util.h"
#include "runtime/fault.h"
#include "runtime/filesystem.h"
#include "runtime/folder_lock.h"
#include "support/test_support.h"
#include "zip/OrvZip.h"
#include "zip_test_util.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace tarnwick::test {
namespace {

// The one entry of an archive as a peer reads it (the component's own reader on Windows).
orvzip::test::PeerEntry OnlyEntry(const std::string& path)
{
#ifdef _WIN32
    const auto entries = orvzip::test::ReadEntriesInProcess(path, {});
#else
    const auto entries = orvzip::test::PythonReads(path);
#endif
    EXPECT_EQ(entries.size(), 1u) << path;
    return entries.empty() ? orvzip::test::PeerEntry{} : entries[0];
}

// A chosen folder "client", a working directory "work" and a folder "outside" side by side.
class SafeBuild : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        fs::create_directories(chosen);
        fs::create_directories(work);
        fs::create_directories(outside);
        cwd = std::make_unique<ScopedCurrentDir>(work);
        upload = fs::current_path().string() + kSep + "Upload";
        list = upload + kSep + "updates.lst";
        ConfigureOrvZip1(zip);
        MakeFile(chosen, "Fernpatch.exe", "updater");
    }

    TBuildOptions Options() const
    {
        TBuildOptions options;
        options.Jobs = GetParam();
        return options;
    }

    TBuildResult Build(TBuildOptions options)
    {
        RecorderView view;
        view.Folder = chosen;
        return RunBuildCommand(view, zip, state, options);
    }
    TBuildResult Build() { return Build(Options()); }

    // The dry run of the same folder; raises what the build raises.
    TBuildPlan DryRun()
    {
        RecorderView view;
        view.Folder = chosen;
        return PlanBuild(view, chosen, upload, Options());
    }

    // The build and its dry run both stop with message, and the set in Upload/ is as it was.
    void ExpectRefused(const std::string& message)
    {
        const TreeSnapshot before = SnapshotTree(upload);
        const bool uploadBefore = fs::exists(upload);
        EXPECT_THROW_MSG(DryRun(), EBuildError, message);
        EXPECT_THROW_MSG(Build(), EBuildError, message);
        EXPECT_EQ(SnapshotTree(upload), before);
        if (!uploadBefore)
            EXPECT_FALSE(fs::exists(upload)) << "a refused build made the Upload folder";
    }

    std::string Listed() { return ReadFileBytes(list); }

    TempDir dir;
    const std::string chosen = dir / "client";
    const std::string work = dir / "work";
    const std::string outside = dir / "outside";
    std::unique_ptr<ScopedCurrentDir> cwd;
    std::string upload;
    std::string list;
    orvzip::TOrvZip zip{nullptr};
    TBuildState state;
};

#ifndef _WIN32  // symbolic links made with symlink(); the Windows ones are tested under Wine below

TEST_P(SafeBuild, LinksInsideAreFollowedUnderTheirOwnPath)
{
    MakeFile(chosen, "data/real.dat", "real data");
    MakeFile(chosen, "shared/x.dat", "x");
    MakeFile(chosen, "tarnwick.ignore", "/shared/\n");
    ::symlink("data/real.dat", (chosen + "/alias.dat").c_str());
    ::symlink("shared", (chosen + "/view").c_str());  // its target is left out, so it is met once
    ASSERT_EQ(Build(), TBuildResult::brDone);
    EXPECT_NE(Listed().find("=alias.dat|"), std::string::npos);
    EXPECT_NE(Listed().find("=view\\x.dat|"), std::string::npos);
    EXPECT_EQ(OnlyEntry(upload + "/alias.dat.zip").Data, "real data");
    EXPECT_TRUE(fs::is_directory(upload + "/view"));
    EXPECT_FALSE(fs::is_symlink(upload + "/view"));
}

TEST_P(SafeBuild, LinksOutOfTheChosenFolderStopTheBuildUnlessAskedFor)
{
    MakeFile(outside, "secret.txt", "private");
    MakeFile(outside, "docs/letter.txt", "private too");
    struct Case {
        const char* link;
        std::string target;
    };
    const Case cases[] = {{"secret.txt", outside + "/secret.txt"}, {"docs", outside + "/docs"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const std::string link = chosen + "/" + c.link;
        ::symlink(c.target.c_str(), link.c_str());
        ExpectRefused("\"" + link + "\" is a link to \"" + *RealPath(c.target) +
                      "\", outside the chosen folder; the build packs only what lies inside it, unless links out "
                      "of it are to be followed (tarnwick-build --follow-links, or follow-links = yes under [build] "
                      "in tarnwick.ini).");
        TBuildOptions follow = Options();
        follow.FollowLinks = true;
        ASSERT_EQ(Build(follow), TBuildResult::brDone);
        EXPECT_NE(Listed().find(std::string("=") + c.link), std::string::npos);
        fs::remove(link);
        fs::remove_all(upload);
    }
}

TEST_P(SafeBuild, AFolderReachedASecondWayStopsTheBuildNamingBothPaths)
{
    MakeFile(chosen, "a/b/c.dat", "c");
    struct Case {
        std::string link, target, first;
    };
    const Case cases[] = {
        {chosen + "/a/b/loop", "..", chosen + "/a"},    // a loop
        {chosen + "/again", "a/b", chosen + "/a/b"},     // a second way in
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        ::symlink(c.target.c_str(), c.link.c_str());
        // The walk meets whichever way comes first in the listing; the message names both.
        try {
            DryRun();
            ADD_FAILURE() << "no refusal";
        } catch (const EBuildError& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find("\"" + c.link + "\""), std::string::npos) << text;
            EXPECT_NE(text.find("\"" + c.first + "\""), std::string::npos) << text;
            EXPECT_NE(text.find("reached a second way"), std::string::npos) << text;
        }
        EXPECT_THROW(Build(), EBuildError);
        EXPECT_FALSE(fs::exists(upload));
        fs::remove(c.link);
    }
}

TEST_P(SafeBuild, ADanglingLinkStopsTheBuildNamingIt)
{
    ::symlink("nowhere", (chosen + "/gone.dat").c_str());
    ExpectRefused("\"" + chosen + "/gone.dat\" is a link to a missing file; remove the link or put back what it "
                  "points at.");
}

TEST_P(SafeBuild, NothingUnderUploadIsWrittenThroughALink)
{
    MakeFile(chosen, "a.dat", "a");
    MakeFile(chosen, "sub/b.dat", "b");
    ASSERT_EQ(Build(), TBuildResult::brDone);
    MakeFile(chosen, "a.dat", "a, changed");
    MakeFile(chosen, "sub/b.dat", "b, changed");

    // An archive and the list that are links to files outside, and a snapshot made with hard
    // links (cp -al): each is replaced in Upload/, and what it pointed to stays as it was.
    MakeFile(outside, "a.dat.zip", "outside archive");
    MakeFile(outside, "updates.lst", "outside list");
    fs::remove(upload + "/a.dat.zip");
    fs::remove(list);
    ::symlink((outside + "/a.dat.zip").c_str(), (upload + "/a.dat.zip").c_str());
    ::symlink((outside + "/updates.lst").c_str(), list.c_str());
    ::link((upload + "/sub/b.dat.zip").c_str(), (outside + "/snapshot-b.zip").c_str());
    const std::string snapshot = ReadFileBytes(outside + "/snapshot-b.zip");
    ASSERT_EQ(Build(), TBuildResult::brDone);
    EXPECT_EQ(ReadFileBytes(outside + "/a.dat.zip"), "outside archive");
    EXPECT_EQ(ReadFileBytes(outside + "/updates.lst"), "outside list");
    EXPECT_EQ(ReadFileBytes(outside + "/snapshot-b.zip"), snapshot);
    EXPECT_FALSE(fs::is_symlink(upload + "/a.dat.zip"));
    EXPECT_FALSE(fs::is_symlink(list));
    EXPECT_EQ(OnlyEntry(upload + "/a.dat.zip").Data, "a, changed");

    // A mirror folder that is a link stops the build before anything is written.
    fs::rename(upload + "/sub", outside + "/sub");
    ::symlink((outside + "/sub").c_str(), (upload + "/sub").c_str());
    ExpectRefused("\"" + upload + "/sub\" is a link; the build writes only into real folders under the Upload "
                  "folder, never through a link.");
}

#endif  // !_WIN32

TEST_P(SafeBuild, NamesWindowsCannotHoldStopTheBuildBeforeAnythingIsWritten)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows cannot make these names, so its listing never gives them";
#else
    struct Case {
        std::vector<std::string> files;
        std::string named;  // the entry the message names
        std::string why;
    };
    const Case cases[] = {
        {{"CON"}, "CON", "Windows reserves the name con for a device, with any extension"},
        {{"nul.txt"}, "nul.txt", "Windows reserves the name nul for a device, with any extension"},
        {{"sub/aux.dll"}, "sub/aux.dll", "Windows reserves the name aux for a device, with any extension"},
        {{"COM1.txt"}, "COM1.txt", "Windows reserves the name com1 for a device, with any extension"},
        {{"Lpt9/x.dat"}, "Lpt9", "Windows reserves the name lpt9 for a device, with any extension"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        for (const std::string& f : c.files)
            MakeFile(chosen, f, "x");
        ExpectRefused("\"" + chosen + "/" + c.named + "\" cannot be packed: " + c.why + ".");
        fs::remove_all(chosen + "/" + c.files[0].substr(0, c.files[0].find('/')));
    }
    // Names that only look like devices are fine.
    for (const char* fine : {"CONSOLE.txt", "COM0.txt", "LPT10", "nul_x", "aux-notes.txt"})
        MakeFile(chosen, fine, "x");
    EXPECT_EQ(Build(), TBuildResult::brDone);
    fs::remove_all(upload);

    // Two names of one folder that differ only in letter case.
    MakeFile(chosen, "sub/A.txt", "1");
    MakeFile(chosen, "sub/a.txt", "2");
    try {
        DryRun();
        ADD_FAILURE() << "no refusal";
    } catch (const EBuildError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("whose name differs from it only in letter case"), std::string::npos) << text;
        EXPECT_NE(text.find(chosen + "/sub/"), std::string::npos) << text;
    }
    EXPECT_THROW(Build(), EBuildError);
    EXPECT_FALSE(fs::exists(upload));
#endif
}

TEST_P(SafeBuild, AFileOf2GiBStopsTheBuildFromItsListedSize)
{
    MakeFile(chosen, "small.dat", "s");
    const std::string big = chosen + kSep + "big.dat";
    { std::ofstream(big, std::ios::binary).put('x'); }
    fs::resize_file(big, std::uintmax_t{1} << 31);  // sparse: nothing is read before the refusal
    ASSERT_EQ(fs::file_size(big), 2147483648u);
    ExpectRefused("\"" + big + "\" cannot be packed: it holds 2147483648 bytes, and an update set holds files below "
                  "2 GiB (2147483648 bytes).");
}

TEST_P(SafeBuild, AFolderThatCannotBeListedStopsTheBuildNamingIt)
{
    MakeFile(chosen, "a.dat", "a");
    MakeFile(chosen, "locked/b.dat", "b");
    ASSERT_EQ(Build(), TBuildResult::brDone);
    // Where this process may list any folder (root), the fault seam refuses the listing instead.
    fault::Scoped refused({fault::Op::List, EACCES, 0, "locked", -1});
    ExpectRefused(chosen + kSep + "locked: Accès au fichier refusé");
    TBuildOptions pruning = Options();
    pruning.Prune = true;
    EXPECT_THROW(Build(pruning), EBuildError);
    EXPECT_TRUE(fs::exists(upload + kSep + "locked" + kSep + "b.dat.zip")) << "prune deleted an archive";
}

TEST_P(SafeBuild, TwoBuildsAtOnceTheSecondStopsAndChangesNothing)
{
    MakeFile(chosen, "a.dat", "a");
    ASSERT_EQ(Build(), TBuildResult::brDone);
    MakeFile(chosen, "a.dat", "a, changed");
    const TreeSnapshot before = SnapshotTree(upload);
    {
        const auto held = TryLockFolder(upload);  // another build, as far as this one can tell
        ASSERT_TRUE(held);
        const std::string busy = "Another build is using the Upload folder \"" + upload +
                                 "\"; nothing was changed. Try again when it has finished.";
        EXPECT_THROW_MSG(Build(), EBuildError, busy);
        EXPECT_THROW_MSG(DryRun(), EBuildError, busy);
        const ToolRun run = RunProgram("tarnwick-build", work, "--server 192.0.2.7 " + ShellQuote(chosen));
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_EQ(run.err, "tarnwick-build: " + busy + "\n");
        EXPECT_EQ(SnapshotTree(upload), before);
    }
    EXPECT_EQ(Build(), TBuildResult::brDone);
}

// The list's CRC is the CRC of the bytes in the archive, however the file changes while the
// build reads it; a file that never stops changing stops the build, naming it.
TEST_P(SafeBuild, AGrowingFileIsListedWithTheCrcOfWhatWasPackedOrStopsTheBuild)
{
    const std::string growing = chosen + kSep + "growing.log";
    MakeFile(chosen, "growing.log", RandomBytes(1 << 20, 7));
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::ofstream out(growing, std::ios::binary | std::ios::app);
        while (!stop) {
            out << "more log\n" << std::flush;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::string error;
    try {
        Build();
    } catch (const EBuildError& e) {
        error = e.what();
    }
    stop = true;
    writer.join();
    if (!error.empty()) {
        EXPECT_EQ(error, "\"" + growing + "\" kept changing while it was packed (4 reads); pack it again once "
                         "nothing writes to it.");
        EXPECT_FALSE(fs::exists(list));
        return;
    }
    const TUpdateListContents contents = ParseUpdateList(ReadFileBytes(list));
    ASSERT_EQ(contents.Archives.size(), 2u);
    const std::string packed = OnlyEntry(upload + kSep + "growing.log.zip").Data;
    EXPECT_EQ(contents.Archives[1].Crc, ZlibCrc32(packed));
    EXPECT_EQ(contents.Archives[1].Crc, OnlyEntry(upload + kSep + "growing.log.zip").Crc);
}

INSTANTIATE_TEST_SUITE_P(Workers, SafeBuild, ::testing::Values(1, 2),
                         [](const auto& info) { return std::to_string(info.param) + "_jobs"; });

// The dry run refuses what the build refuses, with the same message and exit status, and
// neither writes anything.
TEST(SafeBuildCli, TheDryRunRefusesWhatTheBuildRefuses)
{
    TempDir dir;
    const std::string chosen = dir / "client";
    MakeFile(chosen, "Fernpatch.exe", "updater");
    MakeFile(chosen, "a.dat", "a");
    MakeFile(dir.path(), "work/");
    struct Case {
        const char* what;
        std::function<void()> place;
        std::string args;
        std::function<void()> undo;
    };
    const std::string deep = chosen + kSep + std::string(200, 'd');
    const Case cases[] = {
#ifndef _WIN32  // cmd.exe cannot pass a line break in an argument
        {"a server address with a line break", [] {}, "--server " + ShellQuote("1.2.3.4\nevil=1") + " " + ShellQuote(chosen),
         [] {}},
#endif
        {"a chosen folder inside Upload", [&] { MakeFile(dir / "work", "Upload/inner/Fernpatch.exe", "u"); },
         ShellQuote(dir / "work/Upload/inner"), [&] { fs::remove_all(dir / "work/Upload"); }},
        {"a path too long for the Upload folder", [&] {
             // A file whose own path just fits, and whose archive's path under the Upload
             // folder (longer than the chosen folder's, and with ".zip") does not.
             std::string path = chosen;
             while (path.size() + 120 < MaxPathLength()) {
                 path += kSep + std::string(50, 'd');
                 fs::create_directory(path);
             }
             MakeFile(path, std::string(MaxPathLength() - 3 - path.size() - 1, 'f'), "f");
         },
         ShellQuote(chosen), [&] { fs::remove_all(deep.substr(0, chosen.size() + 51)); }},
#ifndef _WIN32  // Windows cannot make such a file: it names the device
        {"a reserved name", [&] { MakeFile(chosen, "sub/nul.txt", "n"); }, ShellQuote(chosen),
         [&] { fs::remove_all(chosen + kSep + "sub"); }},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.place();
        const TreeSnapshot before = SnapshotTree(dir / "work");
        const ToolRun dry = RunProgram("tarnwick-build", dir / "work", "--dry-run " + c.args);
        const ToolRun build = RunProgram("tarnwick-build", dir / "work", c.args);
        EXPECT_EQ(dry.exitCode, 3);
        EXPECT_EQ(build.exitCode, 3);
        EXPECT_FALSE(build.err.empty());
        EXPECT_EQ(dry.err, build.err);
        EXPECT_EQ(SnapshotTree(dir / "work"), before);
        c.undo();
    }
}

#ifndef _WIN32
// A build killed at any moment leaves the previous list or the new one, whole; the next build
// removes what the killed one left and writes what a build that packs everything anew writes.
TEST(SafeBuildCli, AKilledBuildIsRepairedByTheNextOne)
{
    TempDir dir;
    const std::string chosen = dir / "client";
    MakeFile(chosen, "Fernpatch.exe", "updater");
    for (int i = 0; i < 240; ++i)
        MakeFile(chosen, "d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".dat",
                 RandomBytes(40000, static_cast<unsigned>(i)));
    MakeFile(dir.path(), "work/");
    MakeFile(dir.path(), "reference/");
    ASSERT_EQ(RunProgram("tarnwick-build", dir / "work", ShellQuote(chosen)).exitCode, 0);
    const std::string oldList = ReadFileBytes(dir / "work/Upload/updates.lst");
    for (int i = 0; i < 240; i += 2)
        MakeFile(chosen, "d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".dat",
                 RandomBytes(40000, static_cast<unsigned>(1000 + i)));
    ASSERT_EQ(RunProgram("tarnwick-build", dir / "reference", "--repack --jobs 1 " + ShellQuote(chosen)).exitCode, 0);
    const std::string newList = ReadFileBytes(dir / "reference/Upload/updates.lst");

    const std::string tool = ProgramPath(TARNWICK_BIN_DIR, "tarnwick-build");
    for (const char* moment : {"0.01", "0.05", "0.1", "0.2", "0.4"}) {
        SCOPED_TRACE(std::string("killed after ") + moment + " s");
        // --foreground: timeout kills the build alone and waits until it is gone. Without it,
        // timeout sends SIGKILL to its whole process group, itself included, and may be gone
        // before the build is: the next build then meets the lock of one still dying.
        RunCommand(ChangeDirCommand(dir / "work") + " && timeout --foreground -s KILL " + moment + " " + ShellQuote(tool) +
                   " --repack " + ShellQuote(chosen) + " >/dev/null 2>&1");
        const std::string list = ReadFileBytes(dir / "work/Upload/updates.lst");
        EXPECT_TRUE(list == oldList || list == newList) << "a list that is neither the old nor the new one";
    }
    const ToolRun repaired = RunProgram("tarnwick-build", dir / "work", ShellQuote(chosen));
    ASSERT_EQ(repaired.exitCode, 0) << repaired.out << repaired.err;
    const TreeSnapshot rebuilt = SnapshotTree(dir / "work/Upload");
    const TreeSnapshot reference = SnapshotTree(dir / "reference/Upload");
    ASSERT_EQ(rebuilt.size(), reference.size()) << "temporary files left behind";
    for (const auto& [path, file] : reference) {
        ASSERT_EQ(rebuilt.count(path), 1u) << path;
        EXPECT_EQ(rebuilt.at(path).Bytes, file.Bytes) << path;
    }
}

// A disk that fills up while the build packs: the previous set stays whole.
TEST(SafeBuildCli, AFullDiskLeavesThePreviousSet)
{
    TempDir dir;
    const std::string chosen = dir / "client";
    MakeFile(chosen, "Fernpatch.exe", "updater");
    MakeFile(chosen, "a.dat", RandomBytes(100000, 1));
    MakeFile(dir.path(), "disk/");
    if (RunCommand("mount -t tmpfs -o size=512k tmpfs " + ShellQuote(dir / "disk") + " 2>/dev/null").exitCode != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here (not root, or in a container that forbids it)";
    struct Unmount {
        std::string path;
        ~Unmount() { RunCommand("umount " + ShellQuote(path)); }
    } unmount{dir / "disk"};
    ASSERT_EQ(RunProgram("tarnwick-build", dir / "disk", ShellQuote(chosen)).exitCode, 0);
    const TreeSnapshot before = SnapshotTree(dir / "disk/Upload");
    // Now the new archives no longer fit.
    for (int i = 0; i < 6; ++i)
        MakeFile(chosen, "big" + std::to_string(i) + ".dat", RandomBytes(100000, 10 + static_cast<unsigned>(i)));
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(std::string(jobs) + " jobs");
        const ToolRun run = RunProgram("tarnwick-build", dir / "disk", std::string("--jobs ") + jobs + " " + ShellQuote(chosen));
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_NE(run.err.find(": Disque plein"), std::string::npos) << run.err;
        EXPECT_EQ(SnapshotTree(dir / "disk/Upload"), before);
    }
}
#endif

}  // namespace
}  // namespace tarnwick::test
