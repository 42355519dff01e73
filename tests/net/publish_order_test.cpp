// publish_order_test.cpp -- the order of a publish, read off the memory target's log: every
// archive arrives under a temporary name before any is switched in, the list is switched last,
// and a failure before the switch leaves the players' set as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "builder/build_paths.h"
#include "builder/publish.h"
#include "builder/publish_lock.h"
#include "builder_test_util.h"
#include "memory_target.h"
#include "runtime/sysinfo.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace tarnwick::test {
namespace {

class PublishOrder : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeFile(chosen, "Fernpatch.exe", "updater");
        for (int i = 0; i < 12; ++i)
            MakeFile(chosen, "d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".dat", RandomBytes(2000 + i, i));
        Build();
    }
    void Build()
    {
        MakeFile(work.path(), "out/");
        RecorderView view;
        view.Folder = chosen;
        BuildIn(work / "out", view);
    }

    // Checks the log of one publish: sends of temporary names, then renames of temporary names
    // over final ones (archives, then the list alone), then deletes.
    void ExpectTheOrder(std::size_t from, std::size_t archives)
    {
        enum { Sending, Switching, ListSent, ListSwitched } phase = Sending;
        std::size_t renamed = 0;
        for (std::size_t i = from; i < target.Log.size(); ++i) {
            const std::string& entry = target.Log[i];
            if (entry.find(kTargetLockFolder) != std::string::npos)
                continue;  // the lock: taken first, released last
            const std::string op = entry.substr(0, entry.find(' '));
            const std::string rest = entry.substr(op.size() + 1);
            if (op == "send") {
                EXPECT_TRUE(IsTemporaryName(TargetNameOf(rest))) << entry << ": sent under its final name";
                if (phase == Switching) {
                    EXPECT_EQ(renamed, archives) << entry << ": the list sent before every archive was switched";
                    phase = ListSent;
                } else {
                    EXPECT_EQ(phase, Sending) << entry;
                }
            } else if (op == "rename") {
                const std::string source = rest.substr(0, rest.find(' '));
                const std::string final = rest.substr(source.size() + 1);
                EXPECT_TRUE(IsTemporaryName(TargetNameOf(source))) << entry;
                EXPECT_FALSE(IsTemporaryName(TargetNameOf(final))) << entry;
                if (final == "updates.lst") {
                    EXPECT_EQ(phase, ListSent) << entry;
                    phase = ListSwitched;
                } else {
                    EXPECT_TRUE(phase == Sending || phase == Switching) << entry << ": an archive switched after the list";
                    phase = Switching;
                    ++renamed;
                }
            } else if (op == "delete" || op == "rmdir") {
                // Leftovers go before anything is sent; pruning comes after the list.
                EXPECT_TRUE(phase == ListSwitched || (phase == Sending && IsTemporaryName(TargetNameOf(rest)))) << entry;
            }
        }
        EXPECT_EQ(phase, ListSwitched);
        EXPECT_EQ(renamed, archives);
    }

    TempDir work;
    std::string chosen = work / "client";
    std::string upload = (work / "out") + kSep + "Upload";
    MemoryTarget target;
};

TEST_F(PublishOrder, ArchivesArriveThenSwitchThenTheListLast)
{
    TPublishOptions options;
    options.Jobs = 4;
    EXPECT_EQ(Publish(upload, target, options).Uploaded.size(), 13u);
    ExpectTheOrder(0, 13);

    // A changed file and one gone, with prune: the same order, deletes at the end.
    WriteFileBytes(chosen + kSep + "d1" + kSep + "f1.dat", "changed");
    fs::remove(chosen + kSep + "d2" + kSep + "f2.dat");
    Build();
    const std::size_t before = target.Log.size();
    options.Prune = true;
    const TPublishReport report = Publish(upload, target, options);
    EXPECT_EQ(report.Uploaded, (std::vector<std::string>{"d1/f1.dat.zip"}));
    EXPECT_EQ(report.Deleted, (std::vector<std::string>{"d2/f2.dat.zip"}));
    ExpectTheOrder(before, 1);
}

TEST_F(PublishOrder, ATargetThatCannotRenameOverAFileHasTheOldOneDeletedFirst)
{
    target.RenamesOver = false;
    Publish(upload, target, {});
    WriteFileBytes(chosen + kSep + "d0" + kSep + "f0.dat", "changed");
    Build();
    const std::size_t before = target.Log.size();
    EXPECT_EQ(Publish(upload, target, {}).Uploaded, (std::vector<std::string>{"d0/f0.dat.zip"}));
    std::vector<std::string> log;
    for (auto it = target.Log.begin() + static_cast<std::ptrdiff_t>(before); it != target.Log.end(); ++it)
        if (it->find(kTargetLockFolder) == std::string::npos)
            log.push_back(*it);
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[1], "delete d0/f0.dat.zip");
    EXPECT_EQ(log[2].substr(0, 7), "rename ");
    EXPECT_EQ(log[4], "delete updates.lst");
    EXPECT_EQ(target.Files["d0/f0.dat.zip"].Bytes, ReadFileBytes(upload + kSep + "d0" + kSep + "f0.dat.zip"));
}

