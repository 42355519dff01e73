// publish_test.cpp -- what a publish onto a folder target alone shows: a link inside it is never
// followed, only what is sent is checked in full, a hostile target list, a failure at any step
// leaves the players' set whole and the next publish completes it, and the program's words. (The
// scenarios every target shares are the contract suite's; those run as a program against real
// servers and the folder, the server suite's.)
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <map>
#include <mutex>

#include "publish/publish.h"
#include "publish/target.h"
#include "net/folder/folder_target.h"
#include "builder/reuse.h"
#include "updatelist/update_list_reader.h"
#include "builder_test_util.h"
#include "set_watch_util.h"
#include "runtime/fault.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace tarnwick::test {
namespace {

class PublishTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeFile(chosen, "Fernpatch.exe", "updater");
        for (int i = 0; i < 12; ++i)
            MakeFile(chosen, "d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".dat", RandomBytes(5000, i));
        MakeFile(work.path(), "out/");
        MakeFile(work.path(), "www/");
        Build();
    }
    void Build()
    {
        const ToolRun run = RunProgram("tarnwick-build", work / "out", ShellQuote(chosen));
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    TPublishReport Publish(TPublishOptions options = {})
    {
        net::TFolderTarget target(www);
        return tarnwick::Publish(upload, target, options);
    }
    // The target holds the set as it is here: tarnwick-verify finds it sound.
    void ExpectTargetIsTheSet()
    {
        const ToolRun run = RunProgram("tarnwick-verify", work.path(), ShellQuote(www));
        EXPECT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(ReadFileBytes(www + kSep + "updates.lst"), ReadFileBytes(upload + kSep + "updates.lst"));
    }

    TempDir work;
    std::string chosen = work / "client";
    std::string upload = (work / "out") + kSep + "Upload";
    std::string www = work / "www";
};

#ifndef _WIN32
// A link inside the target (put there by anyone who may write to it) is never followed: not to
// write an archive, not to make a folder, not to delete with --prune. It stops the publish
// before anything is sent, naming it.
TEST_F(PublishTest, ALinkInsideTheTargetStopsThePublishNamingIt)
{
    Publish();
    MakeFile(work.path(), "outside/victim.zip", "outside the target");
    MakeFile(work.path(), "outside/d0/f0.dat.zip", "outside the target");
    const TreeSnapshot outside = SnapshotTree(work / "outside");
    struct Case {
        const char* What;
        std::function<void()> Arrange;
        const char* Named;
    };
    const Case cases[] = {
        {"a link the old list leads --prune through",
         [&] {
             fs::create_directory_symlink(work / "outside", fs::path(www) / "lnk");
             std::string list = ReadFileBytes(www + kSep + "updates.lst");
             const std::string fcount = "fcount=12\r\n";
             list.replace(list.find(fcount), fcount.size(), "fcount=13\r\n");
             WriteFileBytes(www + kSep + "updates.lst", list + "F13=lnk\\victim|1|1|n\r\n");
         },
         "lnk"},
        {"a link where a folder of the set goes",
         [&] {
             fs::remove_all(fs::path(www) / "d0");
             fs::create_directory_symlink(fs::path(work / "outside") / "d0", fs::path(www) / "d0");
         },
         "d0"},
        {"a link where an archive goes",
         [&] {
             fs::remove(fs::path(www) / "d1" / "f1.dat.zip");
             fs::create_symlink(fs::path(work / "outside") / "victim.zip", fs::path(www) / "d1" / "f1.dat.zip");
         },
         "f1.dat.zip"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        fs::remove_all(www);
        MakeFile(work.path(), "www/");
        Publish();
        // Changed, so that the publish writes into d0 and over d1/f1.dat.zip.
        MakeFile(chosen, "d0/f0.dat", "changed " + std::to_string(++round));
        MakeFile(chosen, "d1/f1.dat", "changed " + std::to_string(round));
        Build();
        c.Arrange();
        const TreeSnapshot before = SnapshotTree(www);
        TPublishOptions prune;
        prune.Prune = true;
        try {
            Publish(prune);
            ADD_FAILURE() << "the publish went through the link";
        } catch (const ETargetError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Named), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("link"), std::string::npos) << e.what();
        }
        EXPECT_EQ(SnapshotTree(www), before) << "nothing is sent before the link is met";
        EXPECT_EQ(SnapshotTree(work / "outside"), outside);
    }
}
#endif

