// target_contract_test.cpp -- what every publishing target promises, checked through the
// target interface alone for each target that joins (each target's own test file does: the
// folder, FTP and SFTP in theirs, the in-memory target here), then whole publishes onto each,
// checked the same way.
#include "target_contract.h"

#include <algorithm>
#include <filesystem>

#include "builder_test_util.h"
#include "memory_target.h"
#include "set_watch_util.h"
#include "publish/target_lock.h"
#include "runtime/filesystem.h"
#include "runtime/sysinfo.h"
#include "updatelist/update_list_reader.h"

namespace fs = std::filesystem;

namespace tarnwick::test {

std::string ContractTargetName(const ::testing::TestParamInfo<TContractTarget>& info) { return info.param.Name; }

std::string SftpServerProgram()
{
    for (const char* path : {"/usr/lib/openssh/sftp-server", "/usr/libexec/openssh/sftp-server", "/usr/libexec/sftp-server"})
        if (FileExists(path))
            return path;
    return {};
}

void TargetContract::SetUp()
{
    fs::create_directories(served);
    SetEnv("NETRC", (work / "no-netrc").c_str());
    world.Work = work.path();
    world.Served = served;
    world.OnProtocolLine = [this](const std::string& line) {
        std::lock_guard guard(protocolMutex);
        protocol.push_back(line);
    };
    target = GetParam().Open(world);
    if (!target)
        GTEST_SKIP() << world.SkipReason;
}

TPublishPlace& TargetContract::Place()
{
    if (!place)
        place = std::make_unique<TPublishPlace>(*target);
    return *place;
}

void TargetContract::TearDown()
{
    place.reset();
    target.reset();
    world.Kept.clear();
    SetEnv("NETRC", nullptr);
}

std::string TargetContract::Local(const std::string& bytes, std::int64_t time)
{
    const std::string path = work / ("local" + std::to_string(++locals));
    WriteFileBytes(path, bytes);
    SetMTime(path, time);
    return path;
}

void PublishContract::SetUp()
{
    TargetContract::SetUp();
    if (IsSkipped())
        return;
    MakeFile(chosen, "Fernpatch.exe", "updater");
    for (int i = 0; i < 8; ++i)
        MakeFile(chosen, (i % 2 ? "brk[1]/f" : "plain/f") + std::to_string(i) + ".dat", RandomBytes(3000 + i, i));
    Build();
}

void PublishContract::Build()
{
    MakeFile(work.path(), "out/");
    RecorderView view;
    view.Folder = chosen;
    const TBuildResult result = BuildIn(work / "out", view);
    ASSERT_TRUE(view.Messages.empty() || view.Messages.back().find("Done") != std::string::npos)
        << view.Messages.back();
    (void)result;
}

void PublishContract::ExpectServedIsTheSet()
{
    const std::string list = ReadFileBytes(upload + kSep + "updates.lst");
    EXPECT_EQ(Place().Read("updates.lst", 1 << 20), list);
    for (const TListedArchive& line : ParseUpdateList(list).Archives) {
        std::string path = line.Path;
        std::replace(path.begin(), path.end(), '\\', '/');
        EXPECT_EQ(Place().Read(path + ".zip", 1 << 20), ReadFileBytes(upload + kSep + Native(path) + ".zip"))
            << path;
    }
    EXPECT_TRUE(Place().Leftovers({"", "plain", "brk[1]"}).empty());
}

namespace {

TEST_P(TargetContract, FilesGoInUnderTheirOwnNamesAndComeBackWhole)
{
    // Names that shells, globbing and URLs read otherwise: each must arrive as the bytes it is.
    const std::vector<std::string> names = {"plain.dat", "brk[1].dat", "sp ace #1 %41.dat", "it's.dat",
                                            "-dash.dat", "\xc3\xa9t\xc3\xa9.dat", "x]y[.dat"};
    const std::string folder = "sub [x]/deeper";
    Place().MakeFolders(folder);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string path = folder + "/" + names[i];
        const std::string bytes = NoiseBytes(1000 + i * 70000, static_cast<std::uint32_t>(i));
        EXPECT_FALSE(Place().Look(path)) << names[i];
        Place().Send(Local(bytes), path);
        const auto there = Place().Look(path);
        ASSERT_TRUE(there) << names[i];
        EXPECT_EQ(there->Size, static_cast<std::int64_t>(bytes.size())) << names[i];
        if (Place().KeepsTimes()) {
            EXPECT_EQ(there->UnixTime, 1700000000) << names[i];
        }
        EXPECT_EQ(Place().Read(path, 1 << 20), bytes) << names[i];
    }
    EXPECT_FALSE(Place().Look(folder + "/missing.dat"));
    EXPECT_FALSE(Place().Look("no such folder/missing.dat"));
    EXPECT_FALSE(Place().Read("no such folder/missing.dat", 100));
}

TEST_P(TargetContract, RenameReplacesTheFileInOneStepAndNamesWhatFails)
{
    Place().MakeFolders("d");
    Place().Send(Local("old"), "d/final.dat");
    Place().Send(Local("new bytes"), "d/~tarnwick-00000001.tmp");
    Place().Rename("d/~tarnwick-00000001.tmp", "d/final.dat");
    EXPECT_EQ(Place().Read("d/final.dat", 100), "new bytes");
    EXPECT_FALSE(Place().Look("d/~tarnwick-00000001.tmp"));

    try {
        Place().Rename("d/~tarnwick-00000002.tmp", "d/final.dat");
        ADD_FAILURE() << "renaming a file that is not there succeeded";
    } catch (const ETargetError& e) {
        EXPECT_NE(std::string(e.what()).find("final.dat"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Place().Read("d/final.dat", 100), "new bytes");
}

TEST_P(TargetContract, LeftoversAreFoundDeletedAndEmptyFoldersGo)
{
    Place().MakeFolders("e");
    Place().Send(Local("a"), "~tarnwick-0000000a.tmp");
    Place().Send(Local("b"), "e/~tarnwick-0000000b.tmp");
    Place().Send(Local("c"), "e/keep.dat");
    auto found = Place().Leftovers({"", "e", "absent"});
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"e/~tarnwick-0000000b.tmp", "~tarnwick-0000000a.tmp"}));

