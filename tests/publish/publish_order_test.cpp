// publish_order_test.cpp -- the order of a publish, read off the memory target's log: every
// archive arrives under a temporary name before any is switched in, the list is switched last,
// and a failure before the switch leaves the players' set as it was.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>

#include "updatelist/temporary_names.h"
#include "publish/publish.h"
#include "publish/target_lock.h"
#include "runtime/interruption.h"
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

    // Whether the log's entry i is the lock's or the switch record's (its temporary file's too).
    bool bookkeeping(std::size_t i) const
    {
        const std::string& entry = target.Log[i];
        if (entry.find(kTargetLockFolder) != std::string::npos || entry.find(kSwitchRecordName) != std::string::npos)
            return true;
        if (entry.rfind("send ", 0) == 0)
            for (std::size_t j = i + 1; j < target.Log.size(); ++j)
                if (target.Log[j].rfind("rename " + entry.substr(5) + " ", 0) == 0)
                    return target.Log[j].find(kSwitchRecordName) != std::string::npos;
        return false;
    }

    // Checks the log of one publish: sends of temporary names (the list's among them), then
    // renames of temporary names over final ones (archives, then the list alone), then deletes.
    void ExpectTheOrder(std::size_t from, std::size_t archives)
    {
        enum { Sending, Switching, ListSwitched } phase = Sending;
        std::set<std::string> sent;
        std::size_t renamed = 0;
        for (std::size_t i = from; i < target.Log.size(); ++i) {
            const std::string& entry = target.Log[i];
            if (bookkeeping(i))
                continue;  // the lock, taken first and released last; the record of what is switched
            const std::string op = entry.substr(0, entry.find(' '));
            const std::string rest = entry.substr(op.size() + 1);
            if (op == "send") {
                EXPECT_TRUE(IsTemporaryName(TargetNameOf(rest))) << entry << ": sent under its final name";
                EXPECT_EQ(phase, Sending) << entry << ": sent once the switch had begun";
                sent.insert(rest);
            } else if (op == "rename") {
                const std::string source = rest.substr(0, rest.find(' '));
                const std::string final = rest.substr(source.size() + 1);
                EXPECT_TRUE(IsTemporaryName(TargetNameOf(source))) << entry;
                EXPECT_FALSE(IsTemporaryName(TargetNameOf(final))) << entry;
                EXPECT_TRUE(sent.count(source)) << entry << ": renamed before it was sent";
                if (final == "updates.lst") {
                    EXPECT_EQ(renamed, archives) << entry << ": the list switched before every archive";
                    phase = ListSwitched;
                } else {
                    EXPECT_NE(phase, ListSwitched) << entry << ": an archive switched after the list";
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

// A target that holds this very list and every archive it names gets nothing sent at all, not
// even the list again; a list that differs in a byte alone is switched as ever.
TEST_F(PublishOrder, AnUnchangedTargetIsSentNothing)
{
    Publish(upload, target, {});
    const std::size_t before = target.Log.size();
    const TPublishReport again = Publish(upload, target, {});
    EXPECT_TRUE(again.Uploaded.empty());
    EXPECT_FALSE(again.ListSent);
    for (std::size_t i = before; i < target.Log.size(); ++i)
        EXPECT_EQ(target.Log[i].find("updates.lst"), std::string::npos) << target.Log[i];
    std::string& served = target.Files["updates.lst"].Bytes;
    served.back() = served.back() == '\n' ? '\r' : '\n';  // the last byte, changed on the server
    EXPECT_TRUE(Publish(upload, target, {}).ListSent);
    EXPECT_EQ(target.Files["updates.lst"].Bytes, ReadFileBytes(upload + kSep + "updates.lst"));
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
    for (std::size_t i = before; i < target.Log.size(); ++i)
        if (!bookkeeping(i))
            log.push_back(target.Log[i]);
    // The list and the archive sent, the old archive deleted before the rename, the same for the list.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[2], "delete d0/f0.dat.zip");
    EXPECT_EQ(log[3].substr(0, 7), "rename ");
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
    } catch (const ETargetError& e) {
        EXPECT_NE(std::string(e.what()).find(": the server holds 0 bytes of the"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("nothing was switched"), std::string::npos) << e.what();
    }
    ASSERT_EQ(target.Files.size(), served.size());
    for (const auto& [path, file] : served)
        EXPECT_EQ(target.Files[path].Bytes, file.Bytes) << path;
}

// A server that stores zeros of the right length: what a later run trusts (the record of the
// switch, the list) is read back and refused, so no list of zeros is ever switched in; against a
// sound server the next publish sends what is needed and the target holds the set.
TEST_F(PublishOrder, AServerThatStoresZerosHasNothingTrustedSwitched)
{
    const auto expectRefused = [&](const std::string& what) {
        try {
            Publish(upload, target, {});
            ADD_FAILURE() << "a publish onto a server that stores zeros succeeded";
        } catch (const ETargetError& e) {
            EXPECT_NE(std::string(e.what()).find(what), std::string::npos) << e.what();
        }
        EXPECT_FALSE(target.Files.count("updates.lst") && target.Files["updates.lst"].Bytes.find('\0') != std::string::npos)
            << "a list of zeros was switched in";
        target.StoresZeros = false;
        target.OnRename = nullptr;
        EXPECT_EQ(Publish(upload, target, {}).Uploaded.size(), 13u);
        for (const auto& [path, file] : target.Files)
            EXPECT_TRUE(file.Bytes == ReadFileBytes(upload + kSep + Native(path))) << path << " is not the local file";
    };
    // Zeros from the start: the record of the switch and the list, read back at once, are
    // refused (whichever comes first is named) and nothing is switched.
    target.StoresZeros = true;
    expectRefused("nothing was switched");

    // Zeros for the list alone: it is read back and refused before anything is switched, and
    // the next publish sends the archive again.
    WriteFileBytes(chosen + kSep + "d0" + kSep + "f0.dat", "changed once more");
    Build();
    const std::string list = ReadFileBytes(upload + kSep + "updates.lst");
    target.StoresZerosOf = [&](const std::string& bytes) { return bytes == list; };
    const auto served = target.Files;
    try {
        Publish(upload, target, {});
        ADD_FAILURE() << "a list that arrived as zeros was switched in";
    } catch (const ETargetError& e) {
        EXPECT_NE(std::string(e.what()).find("memory:/updates.lst: the list read back from the server is not the one sent"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(target.Files == served) << "something was switched, or a temporary file was left";
    target.StoresZerosOf = nullptr;
    EXPECT_EQ(Publish(upload, target, {}).Uploaded, std::vector<std::string>{"d0/f0.dat.zip"});
    for (const auto& [path, file] : target.Files)
        EXPECT_TRUE(file.Bytes == ReadFileBytes(upload + kSep + Native(path))) << path << " is not the local file";
}

// A target list that cannot be read as a list proves nothing: archives of the right size and
// time beside it are sent again all the same.
TEST_F(PublishOrder, AnUnreadableTargetListProvesNothing)
{
    // Sizes and times kept to the second: the proof that an unreadable list takes away.
    ASSERT_EQ(Publish(upload, target, {}).Uploaded.size(), 13u);
    for (auto& [path, file] : target.Files)
        file.Bytes.assign(file.Bytes.size(), '\0');
    const TPublishReport again = Publish(upload, target, {});
    EXPECT_EQ(again.Uploaded.size(), 13u);
    EXPECT_TRUE(again.Unchanged.empty());
    EXPECT_EQ(target.Files["updates.lst"].Bytes, ReadFileBytes(upload + kSep + "updates.lst"));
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

    // A lock is taken over only when its holder has provably ended: a process of this boot and
    // PID namespace that is gone. Host names prove nothing (containers share them), nor does an
    // older holder file that names no identity.
    const TProcessIdentity self = ThisProcessIdentity();
    const auto holderFile = [&](const std::string& boot, const std::string& space, int pid, const std::string& started) {
        return "ci on " + MachineName() + ", process " + std::to_string(pid) + ", since 2026-12-13 10:00:00 UTC\nboot=" +
               boot + "\npid-namespace=" + space + "\nprocess=" + std::to_string(pid) + "\nstarted=" + started + "\n";
    };
    const bool provable = !self.Started.empty();
    const struct {
        const char* what;
        std::string holder;
        bool takenOver;
    } holders[] = {
        {"an ended process of this boot and namespace", holderFile(self.Boot, self.PidSpace, 999999999, "1"), provable},
        {"a process number reused since", holderFile(self.Boot, self.PidSpace, self.Pid, self.Started + "0"), provable},
        {"this very process", holderFile(self.Boot, self.PidSpace, self.Pid, self.Started), false},
        {"another PID namespace", holderFile(self.Boot, self.PidSpace + "x", 999999999, "1"), false},
        {"another boot or machine", holderFile(self.Boot + "x", self.PidSpace, 999999999, "1"), false},
        {"an older holder file", "ci on " + MachineName() + ", process 999999999, since then\n", false},
    };
    for (const auto& holder : holders)
        EXPECT_EQ(TTargetLock::LeftByEndedProcess(holder.holder), holder.takenOver) << holder.what;

    // Two runners that found the same lock stale: the one that loses the claim, or that finds
    // another lock once it has it, leaves the lock alone.
    const std::string stale = holders[0].holder;
    const std::string live = holderFile(self.Boot, self.PidSpace, self.Pid, self.Started);
    const std::string claim = std::string(kTargetLockFolder) + "/~taking-over";
    if (provable) {
        target.Files[std::string(kTargetLockFolder) + "/holder"] = {stale, 0};
        target.OnMakeNewFolder = [&](const std::string& folder) {
            if (folder == claim)  // the other runner took it over and holds it now
                target.Files[std::string(kTargetLockFolder) + "/holder"] = {live, 0};
        };
        EXPECT_THROW(Publish(upload, target, {}), ETargetError);
        target.OnMakeNewFolder = nullptr;
        EXPECT_EQ(target.Files[std::string(kTargetLockFolder) + "/holder"].Bytes, live);
        EXPECT_FALSE(target.Folders.count(claim));
        EXPECT_FALSE(target.Files.count("updates.lst"));

        target.Files[std::string(kTargetLockFolder) + "/holder"] = {stale, 0};
        target.Folders.insert(claim);  // another runner is taking it over
        EXPECT_THROW(Publish(upload, target, {}), ETargetError);
        EXPECT_EQ(target.Files[std::string(kTargetLockFolder) + "/holder"].Bytes, stale);
        target.Folders.erase(claim);

        EXPECT_EQ(Publish(upload, target, {}).Uploaded.size(), 13u);
        EXPECT_FALSE(target.Folders.count(kTargetLockFolder));
    } else {
        EXPECT_EQ(Publish(upload, target, TPublishOptions{.BreakLock = true}).Uploaded.size(), 13u);
    }
    target.Folders.insert(kTargetLockFolder);
    target.Folders.insert(claim);  // a runner killed while taking over left its claim
    target.Files[std::string(kTargetLockFolder) + "/holder"] = {"ci on build-7, process 42, since then\n", 0};
    WriteFileBytes(chosen + kSep + "d1" + kSep + "f1.dat", "changed before the lock was broken");
    Build();

    // --break-lock: the lock a killed publish left goes, the publish takes its own and releases it.
    TPublishOptions breaking;
    breaking.BreakLock = true;
    EXPECT_EQ(Publish(upload, target, breaking).Uploaded.size(), 1u);
    EXPECT_FALSE(target.Folders.count(kTargetLockFolder));

    // A publish releases only a lock that is still its own: one broken and taken by another
    // runner meanwhile stays.
    WriteFileBytes(chosen + kSep + "d1" + kSep + "f1.dat", "changed while the lock was broken");
    Build();
    target.OnRename = [&](const std::string& final) {
        if (final == "updates.lst")
            target.Files[std::string(kTargetLockFolder) + "/holder"] = {"ci on build-7, process 42, since now\n", 0};
    };
    EXPECT_EQ(Publish(upload, target, {}).Uploaded.size(), 1u);
    target.OnRename = nullptr;
    EXPECT_EQ(target.Files[std::string(kTargetLockFolder) + "/holder"].Bytes, "ci on build-7, process 42, since now\n");
    target.Files.erase(std::string(kTargetLockFolder) + "/holder");
    target.Folders.erase(kTargetLockFolder);

    // A publish that fails releases the lock too; temporary names differ from run to run.
    WriteFileBytes(chosen + kSep + "d0" + kSep + "f0.dat", "changed");
    Build();
    target.SendsAllowed = 0;
    EXPECT_THROW(Publish(upload, target, {}), ETargetError);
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

// Where the target tells no times, sizes and the target's list decide. A publish cut short
// between its archives and its list leaves a list that does not describe what was switched: the
// next publish sends those archives again, also when the list happens to agree with the set.
TEST_F(PublishOrder, ArchivesASwitchCutShortMayHaveChangedAreSentAgain)
{
    target.KeepsFileTimes = false;
    const std::string f1 = chosen + kSep + "d1" + kSep + "f1.dat";
    const std::string original = ReadFileBytes(f1);
    Publish(upload, target, {});
    const std::string servedList = target.Files["updates.lst"].Bytes;

    WriteFileBytes(f1, RandomBytes(original.size(), 500));  // of the same size, stored the same way
    Build();
    target.RenamesAllowed = 2;  // the record and the archive: the connection goes before the list
    EXPECT_THROW(Publish(upload, target, {}), ETargetError);
    target.RenamesAllowed = -1;
    EXPECT_EQ(target.Files["updates.lst"].Bytes, servedList);
    ASSERT_EQ(target.Files["d1/f1.dat.zip"].Bytes.size(), ReadFileBytes(upload + kSep + "d1" + kSep + "f1.dat.zip").size());

    WriteFileBytes(f1, original);  // back as the served list describes it
    Build();
    EXPECT_EQ(ReadFileBytes(upload + kSep + "updates.lst"), servedList);
    EXPECT_EQ(Publish(upload, target, {}).Uploaded, (std::vector<std::string>{"d1/f1.dat.zip"}));
    EXPECT_EQ(target.Files["d1/f1.dat.zip"].Bytes, ReadFileBytes(upload + kSep + "d1" + kSep + "f1.dat.zip"));
    EXPECT_FALSE(target.Files.count(kSwitchRecordName)) << "the list tells the truth again";
    EXPECT_TRUE(Publish(upload, target, {}).Uploaded.empty());
}

// Ctrl-C: noticed between files, it leaves the players' set as it was, with no temporary file
// and no lock; once switching has begun, it waits for the list to be in place.
TEST_F(PublishOrder, AnInterruptionUnwindsAndGivesTheTargetBack)
{
    Publish(upload, target, {});
    const auto served = target.Files;
    for (int i = 0; i < 12; ++i)
        WriteFileBytes(chosen + kSep + "d" + std::to_string(i % 3) + kSep + "f" + std::to_string(i) + ".dat",
                       "new " + std::to_string(i));
    Build();
    struct StopReset {
        ~StopReset() { detail::NoteInterruption(0); }
    } reset;
    try {
        Publish(upload, target, {}, [](const std::string&, std::int64_t done, std::int64_t, std::int64_t, std::int64_t) {
            if (done == 3)
                detail::NoteInterruption(SIGINT);
        });
        ADD_FAILURE() << "the interruption was not noticed";
    } catch (const EInterrupted& e) {
        EXPECT_NE(std::string(e.what()).find("before anything was switched"), std::string::npos) << e.what();
    }
    EXPECT_EQ(target.Files.size(), served.size()) << "no temporary file, no lock";
    for (const auto& [path, file] : served)
        EXPECT_EQ(target.Files[path].Bytes, file.Bytes) << path;
    EXPECT_FALSE(target.Folders.count(kTargetLockFolder));

    detail::NoteInterruption(0);
    target.OnRename = [](const std::string& to) {
        if (to == "d0/f0.dat.zip")
            detail::NoteInterruption(SIGINT);
    };
    TPublishOptions prune;
    prune.Prune = true;
    fs::remove(chosen + kSep + "d2" + kSep + "f2.dat");
    Build();
    try {
        Publish(upload, target, prune);
        ADD_FAILURE() << "the interruption was not noticed";
    } catch (const EInterrupted& e) {
        EXPECT_NE(std::string(e.what()).find("--prune did not finish"), std::string::npos) << e.what();
    }
    target.OnRename = {};
    EXPECT_EQ(target.Files["updates.lst"].Bytes, ReadFileBytes(upload + kSep + "updates.lst"))
        << "the switch went on to the list";
    EXPECT_FALSE(target.Folders.count(kTargetLockFolder));
    EXPECT_FALSE(target.Files.count(kSwitchRecordName));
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
    EXPECT_THROW(Publish(upload, target, {}), ETargetError);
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

// Several targets as one: nothing is switched anywhere until every target holds and has
// checked the new archives; a failure before the switches leaves each target exactly as it was,
// one during them leaves the later targets on their set, and the next run completes them all.
TEST_F(PublishOrder, SeveralTargetsSwitchOnlyOnceAllHoldTheNewArchives)
{
    MemoryTarget second, third;
    std::vector<MemoryTarget*> targets{&target, &second, &third};
    const std::vector<IPublishTarget*> all{&target, &second, &third};
    const auto holdsTheLocalSet = [&](MemoryTarget& t) {
        for (const auto& [path, file] : t.Files)
            if (file.Bytes != ReadFileBytes(upload + kSep + Native(path)))
                return false;
        return t.Files.count("updates.lst") == 1 && t.Folders.count(kTargetLockFolder) == 0;
    };
    const auto nameOf = [&](const TTargetPublish& t) {
        try {
            std::rethrow_exception(t.Error);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    };

    TPublishTogetherReport done = PublishTogether(upload, all, {});
    ASSERT_TRUE(done.Succeeded());
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(done.Targets[i].Switched);
        EXPECT_EQ(done.Targets[i].Report.Uploaded.size(), 13u);
        EXPECT_TRUE(holdsTheLocalSet(*targets[i])) << i;
    }
    done = PublishTogether(upload, all, {});
    for (const TTargetPublish& t : done.Targets)
        EXPECT_TRUE(t.Report.Uploaded.empty());

    // The second target keeps nothing of what arrives: no target is switched, and each holds
    // exactly what it held, with no temporary file and no lock left.
    WriteFileBytes(chosen + kSep + "d0" + kSep + "f0.dat", "changed");
    Build();
    const auto before = [&] {
        std::vector<std::map<std::string, MemoryTarget::File>> files;
        for (MemoryTarget* t : targets)
            files.push_back(t->Files);
        return files;
    }();
    second.StoresNothing = true;
    done = PublishTogether(upload, all, {});
    second.StoresNothing = false;
    EXPECT_FALSE(done.Succeeded());
    EXPECT_TRUE(done.Targets[1].Error);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(done.Targets[i].Switched) << i;
        EXPECT_EQ(targets[i]->Files.size(), before[i].size()) << i;
        for (const auto& [path, file] : before[i])
            EXPECT_EQ(targets[i]->Files[path].Bytes, file.Bytes) << i << ": " << path;
        EXPECT_FALSE(targets[i]->Folders.count(kTargetLockFolder)) << i;
    }

    // A lock held on the third: it is named, and nothing changes on any target.
    third.Folders.insert(kTargetLockFolder);
    third.Files[std::string(kTargetLockFolder) + "/holder"] = {"ci on build-7, process 42, since then\n", 0};
    const std::size_t logged[] = {target.Log.size(), second.Log.size()};
    done = PublishTogether(upload, all, {});
    ASSERT_TRUE(done.Targets[2].Error);
    EXPECT_NE(nameOf(done.Targets[2]).find("held by ci on build-7"), std::string::npos) << nameOf(done.Targets[2]);
    for (const auto& [path, file] : before[0])
        EXPECT_EQ(target.Files[path].Bytes, file.Bytes) << path;
    for (MemoryTarget* t : {&target, &second})
        for (std::size_t k = logged[t == &second]; k < t->Log.size(); ++k)
            EXPECT_NE(t->Log[k].find(kTargetLockFolder), std::string::npos) << t->Log[k] << ": more than the lock";
    third.Files.erase(std::string(kTargetLockFolder) + "/holder");
    third.Folders.erase(kTargetLockFolder);

    // The connection to the second goes while it switches: the first holds the new set, the
    // third the old one (its temporary files gone), and the next run completes both.
    second.RenamesAllowed = 1;
    done = PublishTogether(upload, all, {});
    second.RenamesAllowed = -1;
    EXPECT_TRUE(done.Targets[0].Switched);
    EXPECT_TRUE(done.Targets[1].Error);
    EXPECT_FALSE(done.Targets[2].Switched);
    EXPECT_FALSE(done.Targets[2].Error);
    EXPECT_TRUE(holdsTheLocalSet(target));
    for (const auto& [path, file] : third.Files)
        EXPECT_FALSE(IsTemporaryName(TargetNameOf(path))) << path << " left on the third";
    EXPECT_EQ(third.Files["updates.lst"].Bytes, before[2].at("updates.lst").Bytes);
    done = PublishTogether(upload, all, {});
    ASSERT_TRUE(done.Succeeded());
    EXPECT_TRUE(done.Targets[0].Report.Uploaded.empty());
    for (MemoryTarget* t : targets)
        EXPECT_TRUE(holdsTheLocalSet(*t));
}

}  // namespace
}  // namespace tarnwick::test