// Only what is sent is inflated and checked: a second publish with one change checks one
// archive in full; a damaged archive of the listed size that would be sent stops the publish
// before anything is sent.
TEST_F(PublishTest, OnlyWhatIsSentIsCheckedInFull)
{
    EXPECT_EQ(Publish().LocalCheck.Verified, 13);
    MakeFile(chosen, "d1/f4.dat", "changed");
    Build();
    const TPublishReport one = Publish();
    EXPECT_EQ(one.Uploaded, (std::vector<std::string>{"d1/f4.dat.zip"}));
    EXPECT_EQ(one.LocalCheck.Verified, 1);

    MakeFile(chosen, "d2/f5.dat", RandomBytes(5000, 55));
    Build();
    const std::string archive = upload + kSep + "d2" + kSep + "f5.dat.zip";
    std::string bytes = ReadFileBytes(archive);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);  // inside the data
    WriteFileBytes(archive, bytes);
    const TreeSnapshot before = SnapshotTree(www);
    const TPublishReport refused = Publish();
    ASSERT_FALSE(refused.LocalCheck.Problems.empty());
    EXPECT_EQ(refused.LocalCheck.Problems[0].Where, "d2/f5.dat.zip");
    EXPECT_TRUE(refused.Uploaded.empty());
    EXPECT_EQ(SnapshotTree(www), before);
}

// Progress by bytes: the archives to send checked, then the bytes as they leave, a large
// archive's in pieces before it has arrived (so a bar follows it), named as the one in flight;
// every figure within its whole and none going back.
TEST_F(PublishTest, ProgressFollowsTheBytesAsTheyLeave)
{
    MakeFile(chosen, "big.pak", RandomBytes(3 << 20, 7));
    Build();
    std::mutex mutex;
    std::map<std::string, std::vector<TProgressStep>> steps;
    TPublishOptions options;
    options.Jobs = 1;
    options.OnProgress = [&](const std::string& step, const TProgressStep& progress) {
        std::lock_guard guard(mutex);
        steps[step].push_back(progress);
    };
    const TPublishReport done = Publish(options);
    ASSERT_EQ(steps.size(), 2u);
    for (const auto& [step, seen] : steps) {
        SCOPED_TRACE(step);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().Files, 14);
        EXPECT_EQ(seen.back().Bytes, done.BytesSent);
        for (std::size_t i = 1; i < seen.size(); ++i) {
            EXPECT_LE(seen[i].BytesDone, seen[i].Bytes);
            EXPECT_GE(seen[i].BytesDone, seen[i - 1].BytesDone) << i;
        }
        EXPECT_EQ(steps[step].back().BytesDone, done.BytesSent);
    }
    // One transfer at a time: while the large archive travels, its bytes are told in pieces
    // (64 KiB each), and it is the one named in flight.
    const auto& sending = steps["sending"];
    const auto whileBig = std::count_if(sending.begin(), sending.end(), [](const TProgressStep& p) {
        return p.Current == "big.pak.zip" && p.FilesDone < p.Files;
    });
    EXPECT_GT(whileBig, 10) << "the large archive's bytes are told as they leave";
}

TEST_F(PublishTest, ALocalSetWithProblemsSendsNothing)
{
    WriteFileBytes(upload + kSep + "d0" + kSep + "f0.dat.zip", "damaged");
    const TPublishReport report = Publish();
    EXPECT_FALSE(report.LocalCheck.Problems.empty());
    EXPECT_TRUE(SnapshotTree(www).empty());
    const ToolRun run = RunProgram("tarnwick-publish", work.path(), ShellQuote(upload) + " " + ShellQuote(www));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(SnapshotTree(www).empty());
}

// The target's list is read as verify reads a list: a path out of the target is never deleted
// by --prune, and a list past the limit stops the publish before anything is sent.
TEST_F(PublishTest, AHostileTargetListIsNeitherFollowedNorReadWhole)
{
    Publish();
    MakeFile(work.path(), "victim.dat.zip", "outside the target");
    MakeFile(work.path(), "www/own/f.zip", "the publisher's own");
    std::string list = ReadFileBytes(www + kSep + "updates.lst");
    const std::string fcount = "fcount=12\r\n";
    list.replace(list.find(fcount), fcount.size(), "fcount=15\r\n");
    list += "F13=..\\victim.dat|1|1|n\r\nF14=" + (work / "victim.dat") + "|1|1|n\r\nF15=own\\..\\own\\f|1|1|n\r\n";
    WriteFileBytes(www + kSep + "updates.lst", list);
    TPublishOptions prune;
    prune.Prune = true;
    const TPublishReport done = Publish(prune);
    EXPECT_TRUE(done.Deleted.empty());
    EXPECT_TRUE(fs::exists(work / "victim.dat.zip"));
    EXPECT_TRUE(fs::exists(www + kSep + "own" + kSep + "f.zip"));
    ExpectTargetIsTheSet();

    WriteFileBytes(www + kSep + "updates.lst", std::string(kTargetListLimit + 1, 'x'));
    const TreeSnapshot before = SnapshotTree(www);
    EXPECT_THROW(Publish(), ETargetError);
    EXPECT_EQ(SnapshotTree(www), before);
}

