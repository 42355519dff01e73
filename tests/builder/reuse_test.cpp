// reuse_test.cpp -- reusing archives and packing on several workers: the same bytes as the
// plain build that packs every file anew one at a time, and exactly the changed files packed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "builder/orvzip1.h"
#include "builder/build_command.h"
#include "runtime/filesystem.h"
#include "builder_test_util.h"
#include "runtime/stream.h"
#include "support/test_support.h"
#include "zip/OrvZip.h"

namespace fs = std::filesystem;

namespace tarnwick::test {
namespace {

// Every file under folder with its bytes, by relative path.
std::map<std::string, std::string> Snapshot(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            files[fs::relative(e.path(), folder).generic_string()] = ReadFileBytes(e.path().string());
    return files;
}

// The last-write time of every archive under folder, by relative path.
std::map<std::string, fs::file_time_type> ArchiveTimes(const std::string& folder)
{
    std::map<std::string, fs::file_time_type> times;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && e.path().extension() == ".zip")
            times[fs::relative(e.path(), folder).generic_string()] = fs::last_write_time(e.path());
    return times;
}

// Whether an archive was written after its time was set to old (file systems keep times to
// their own resolution: 100 ns on Windows).
bool WrittenSince(fs::file_time_type time, fs::file_time_type old) { return time - old > std::chrono::seconds(1); }

class ReuseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeFile(chosen, "Fernpatch.exe", "updater");
        MakeFile(chosen, "a.dll", RandomBytes(70000, 1));
        MakeFile(chosen, "a.dll.zip", "a file of the client that is named like an archive");
        MakeFile(chosen, "empty.log", "");
        MakeFile(chosen, ".hidden", "hidden settings");
        MakeFile(chosen, "data/maps/world.map", std::string(50000, 'w'));
        std::string deep = "data";
        for (int i = 0; i < 12; ++i)
            deep += "/level" + std::to_string(i);
        MakeFile(chosen, deep + "/deep.txt", "deep");
    }

    // One build of chosen into work/Upload with these options; the list and every archive.
    TBuildResult Build(const std::string& work, const TBuildOptions& options)
    {
        fs::create_directories(work);
        ScopedCurrentDir cwd(work);
        RecorderView view;
        view.Folder = chosen;
        orvzip::TOrvZip zip(nullptr);
        ConfigureOrvZip1(zip);
        TBuildState state;
        const TBuildResult result = RunBuildCommand(view, zip, state, options);
        EXPECT_EQ(view.Messages.size(), 1u);
        return result;
    }

    static TBuildOptions Plain()
    {
        TBuildOptions o;
        o.Jobs = 1;
        o.Repack = true;
        return o;
    }
    static TBuildOptions Parallel(std::int64_t maxMemory = 0)
    {
        TBuildOptions o;
        o.Jobs = 2;
        o.MaxMemory = maxMemory;
        return o;
    }

    TempDir dir;
    const std::string chosen = dir / "client";
};

TEST_F(ReuseTest, ParallelBuildsWriteWhatThePlainBuildWrites)
{
    ASSERT_EQ(Build(dir / "plain", Plain()), TBuildResult::brDone);
    const auto plain = Snapshot(dir / "plain/Upload");
    ASSERT_EQ(plain.size(), 8u);  // seven archives and the list
    // Two workers; and a budget smaller than one file, which packs the large ones alone.
    for (const std::int64_t budget : {std::int64_t{0}, std::int64_t{1000}}) {
        SCOPED_TRACE(budget);
        const std::string work = dir / ("parallel" + std::to_string(budget));
        ASSERT_EQ(Build(work, Parallel(budget)), TBuildResult::brDone);
        EXPECT_EQ(Snapshot(work + "/Upload"), plain);
        // Reusing every archive changes no byte either.
        ASSERT_EQ(Build(work, Parallel(budget)), TBuildResult::brDone);
        EXPECT_EQ(Snapshot(work + "/Upload"), plain);
    }
}