    EXPECT_FALSE(Place().RemoveEmptyFolder("e"));
    for (const std::string& path : {"~tarnwick-0000000a.tmp", "e/~tarnwick-0000000b.tmp", "e/keep.dat"})
        Place().Delete(path);
    Place().Delete("e/keep.dat");  // already gone: nothing to do
    EXPECT_FALSE(Place().Look("e/keep.dat"));
    EXPECT_TRUE(Place().Leftovers({"", "e"}).empty());
    EXPECT_TRUE(Place().RemoveEmptyFolder("e"));
    EXPECT_FALSE(Place().RemoveEmptyFolder("e"));
}

TEST_P(TargetContract, ReadsAreBoundedAndAFileWhereAFolderGoesIsRefused)
{
    Place().Send(Local(std::string(5000, 'x')), "big.dat");
    try {
        Place().Read("big.dat", 100);
        ADD_FAILURE() << "a file past the bound was read";
    } catch (const ETargetError& e) {
        EXPECT_NE(std::string(e.what()).find("larger than 100 bytes"), std::string::npos) << e.what();
    }
    EXPECT_THROW(
        {
            Place().MakeFolders("big.dat/inside");
            Place().Send(Local("y"), "big.dat/inside/f.dat");
        },
        ETargetError);
    EXPECT_EQ(Place().Read("big.dat", 10000), std::string(5000, 'x'));
}

// The primitives' own outcomes, which the policy acts on.
TEST_P(TargetContract, PrimitivesTellWhatHappened)
{
    Place().Send(Local("a"), "p/a.dat");
    EXPECT_EQ(target->RenameOver("p/~tarnwick-00000009.tmp", "p/b.dat"), TRenamed::NotFound);
    EXPECT_EQ(target->RenameOver("p/a.dat", "p/b.dat"), TRenamed::Done);
    EXPECT_FALSE(target->Stat("p/a.dat"));
    EXPECT_FALSE(target->MakeFolder("p/b.dat"));
    EXPECT_TRUE(target->MakeFolder("p"));
    EXPECT_FALSE(target->Stat("p"));
    EXPECT_FALSE(target->ListFiles("absent"));
    EXPECT_EQ(target->ListFiles("p"), (std::vector<std::string>{"b.dat"}));
    EXPECT_TRUE(target->Remove("p/b.dat"));
    EXPECT_FALSE(target->Remove("p/b.dat"));
    EXPECT_TRUE(target->RemoveFolder("p"));
    // Only one caller makes a new folder.
    EXPECT_TRUE(target->MakeNewFolder("lock"));
    EXPECT_FALSE(target->MakeNewFolder("lock"));
    EXPECT_TRUE(target->RemoveFolder("lock"));
}