// A failure while sending leaves the players' set as it was and no temporary file; one while
// switching leaves the old list; either way the next publish completes it.
TEST_F(PublishTest, AnInterruptedPublishLeavesTheOldSetAndTheNextOneCompletesIt)
{
    Publish();
    for (int i = 0; i < 12; ++i)
        MakeFile(chosen, "d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".dat", RandomBytes(5000, 100 + i));
    Build();
    const std::string oldList = ReadFileBytes(www + kSep + "updates.lst");
    {
        const TreeSnapshot before = SnapshotTree(www);
        fault::Scoped full({fault::Op::Write, ENOSPC, 3, "~tarnwick-"});
        EXPECT_THROW(Publish(), ETargetError);
        EXPECT_EQ(SnapshotTree(www), before) << "the players' set, byte for byte, and no temporary file";
    }
    {
        fault::Scoped refused({fault::Op::Rename, EIO, 5, www});
        EXPECT_THROW(Publish(), ETargetError);
        EXPECT_EQ(ReadFileBytes(www + kSep + "updates.lst"), oldList);
    }
    const TPublishReport completed = Publish();
    EXPECT_FALSE(completed.LeftoversRemoved.empty());
    ExpectTargetIsTheSet();
    for (const auto& [path, file] : SnapshotTree(www))
        EXPECT_EQ(path.find("~tarnwick-"), std::string::npos) << path;
}

TEST_F(PublishTest, TheProgramSaysWhatItSentAndRefusesWhatItCannotDo)
{
    ToolRun run = RunProgram("tarnwick-publish", work.path(), ShellQuote(upload) + " " + ShellQuote(www));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("13 archives sent"), std::string::npos) << run.out;
    run = RunProgram("tarnwick-publish", work.path(), "--json " + ShellQuote(upload) + " " + ShellQuote(www));
    EXPECT_EQ(run.out.rfind("{\"schema\":1,\"result\":\"nothing-to-do\"", 0), 0u) << run.out;
    // A server that is not there: the error names it.
    run = RunProgram("tarnwick-publish", work.path(), ShellQuote(upload) + " ftp://127.0.0.1:1/client/");
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("ftp://127.0.0.1:1/client/"), std::string::npos) << run.err;
    // Usage errors: a password in the URL, options of another protocol, a URL of another kind.
    for (const std::string& args : std::vector<std::string>{"ftp://user:secret@127.0.0.1/client/",
                                    ShellQuote("ftp://u:sec@secret@127.0.0.1/x/"), ShellQuote("ftp://rtu:ser:sec/secret@127.0.0.1/x/"),
                                    ShellQuote("http://user:secret@127.0.0.1/x/"),
                                    "--ca-file " + ShellQuote(upload + kSep + "updates.lst") + " sftp://127.0.0.1/x/",
                                    "--known-hosts " + ShellQuote(upload + kSep + "updates.lst") + " ftp://127.0.0.1/x/", "http://127.0.0.1/x/",
                                    "ftp://127.0.0.1:99999/x/"}) {
        run = RunProgram("tarnwick-publish", work.path(), ShellQuote(upload) + " " + args);
        EXPECT_EQ(run.exitCode, 2) << args << ": " << run.err;
        EXPECT_EQ(run.err.find("secret"), std::string::npos) << run.err;
    }
    // A folder target that is not there is made, with its parents, as the network targets make theirs.
    run = RunProgram("tarnwick-publish", work.path(), ShellQuote(upload) + " " + ShellQuote(work / "nowhere/deeper"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFileBytes((work / "nowhere/deeper") + kSep + "updates.lst"), ReadFileBytes(upload + kSep + "updates.lst"));
    run = RunProgram("tarnwick-publish", work.path(), "--version");
    EXPECT_EQ(run.out, "4.6\n");
}

}  // namespace
}  // namespace tarnwick::test