TEST_F(ReuseTest, AnUnchangedRebuildWritesNoArchive)
{
    const std::string work = dir / "work";
    ASSERT_EQ(Build(work, Parallel()), TBuildResult::brDone);
    const auto before = Snapshot(work + "/Upload");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (const auto& [path, time] : ArchiveTimes(work + "/Upload"))
        fs::last_write_time(work + "/Upload/" + path, old);
    ASSERT_EQ(Build(work, Parallel()), TBuildResult::brDone);
    EXPECT_EQ(Snapshot(work + "/Upload"), before);
    for (const auto& [path, time] : ArchiveTimes(work + "/Upload"))
        EXPECT_FALSE(WrittenSince(time, old)) << path << " was written again";
    // --repack writes them all again, to the same bytes.
    ASSERT_EQ(Build(work, Plain()), TBuildResult::brDone);
    EXPECT_EQ(Snapshot(work + "/Upload"), before);
    for (const auto& [path, time] : ArchiveTimes(work + "/Upload"))
        EXPECT_TRUE(WrittenSince(time, old)) << path << " was not packed anew";
}

TEST_F(ReuseTest, ExactlyTheChangedFilesArePackedAnew)
{
    const std::string work = dir / "work";
    const std::string upload = work + "/Upload/";
    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> packed;  // archives written again, relative to Upload
    };
    const auto keepTime = [&](const std::string& path, const std::function<void()>& edit) {
        const auto time = fs::last_write_time(path);
        edit();
        fs::last_write_time(path, time);
    };
    const Case cases[] = {
        {"content changed, size and time put back",
         [&] { keepTime(chosen + "/a.dll", [&] { WriteFileBytes(chosen + "/a.dll", RandomBytes(70000, 2)); }); },
         {"a.dll.zip"}},
        {"a new modification time",
         [&] { fs::last_write_time(chosen + "/empty.log", fs::last_write_time(chosen + "/empty.log") - std::chrono::hours(3)); },
         {"empty.log.zip"}},
        {"made read-only",
         [&] { fs::permissions(chosen + "/.hidden", fs::perms::owner_write, fs::perm_options::remove); },
         {".hidden.zip"}},
        {"one damaged byte in the data",
         [&] {
             std::string bytes = ReadFileBytes(upload + "data/maps/world.map.zip");
             bytes[40] = static_cast<char>(bytes[40] ^ 0x55);
             WriteFileBytes(upload + "data/maps/world.map.zip", bytes);
         },
         {"data/maps/world.map.zip"}},
        {"a truncated archive",
         [&] { fs::resize_file(upload + "a.dll.zip.zip", fs::file_size(upload + "a.dll.zip.zip") - 1); },
         {"a.dll.zip.zip"}},
        {"a deleted archive", [&] { fs::remove(upload + "Fernpatch.exe.zip"); }, {"Fernpatch.exe.zip"}},
        {"an archive with two entries",
         [&] {
             orvzip::TOrvZip zip(nullptr);
             ConfigureOrvZip1(zip);
             zip.OpenArchiveFile(upload + "a.dll.zip");
             TMemoryStream extra;
             zip.Entries().AddStreamEntry("extra.txt", 0x20, extra, TDateTime{2020, 1, 1});
             zip.CloseArchive();
         },
         {"a.dll.zip"}},
    };
    ASSERT_EQ(Build(work, Parallel()), TBuildResult::brDone);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
        for (const auto& [path, time] : ArchiveTimes(upload))
            fs::last_write_time(upload + path, old);
        c.change();
        ASSERT_EQ(Build(work, Parallel()), TBuildResult::brDone);
        std::vector<std::string> packed;
        for (const auto& [path, time] : ArchiveTimes(upload))
            if (WrittenSince(time, old))
                packed.push_back(path);
        EXPECT_EQ(packed, c.packed);
        // And what a plain build of the tree as it is now writes, byte for byte.
        fs::remove_all(dir / "plain");
        ASSERT_EQ(Build(dir / "plain", Plain()), TBuildResult::brDone);
        EXPECT_EQ(Snapshot(upload), Snapshot(dir / "plain/Upload"));
    }
    fs::permissions(chosen + "/.hidden", fs::perms::owner_write, fs::perm_options::add);
}

