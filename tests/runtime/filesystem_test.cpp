// Listing, look-up, folders and temporary files of the platform layer.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "runtime/errors.h"
#include "runtime/filesystem.h"
#include "runtime/folder_lock.h"
#include "support/test_support.h"

using namespace tarnwick;
using tarnwick::test::kSep;
using tarnwick::test::kTempFolderVariable;
using tarnwick::test::ScopedEnv;
using tarnwick::test::SetEnv;
using tarnwick::test::TempDir;

namespace {

std::map<std::string, TSearchRec> byName(const std::vector<TSearchRec>& entries)
{
    std::map<std::string, TSearchRec> m;
    for (const auto& e : entries)
        m[e.Name] = e;
    return m;
}

}  // namespace

#ifndef _WIN32  // FIFOs, symbolic links and ls: the Windows listing has tests of its own
TEST(Listing, AttributesOfFilesAndFolders)
{
    TempDir dir;
    test::WriteFileBytes(dir / "plain.dll", "12345");
    test::WriteFileBytes(dir / ".hidden", "");
    test::WriteFileBytes(dir / "locked.dat", "x");
    ::chmod((dir / "locked.dat").c_str(), 0444);
    ::mkdir((dir / "system").c_str(), 0755);
    ::mkfifo((dir / "pipe").c_str(), 0600);
    ::symlink("plain.dll", (dir / "link.dll").c_str());
    ::symlink("nowhere", (dir / "dangling").c_str());

    const auto listed = ListFolder(dir.path());
    ASSERT_TRUE(listed);
    const auto m = byName(*listed);
    EXPECT_EQ(m.count("."), 0u);
    EXPECT_EQ(m.count(".."), 0u);
    EXPECT_EQ(m.count("pipe"), 0u);      // never a FIFO
    // A link to nothing is given as a link that could not be examined, for the walk to report.
    ASSERT_EQ(m.count("dangling"), 1u);
    EXPECT_TRUE(m.at("dangling").Link);
    EXPECT_EQ(m.at("dangling").ExamineError, errcode::kFileNotFound);
    ASSERT_EQ(m.size(), 6u);
    EXPECT_TRUE(m.at("link.dll").Link);
    EXPECT_FALSE(m.at("plain.dll").Link);
    EXPECT_EQ(m.at("plain.dll").Attr, attr::kArchive);
    EXPECT_EQ(m.at("plain.dll").Size, 5);
    EXPECT_EQ(m.at(".hidden").Attr, attr::kArchive | attr::kHidden);
    EXPECT_EQ(m.at("locked.dat").Attr, attr::kArchive | attr::kReadOnly);
    EXPECT_EQ(m.at("system").Attr, attr::kDirectory);
    EXPECT_TRUE(m.at("system").IsFolder());
    EXPECT_EQ(m.at("link.dll").Attr, attr::kArchive);  // followed
    EXPECT_EQ(m.at("link.dll").Size, 5);
}

TEST(Listing, OrderIsTheFileSystemsOwn)
{
    TempDir dir;
    for (const char* name : {"b", "a", "c", "A"})
        test::WriteFileBytes(dir / name, "");
    const auto listed = ListFolder(dir.path() + "/");
    ASSERT_TRUE(listed);
    std::vector<std::string> names;
    for (const auto& e : *listed)
        names.push_back(e.Name);
    // What readdir gives, unsorted; compared with ls -f's order.
    const auto ls = test::RunCommand("ls -f -A " + test::ShellQuote(dir.path()));
    std::vector<std::string> expected;
    std::size_t at = 0;
    while (at < ls.output.size()) {
        const auto nl = ls.output.find('\n', at);
        expected.push_back(ls.output.substr(at, nl - at));
        at = nl + 1;
    }
    EXPECT_EQ(names, expected);
}

// Links are given as links, with what they lead to; the walks judge them (a loop included).
TEST(Listing, LinksAreGivenWithWhatTheyLeadToAndTheirIdentity)
{
    TempDir dir;
    ::mkdir((dir / "a").c_str(), 0755);
    ::mkdir((dir / "a/b").c_str(), 0755);
    ::symlink("..", (dir / "a/b/up").c_str());       // back to a
    ::mkdir((dir / "other").c_str(), 0755);
    ::symlink("../other", (dir / "a/side").c_str());
    const auto inB = byName(*ListFolder(dir / "a/b"));
    ASSERT_EQ(inB.count("up"), 1u);
    EXPECT_TRUE(inB.at("up").Link);
    EXPECT_TRUE(inB.at("up").IsFolder());
    EXPECT_EQ(FileIdentity(dir / "a/b/up"), FileIdentity(dir / "a"));
    EXPECT_EQ(RealPath(dir / "a/side"), RealPath(dir / "other"));
    EXPECT_TRUE(PathWithin(*RealPath(dir / "a/b"), *RealPath(dir.path())));
    EXPECT_FALSE(PathWithin(*RealPath(dir / "other"), *RealPath(dir / "a")));
    EXPECT_FALSE(PathWithin(*RealPath(dir.path()) + "x", *RealPath(dir.path())));
    EXPECT_EQ(EntryKindOf(dir / "a/side"), TEntryKind::Link);
    EXPECT_EQ(EntryKindOf(dir / "a"), TEntryKind::Folder);
    EXPECT_EQ(EntryKindOf(dir / "nothing"), TEntryKind::None);
}

