// publish_plan_test.cpp -- send or leave, by table: what the target holds at an archive's place
// and what its list says decide, and with prune, what the list named and no longer does.
#include <gtest/gtest.h>

#include "publish/publish_plan.h"

namespace tarnwick {
namespace {

TLocalArchive archive(const std::string& listPath, std::uint32_t crc, std::int64_t size, std::int64_t time)
{
    std::string remote = listPath;
    for (char& c : remote)
        if (c == '\\')
            c = '/';
    TListedArchive line;
    line.Path = listPath;
    line.Crc = crc;
    line.Size = static_cast<std::int32_t>(size);
    return {line, "local/" + remote + ".zip", remote + ".zip", size, time};
}

TListedArchive listed(const std::string& path, std::uint32_t crc, std::int32_t size)
{
    TListedArchive line;
    line.Path = path;
    line.Crc = crc;
    line.Size = size;
    return line;
}

TEST(PublishPlan, SendOrLeave)
{
    const TLocalArchive local = archive("d\\f.dat", 0x1234, 100, 1700000000);
    const struct {
        const char* what;
        std::optional<TTargetFile> there;
        std::optional<TListedArchive> inTargetList;
        bool keepsTimes;
        bool send;
        bool switchedSinceList = false;  // an interrupted publish switched it after the list was written
    } cases[] = {
        {"nothing there", std::nullopt, std::nullopt, true, true},
        {"the same size and time", TTargetFile{100, 1700000000}, std::nullopt, true, false},
        {"the same size, another time", TTargetFile{100, 1700000001}, std::nullopt, true, true},
        {"the same size, no time told", TTargetFile{100, std::nullopt}, std::nullopt, true, true},
        {"another size", TTargetFile{99, 1700000000}, std::nullopt, true, true},
        {"the same, and the list agrees", TTargetFile{100, 1700000000}, listed("d\\f.dat", 0x1234, 100), true, false},
        {"the same, the list another CRC", TTargetFile{100, 1700000000}, listed("d\\f.dat", 0x9999, 100), true, true},
        {"the list names it in other letters", TTargetFile{100, 1700000000}, listed("D\\F.DAT", 0x9999, 100), true, true},
        {"only its letter case changed", TTargetFile{100, 1700000000}, listed("d\\F.dat", 0x1234, 100), true, true},
        {"no times kept: the size and the list", TTargetFile{100, std::nullopt}, listed("d\\f.dat", 0x1234, 100), false, false},
        {"no times kept: the list another size", TTargetFile{100, std::nullopt}, listed("d\\f.dat", 0x1234, 101), false, true},
        {"no times kept: the list does not name it", TTargetFile{100, std::nullopt}, std::nullopt, false, true},
        {"no times kept: switched since the list", TTargetFile{100, std::nullopt}, listed("d\\f.dat", 0x1234, 100), false,
         true, true},
        {"times kept: switched since the list, the same time", TTargetFile{100, 1700000000}, listed("d\\f.dat", 0x1234, 100),
         true, true, true},
    };
    for (const auto& c : cases) {
        std::map<std::string, TTargetFile> there;
        if (c.there)
            there.emplace(local.Remote, *c.there);
        std::vector<TListedArchive> targetList;
        if (c.inTargetList)
            targetList.push_back(*c.inTargetList);
        std::set<std::string> switched;
        if (c.switchedSinceList)
            switched.insert(local.Remote);
        const TPublishPlan plan = PlanPublish({local}, targetList, there, c.keepsTimes, false, 1252, switched);
        EXPECT_EQ(plan.ToSend.size(), c.send ? 1u : 0u) << c.what;
        EXPECT_EQ(plan.Unchanged.size(), c.send ? 0u : 1u) << c.what;
        EXPECT_EQ(plan.Bytes, c.send ? 100 : 0) << c.what;
    }
}

// A FAT target keeps times to two seconds: an odd second comes back as the even one on either
// side and proves the archive all the same; an even one must come back as it is.
TEST(PublishPlan, TimesAFatTargetRoundedStillProveAnArchive)
{
    const struct {
        std::int64_t here, there;
        bool send;
    } cases[] = {
        {1700000001, 1700000000, false}, {1700000001, 1700000002, false}, {1700000001, 1700000003, true},
        {1700000000, 1700000001, true},  {1700000000, 1699999999, true},  {1700000001, 1700000001, false},
    };
    for (const auto& c : cases) {
        const std::vector<TLocalArchive> local = {archive("f.dat", 1, 100, c.here)};
        const std::map<std::string, TTargetFile> there = {{"f.dat.zip", TTargetFile{100, c.there}}};
        EXPECT_EQ(PlanPublish(local, {}, there, true, false, 1252).ToSend.size(), c.send ? 1u : 0u)
            << c.here << " there as " << c.there;
    }
}

TEST(PublishPlan, PruneAndTheFoldersToSweep)
{
    const std::vector<TLocalArchive> local = {archive("Fernpatch.exe", 1, 10, 5), archive("a\\b\\kept.dat", 2, 20, 5)};
    const std::vector<TListedArchive> before = {listed("A\\B\\KEPT.DAT", 2, 20), listed("gone\\old.dat", 3, 30),
                                                listed("x\\y.dat", 4, 40)};
    const TPublishPlan plan = PlanPublish(local, before, {}, true, true, 1252);
    EXPECT_EQ(plan.ToDelete, (std::vector<std::string>{"gone/old.dat.zip", "x/y.dat.zip"}));
    // Folders as each list spells them: on a server that tells letter case apart, both are swept.
    EXPECT_EQ(plan.Folders, (std::vector<std::string>{"", "A/B", "a/b", "gone", "x"}));
    EXPECT_TRUE(PlanPublish(local, before, {}, true, false, 1252).ToDelete.empty());
}

// A name changed only in letter case, outside ASCII too ("\xC4rger.pak" to "\xE4rger.pak" in code
// page 1252): on a target that folds case both name one file, so the new spelling is sent and
// prune never deletes the old one, which is the new file there.
TEST(PublishPlan, ANameChangedOnlyInLetterCaseIsSentAndNeverPruned)
{
    TLocalArchive renamed = archive("data\\x.pak", 7, 70, 5);
    renamed.Line.Path = "data\\\xE4rger.pak";
    renamed.Remote = *RemoteArchivePath(renamed.Line.Path, 1252);  // the file system's form of the name
    const std::map<std::string, TTargetFile> there = {{renamed.Remote, TTargetFile{70, 5}}};
    const std::vector<TListedArchive> before = {listed("DATA\\\xC4rger.pak", 7, 70)};
    const std::vector<TLocalArchive> local = {renamed};
    const TPublishPlan plan = PlanPublish(local, before, there, true, true, 1252);
    EXPECT_TRUE(plan.ToDelete.empty()) << plan.ToDelete.front();
    ASSERT_EQ(plan.ToSend.size(), 1u);
    EXPECT_EQ(plan.ToSend[0]->Remote, renamed.Remote);
}

}  // namespace
}  // namespace tarnwick