// The quick check, the default: an archive that carries its file's exact time (as every build
// gives the archives it writes) and the size and CRC its list gives it is current without either
// being read. What it cannot see (a same-size change that keeps the time, damage inside an
// archive that keeps its size and time) --checksum finds, as the full comparison always did.
TEST_F(ReuseTest, TheQuickCheckDecidesByTimesAndSizes)
{
    const std::string work = dir / "work";
    const std::string upload = work + "/Upload/";
    ASSERT_EQ(Build(work, Parallel()), TBuildResult::brDone);
    // Times as the platform layer keeps them, exactly (std::filesystem sets them to the second
    // on some systems).
    const auto stampOf = [](const std::string& path) { return FindPath(Native(path))->Stamp; };
    EXPECT_EQ(stampOf(upload + "a.dll.zip"), stampOf(chosen + "/a.dll")) << "the file's own time";
    EXPECT_EQ(stampOf(upload + "data/maps/world.map.zip"), stampOf(chosen + "/data/maps/world.map"));
    const auto identities = [&] {
        std::map<std::string, TFileId> ids;
        for (const auto& [path, time] : ArchiveTimes(upload))
            ids[path] = *FileIdentity(upload + path);
        return ids;
    };
    const auto keepTime = [&](const std::string& path, const std::function<void()>& edit) {
        const std::int64_t stamp = stampOf(path);
        edit();
        ASSERT_TRUE(SetModificationStamp(Native(path), stamp));
    };
    // Damage inside an archive, its size and time kept; a same-size change of a file, its time kept.
    keepTime(upload + "data/maps/world.map.zip", [&] {
        std::string bytes = ReadFileBytes(upload + "data/maps/world.map.zip");
        bytes[40] = static_cast<char>(bytes[40] ^ 0x55);
        WriteFileBytes(upload + "data/maps/world.map.zip", bytes);
    });
    keepTime(chosen + "/a.dll", [&] { WriteFileBytes(chosen + "/a.dll", RandomBytes(70000, 2)); });
    // An archive an earlier version wrote (its time is not its file's): checked in full, and
    // left as it is, time and all.
    const std::int64_t old = stampOf(upload + "empty.log.zip") - 1000;  // a moment before: not the file's
    ASSERT_TRUE(SetModificationStamp(Native(upload + "empty.log.zip"), old));
    const auto before = identities();
    const auto damaged = ReadFileBytes(upload + "data/maps/world.map.zip");

    ASSERT_EQ(Build(work, Parallel()), TBuildResult::brDone);
    EXPECT_EQ(identities(), before) << "the quick check wrote nothing";
    EXPECT_EQ(ReadFileBytes(upload + "data/maps/world.map.zip"), damaged);
    EXPECT_EQ(stampOf(upload + "empty.log.zip"), old);

    TBuildOptions checksum = Parallel();
    checksum.Checksum = true;
    ASSERT_EQ(Build(work, checksum), TBuildResult::brDone);
    auto after = identities();
    std::vector<std::string> packed;
    for (const auto& [path, id] : after)
        if (id != before.at(path))
            packed.push_back(path);
    EXPECT_EQ(packed, (std::vector<std::string>{"a.dll.zip", "data/maps/world.map.zip"}));
    ASSERT_EQ(Build(dir / "plain", Plain()), TBuildResult::brDone);
    EXPECT_EQ(Snapshot(upload), Snapshot(dir / "plain/Upload")) << "the same bytes as the plain build";
    // The archives --checksum wrote carry their files' times: the next quick check takes them all.
    ASSERT_EQ(Build(work, Parallel()), TBuildResult::brDone);
    EXPECT_EQ(identities(), after);
}

TEST_F(ReuseTest, ANewFileIsListedAndARemovedOneIsNot)
{
    const std::string work = dir / "work";
    ASSERT_EQ(Build(work, Parallel()), TBuildResult::brDone);
    MakeFile(chosen, "data/new.txt", "new");
    fs::remove(chosen + "/empty.log");
    ASSERT_EQ(Build(work, Parallel()), TBuildResult::brDone);
    const std::string list = ReadFileBytes(work + "/Upload/updates.lst");
    EXPECT_NE(list.find("data\\new.txt|"), std::string::npos);
    EXPECT_EQ(list.find("empty.log|"), std::string::npos);
    ASSERT_EQ(Build(dir / "plain", Plain()), TBuildResult::brDone);
    EXPECT_EQ(list, ReadFileBytes(dir / "plain/Upload/updates.lst"));
}

}  // namespace
}  // namespace tarnwick::test