TEST_F(PublishOrder, AServerThatStoresNothingHasNothingSwitched)
{
    Publish(upload, target, {});
    const auto served = target.Files;
    WriteFileBytes(chosen + kSep + "d0" + kSep + "f0.dat", "changed");
    Build();
    target.StoresNothing = true;
    try {
        Publish(upload, target, {});
        ADD_FAILURE() << "a publish whose archive did not arrive succeeded";
    } catch (const EBuildError& e) {
        EXPECT_NE(std::string(e.what()).find("memory:/d0/f0.dat.zip: the server holds 0 bytes of the"), std::string::npos)
            << e.what();
    }
    ASSERT_EQ(target.Files.size(), served.size());
    for (const auto& [path, file] : served)
        EXPECT_EQ(target.Files[path].Bytes, file.Bytes) << path;
}

TEST_F(PublishOrder, OnePublishAtATime)
{
    // Another publish holds the target: this one stops before changing anything.
    target.Folders.insert(kTargetLockFolder);
    target.Files[std::string(kTargetLockFolder) + "/holder"] = {"ci on build-7, process 42, since 2026-12-13 10:00:00 UTC\n", 0};
    const std::size_t before = target.Log.size();
    try {
        Publish(upload, target, {});
        ADD_FAILURE() << "a second publish went on";
    } catch (const ETargetError& e) {
        EXPECT_EQ(e.Fault(), TTargetFault::Busy);
        EXPECT_NE(std::string(e.what()).find("held by ci on build-7, process 42, since 2026-12-13 10:00:00 UTC"),
                  std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find("--break-lock"), std::string::npos) << e.what();
    }
    EXPECT_EQ(target.Log.size(), before);
    EXPECT_FALSE(target.Files.count("updates.lst"));

    // A lock that an ended process of this machine left (its server went away) is taken over.
    target.Files[std::string(kTargetLockFolder) + "/holder"] = {
        "ci on " + MachineName() + ", process 999999999, since 2026-12-13 10:00:00 UTC\n", 0};
    EXPECT_TRUE(TTargetLock::LeftByEndedProcess("ci on " + MachineName() + ", process 999999999, since x"));
    EXPECT_FALSE(TTargetLock::LeftByEndedProcess("ci on " + MachineName() + ", process " + std::to_string(ProcessId()) + ", since x"));
    EXPECT_FALSE(TTargetLock::LeftByEndedProcess("ci on another-machine, process 999999999, since x"));
    EXPECT_EQ(Publish(upload, target, {}).Uploaded.size(), 13u);
    EXPECT_FALSE(target.Folders.count(kTargetLockFolder));
    target.Folders.insert(kTargetLockFolder);
    target.Files[std::string(kTargetLockFolder) + "/holder"] = {"ci on build-7, process 42, since then\n", 0};
    WriteFileBytes(chosen + kSep + "d1" + kSep + "f1.dat", "changed before the lock was broken");
    Build();

    // --break-lock: the lock a killed publish left goes, the publish takes its own and releases it.
    TPublishOptions breaking;
    breaking.BreakLock = true;
    EXPECT_EQ(Publish(upload, target, breaking).Uploaded.size(), 1u);
    EXPECT_FALSE(target.Folders.count(kTargetLockFolder));

    // A publish that fails releases the lock too; temporary names differ from run to run.
    WriteFileBytes(chosen + kSep + "d0" + kSep + "f0.dat", "changed");
    Build();
    target.SendsAllowed = 0;
    EXPECT_THROW(Publish(upload, target, {}), EBuildError);
    EXPECT_FALSE(target.Folders.count(kTargetLockFolder));
    target.SendsAllowed = -1;
    EXPECT_EQ(Publish(upload, target, {}).Uploaded.size(), 1u);
    std::size_t sends = 0;
    std::set<std::string> temporary;
    for (const std::string& entry : target.Log)
        if (entry.rfind("send ", 0) == 0 && entry.find(kTargetLockFolder) == std::string::npos) {
            ++sends;
            temporary.insert(entry);
        }
    EXPECT_EQ(temporary.size(), sends) << "the same temporary name in two runs";
}

TEST_F(PublishOrder, AFailedSendSwitchesNothingAndLeavesNoTemporaryFile)
{
    Publish(upload, target, {});
    const auto served = target.Files;
    for (int i = 0; i < 12; ++i)
        WriteFileBytes(chosen + kSep + "d" + std::to_string(i % 3) + kSep + "f" + std::to_string(i) + ".dat",
                       "new " + std::to_string(i));
    Build();
    // Some temporary files have arrived when a send is refused.
    target.SendsAllowed = 5;
    EXPECT_THROW(Publish(upload, target, {}), EBuildError);
    EXPECT_EQ(target.Files.size(), served.size());
    for (const auto& [path, file] : served) {
        ASSERT_TRUE(target.Files.count(path)) << path;
        EXPECT_EQ(target.Files[path].Bytes, file.Bytes) << path;
    }

    // The next publish completes it.
    target.SendsAllowed = -1;
    EXPECT_EQ(Publish(upload, target, {}).Uploaded.size(), 12u);
    EXPECT_EQ(target.Files["updates.lst"].Bytes, ReadFileBytes(upload + kSep + "updates.lst"));
}

}  // namespace
}  // namespace tarnwick::test