// The grouped primitives tell each outcome in its place, as the single ones do.
TEST_P(TargetContract, GroupedPrimitivesTellEachOutcomeInItsPlace)
{
    Place().Send(Local("abc"), "g/file.dat");
    EXPECT_EQ(target->MakeFolderMany({"g/new", "g/file.dat", "g", "h"}), (std::vector<bool>{true, false, true, true}));
    const auto files = target->StatMany({"g/file.dat", "g/new", "g/missing.dat", "absent/x.dat"});
    ASSERT_EQ(files.size(), 4u);
    ASSERT_TRUE(files[0]);
    EXPECT_EQ(files[0]->Size, 3);
    EXPECT_FALSE(files[1]);
    EXPECT_FALSE(files[2]);
    EXPECT_FALSE(files[3]);

    // Folders a level at a time, those that are there already among them.
    Place().MakeFolders({"m/a/b/c", "m/a/x", "m/z", "g", ""}, 2);
    Place().Send(Local("q"), "m/a/b/c/q.dat");
    EXPECT_TRUE(Place().Look("m/a/b/c/q.dat"));
    EXPECT_EQ(target->ListFiles("m/a/x"), std::vector<std::string>{});
    try {
        Place().MakeFolders({"k", "g/file.dat/in"}, 2);
        ADD_FAILURE() << "a folder was made through a file";
    } catch (const ETargetError& e) {
        EXPECT_NE(std::string(e.what()).find("file.dat: not a folder"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Place().Read("g/file.dat", 100), "abc");
}

TEST_P(PublishContract, SendsWhatChangedOnlyTheListLastAndPrunesWhatItNamed)
{
    EXPECT_EQ(Publish().Uploaded.size(), 9u);
    ExpectServedIsTheSet();

    TPublishReport again = Publish();
    EXPECT_TRUE(again.Uploaded.empty());
    EXPECT_EQ(again.Unchanged.size(), 9u);

    // Where the target keeps times, they alone tell an archive: the list may be gone.
    if (target->KeepsTimes()) {
        target->Remove("updates.lst");
        again = Publish();
        EXPECT_TRUE(again.Uploaded.empty());
        ExpectServedIsTheSet();
    }

    // One file changed, one gone, and a folder's only file gone: a dry run says what would be
    // sent and deleted and changes nothing; then the changed archive and the list are sent, and
    // prune deletes what the previous list named (the folder it leaves empty too) and nothing of
    // the publisher's own.
    MakeFile(chosen, "lone/only.dat", "only");
    Build();
    ASSERT_EQ(Publish().Uploaded, (std::vector<std::string>{"lone/only.dat.zip"}));
    WriteFileBytes(chosen + kSep + Native("brk[1]/f1.dat"), "changed, and shorter");
    fs::remove(chosen + kSep + Native("plain/f0.dat"));
    fs::remove_all(chosen + kSep + "lone");
    Build();
    Place().Send(Local("the publisher's own"), "own.zip");
    TPublishOptions prune;
    prune.Prune = true;
    TPublishOptions dry = prune;
    dry.DryRun = true;
    const std::string listBefore = *Place().Read("updates.lst", 1 << 20);
    const TPublishReport planned = Publish(dry);
    EXPECT_EQ(planned.Uploaded, (std::vector<std::string>{"brk[1]/f1.dat.zip"}));
    EXPECT_EQ(planned.Deleted, (std::vector<std::string>{"lone/only.dat.zip", "plain/f0.dat.zip"}));
    EXPECT_EQ(Place().Read("updates.lst", 1 << 20), listBefore) << "a dry run sends nothing";
    EXPECT_TRUE(target->Stat("plain/f0.dat.zip"));
    const TPublishReport changed = Publish(prune);
    EXPECT_EQ(changed.Uploaded, (std::vector<std::string>{"brk[1]/f1.dat.zip"}));
    EXPECT_EQ(changed.Deleted, (std::vector<std::string>{"lone/only.dat.zip", "plain/f0.dat.zip", "lone/"}));
    EXPECT_FALSE(target->Stat("plain/f0.dat.zip"));
    EXPECT_FALSE(target->ListFiles("lone"));
    EXPECT_TRUE(target->Stat("own.zip"));
    ExpectServedIsTheSet();
}

// Looked at all the while a publish of many changed files runs, the served folder never shows
// a mixed set: the list is the old or the new one whole, every archive under its final name is
// whole, and once the new list is there every archive it names is the new one.
TEST_P(PublishContract, PlayersNeverSeeAMixedSet)
{
    if (std::string(GetParam().Name) == "Memory" || std::string(GetParam().Name) == "S3")
        GTEST_SKIP() << "the target serves no folder to look at";
    for (int i = 0; i < 60; ++i)
        MakeFile(chosen, "many/f" + std::to_string(i) + ".dat", RandomBytes(3000, i));
    Build();
    Publish();
    const std::string oldList = ReadFileBytes(served + kSep + "updates.lst");
    for (int i = 0; i < 60; ++i)
        MakeFile(chosen, "many/f" + std::to_string(i) + ".dat", RandomBytes(3000, 1000 + i));
    Build();
    MixedSetWatcher watcher(served, oldList, ReadFileBytes(upload + kSep + "updates.lst"));
    TPublishOptions options;
    options.Jobs = 4;
    Publish(options);
    const std::vector<std::string> faults = watcher.Stop();
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults in " << watcher.Looks() << " looks, the first: " << faults.front();
    EXPECT_GT(watcher.Looks(), 1);
    ExpectServedIsTheSet();
}

// Into a new target a first publish reads one listing, its own folder's: every folder below is
// known missing from it, and over a distant link each listing costs round trips. (FTP's
// listings do not tell folders.)

TEST_P(SftpPublish, AFirstPublishListsOnlyTheTargetsOwnFolder)
{
    EXPECT_EQ(Publish().Uploaded.size(), 9u);
    std::vector<std::string> listed;
    for (const std::string& line : protocol)
        if (line.find("readdir") != std::string::npos && line.find("~tarnwick-lock") == std::string::npos)
            listed.push_back(line);
    EXPECT_EQ(listed.size(), 1u) << ::testing::PrintToString(listed);
    ExpectServedIsTheSet();
}

// A folder of the set that the server's administrator made a link is still read through: what
// it holds counts as there (only sending into it is refused, as before).
TEST_P(SftpPublish, AFolderThatIsALinkOnTheServerIsStillReadThrough)
{
    ASSERT_EQ(Publish().Uploaded.size(), 9u);
    fs::rename(served + "/plain", work / "elsewhere");
    fs::create_directory_symlink(work / "elsewhere", served + "/plain");
    place.reset();
    const TPublishReport again = Publish();
    EXPECT_TRUE(again.Uploaded.empty()) << ::testing::PrintToString(again.Uploaded);
    ExpectServedIsTheSet();
}

TEST_P(PublishContract, ASecondPublishStopsWhileTheFirstHoldsTheTarget)
{
    {
        const TTargetLock first(*target, Place(), false);
        try {
            Publish();
            ADD_FAILURE() << "a second publish went on";
        } catch (const ETargetError& e) {
            EXPECT_EQ(e.Fault(), TTargetFault::Busy);
            EXPECT_NE(std::string(e.what()).find("process " + std::to_string(ProcessId())), std::string::npos) << e.what();
        }
        EXPECT_FALSE(target->Stat("updates.lst"));
    }
    // Released: the next one publishes, and leaves no lock.
    EXPECT_EQ(Publish().Uploaded.size(), 9u);
    ExpectServedIsTheSet();
    EXPECT_FALSE(target->ListFiles(kTargetLockFolder));
}

// The in-memory target that logs what it was asked: the order's own tests use it too.
TARNWICK_JOIN_CONTRACT(Memory, TContractTarget{"Memory", [](TContractWorld&) -> std::unique_ptr<IPublishTarget> {
                                                   return std::make_unique<MemoryTarget>();
                                               }});
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SftpPublish);

}  // namespace
}  // namespace tarnwick::test