// A new file is made only where nothing stands, never through a link; a rename replaces a
// link or a hard link at its target as a directory entry.
TEST(FileSystem, NewFilesAndRenamesNeverWriteThroughALink)
{
    TempDir dir;
    test::WriteFileBytes(dir / "outside", "keep");
    ::symlink((dir / "outside").c_str(), (dir / "link").c_str());
    EXPECT_FALSE(CreateNewFile(dir / "link"));
    EXPECT_FALSE(CreateNewFile(dir / "outside"));
    EXPECT_TRUE(CreateNewFile(dir / "new"));
    EXPECT_EQ(test::ReadFileBytes(dir / "new"), "");
    test::WriteFileBytes(dir / "new", "replacement");
    RenameOver(dir / "new", dir / "link");
    EXPECT_EQ(test::ReadFileBytes(dir / "outside"), "keep");
    EXPECT_EQ(EntryKindOf(dir / "link"), TEntryKind::File);
    ::link((dir / "outside").c_str(), (dir / "hard").c_str());
    test::WriteFileBytes(dir / "new2", "replacement");
    RenameOver(dir / "new2", dir / "hard");
    EXPECT_EQ(test::ReadFileBytes(dir / "outside"), "keep");
    EXPECT_THROW(RenameOver(dir / "missing", dir / "x"), EInOutError);
}

// One holder at a time, also within one process; the lock goes with its object.
TEST(FolderLock, OneHolderAtATime)
{
    TempDir dir;
    auto first = TryLockFolder(dir.path());
    ASSERT_TRUE(first);
    EXPECT_FALSE(TryLockFolder(dir.path()));
    EXPECT_FALSE(TryLockFolder(dir.path() + "/."));
    first.reset();
    EXPECT_TRUE(TryLockFolder(dir.path()));
    EXPECT_THROW(TryLockFolder(dir / "missing"), EInOutError);
}

#endif

TEST(Listing, FolderThatCannotBeListed)
{
    TempDir dir;
    EXPECT_FALSE(ListFolder(dir / "missing"));
    test::WriteFileBytes(dir / "file", "");
    EXPECT_FALSE(ListFolder(dir / "file"));
}

TEST(FileSystem, LookUpOfOnePath)
{
    TempDir dir;
    test::WriteFileBytes(dir / "a.zip", std::string(123, 'x'));
    const auto rec = FindPath(dir / "a.zip");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->Name, "a.zip");
    EXPECT_EQ(rec->Size, 123);
    EXPECT_EQ(rec->Attr, attr::kArchive);
    const auto folder = FindPath(dir.path());
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->IsFolder());
    EXPECT_FALSE(FindPath(dir / "nothing"));
    EXPECT_FALSE(FindPath(""));
}

TEST(FileSystem, FoldersAndDeletion)
{
    TempDir dir;
    EXPECT_TRUE(CreateDir(dir / "Upload"));
    EXPECT_FALSE(CreateDir(dir / "Upload"));  // exists already
    EXPECT_FALSE(CreateDir(dir / "x/y"));     // one level only
    EXPECT_TRUE(ForceDirectories(dir / ("x" + std::string(kSep) + "y" + kSep + "z" + kSep)));
    EXPECT_TRUE(DirectoryExists(dir / "x/y/z"));
    EXPECT_TRUE(ForceDirectories(dir / "x/y"));
    test::WriteFileBytes(dir / "f", "");
    EXPECT_FALSE(ForceDirectories(dir / "f/sub"));
    EXPECT_TRUE(FileExists(dir / "f"));
    EXPECT_TRUE(DeleteFile(dir / "f"));
    EXPECT_FALSE(FileExists(dir / "f"));
    EXPECT_FALSE(DeleteFile(dir / "f"));
}

#ifndef _WIN32  // chdir and realpath
TEST(FileSystem, CurrentDirectory)
{
    TempDir dir;
    const std::string before = GetCurrentDir();
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    char real[4096];
    ASSERT_NE(::realpath(dir.path().c_str(), real), nullptr);
    EXPECT_EQ(GetCurrentDir(), real);
    ASSERT_EQ(::chdir(before.c_str()), 0);
}

#endif

TEST(FileSystem, TemporaryFilesAreNewEmptyAndUnique)
{
    TempDir dir;
    ScopedEnv tmp(kTempFolderVariable, dir.path().c_str());
    const std::string folder = GetTempFolder();
    EXPECT_EQ(folder, dir.path() + kSep);
    const std::string a = CreateUniqueTempFile(folder);
    const std::string b = CreateUniqueTempFile(folder);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind(folder, 0), 0u);
    EXPECT_TRUE(FileExists(a));
    EXPECT_EQ(FindPath(a)->Size, 0);
    EXPECT_EQ(CreateUniqueTempFile(dir / "missing"), "");
    // Folders alike: new, empty, each its own; this user's alone where the system has modes.
    const std::string c = CreateUniqueTempFolder(folder);
    const std::string d = CreateUniqueTempFolder(folder);
    EXPECT_NE(c, d);
    EXPECT_EQ(c.rfind(folder, 0), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(c) && std::filesystem::is_empty(c));
    EXPECT_TRUE(RemoveDir(c) && RemoveDir(d));
    EXPECT_EQ(CreateUniqueTempFolder(dir / "missing"), "");
#ifndef _WIN32
    const std::string e = CreateUniqueTempFolder(folder);
    EXPECT_EQ(std::filesystem::status(e).permissions(), std::filesystem::perms::owner_all);
#endif
#ifndef _WIN32  // GetTempPathA gives the folder that TMP names whether it exists or not
    SetEnv(kTempFolderVariable, (dir / "missing").c_str());
    EXPECT_EQ(GetTempFolder(), "");
#endif
}
