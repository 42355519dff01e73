// win32_layer_test.cpp -- the platform layer's Win32 implementation against the Windows API
// itself: error texts from real GetLastError codes, attributes set with SetFileAttributesA and
// listed back, GetTempFileNameA's file, deny-none sharing.
#ifdef _WIN32

#include <windows.h>

#include <functional>

#include "runtime/errors.h"
#include "runtime/filesystem.h"
#include "runtime/folder_lock.h"
#include "runtime/stream.h"
#include "runtime/textfile.h"
#include "support/test_support.h"

using namespace tarnwick;
using tarnwick::test::TempDir;

namespace {

// A handle that another program might hold: open with the given sharing until destroyed.
class HeldFile {
public:
    // Opens with OPEN_ALWAYS, so the file is made if it does not exist. A share of 0 keeps every
    // other open out until the destructor closes the handle.
    HeldFile(const std::string& path, DWORD share)
        : h_(::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~HeldFile() { ::CloseHandle(h_); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    // The constructor does not throw, so ok() is the only sign of failure and callers assert it.
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

// Runs the action and returns the message of any EInOutError it throws, or "no error" when it
// throws nothing. Any other exception passes through to the test.
std::string ioErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EInOutError& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace

TEST(Win32Layer, ErrorTextsByCause)
{
    TempDir dir;
    test::WriteFileBytes(dir / "held.lst", "x");
    HeldFile exclusive(dir / "held.lst", 0);
    ASSERT_TRUE(exclusive.ok());
    TTextFile file;
    struct Case {
        std::string path, message;
    };
    // There is one case per cause: a missing file in an existing folder, a file under a folder
    // that does not exist, and a file another handle holds without sharing. The last has no
    // message of its own and falls back to the numbered one.
    for (const Case& c : {Case{dir / "missing.lst", "Fichier introuvable"},
                          Case{dir / "no-folder\\a.lst", "Nom de fichier incorrect"},
                          Case{dir / "held.lst", "Erreur E/S 32"}}) {
        SCOPED_TRACE(c.path);
        // The same TTextFile is reused for all three cases, so each failed Append must still leave
        // it able to report the next cause.
        EXPECT_EQ(ioErrorOf([&] { file.Append(c.path); }), c.message);
    }
    // The file streams keep the code behind their own message.
    try {
        TFileStream stream(dir / "missing.zip", FileMode::OpenRead);
        ADD_FAILURE() << "opened a missing file";
    } catch (const EFOpenError& e) {
        // 2 is the Windows code for a file that is not found, the same cause as the first case
        // above.
        EXPECT_EQ(e.ErrorCode(), 2);
    }
    try {
        TFileStream stream(dir / "held.lst", FileMode::Create);
        ADD_FAILURE() << "created over a file held exclusively";
    } catch (const EFCreateError& e) {
        // 32 is the same code the held-file case above shows in its message.
        EXPECT_EQ(e.ErrorCode(), 32);
    }
}

TEST(Win32Layer, AttributesSetByWindowsAreListedBack)
{
    TempDir dir;
    struct Case {
        const char* name;
        DWORD set;
    };
    // Each case includes FILE_ATTRIBUTE_ARCHIVE, and the check below is exact equality, so the
    // listing must hand back the attribute bits Windows stores, with nothing added or masked.
    const Case cases[] = {
        {"plain.dll", FILE_ATTRIBUTE_ARCHIVE},
        {"hidden.dat", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN},
        {"system.sys", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SYSTEM},
        {"locked.txt", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY},
        {"all.bin", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY},
    };
    for (const Case& c : cases) {
        test::WriteFileBytes(dir / c.name, "12345");
        ASSERT_TRUE(::SetFileAttributesA((dir / c.name).c_str(), c.set));
    }
    ASSERT_TRUE(CreateDir(dir / "folder"));
    const auto listed = ListFolder(dir.path());
    ASSERT_TRUE(listed);
    // One entry per file plus the folder means the listing holds no "." or ".." entries.
    ASSERT_EQ(listed->size(), std::size(cases) + 1);
    for (const TSearchRec& rec : *listed) {
        SCOPED_TRACE(rec.Name);
        if (rec.Name == "folder") {
            EXPECT_TRUE(rec.IsFolder());
            // A folder reports size 0 whatever it holds.
            EXPECT_EQ(rec.Size, 0);
            continue;
        }
        for (const Case& c : cases)
            if (rec.Name == c.name)
                EXPECT_EQ(rec.Attr, c.set);
        EXPECT_EQ(rec.Size, 5);
        // Looking up a single path must give the same attributes as the folder listing.
        EXPECT_EQ(FindPath(dir / rec.Name)->Attr, rec.Attr);
    }
    // Resets the bits so that read-only and system files do not stand in the way of removing the
    // temporary folder.
    for (const Case& c : cases)
        ::SetFileAttributesA((dir / c.name).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(Win32Layer, TemporaryFileComesFromGetTempFileNameA)
{
    TempDir dir;
    // The trailing backslash lets the bare name be cut off at the folder's length below.
    const std::string folder = dir.path() + "\\";
    const std::string made = CreateUniqueTempFile(folder);
    ASSERT_FALSE(made.empty());
    // The empty prefix and a number the system chose: hex digits and ".tmp".
    const std::string name = made.substr(folder.size());
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    // GetTempFileNameA makes the file itself, so it already exists and is empty.
    EXPECT_EQ(FindPath(made)->Size, 0);
}

TEST(Win32Layer, ReadsAFileThatAnotherHandleHoldsOpenForWriting)
{
    TempDir dir;
    test::WriteFileBytes(dir / "busy.dat", "0123456789");
    // The writer shares reading and writing, so another handle can open the file only if it also
    // tolerates a writer. The stream opened for reading must do so.
    HeldFile writer(dir / "busy.dat", FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(writer.ok());
    TFileStream reader(dir / "busy.dat", FileMode::OpenRead);
    char buf[10];
    reader.ReadBuffer(buf, 10);
    EXPECT_EQ(std::string(buf, 10), "0123456789");
}

// New files are made only where nothing stands; a rename replaces what is at its target.
TEST(Win32Layer, NewFilesAndRenamesWithTheWindowsApi)
{
    TempDir dir;
    test::WriteFileBytes(dir / "old.zip", "old");
    // Creation fails where a file already stands and succeeds where nothing does.
    EXPECT_FALSE(CreateNewFile(dir / "old.zip"));
    EXPECT_TRUE(CreateNewFile(dir / "new.tmp"));
    test::WriteFileBytes(dir / "new.tmp", "new");
    RenameOver(dir / "new.tmp", dir / "old.zip");
    EXPECT_EQ(test::ReadFileBytes(dir / "old.zip"), "new");
    // After the rename, the source name is gone and the target holds the new bytes.
    EXPECT_EQ(EntryKindOf(dir / "new.tmp"), TEntryKind::None);
    EXPECT_EQ(EntryKindOf(dir / "old.zip"), TEntryKind::File);
    EXPECT_EQ(EntryKindOf(dir.path()), TEntryKind::Folder);
    // A trailing "\." names the same folder, so both spellings must have one identity.
    EXPECT_EQ(FileIdentity(dir.path() + "\\."), FileIdentity(dir.path()));
    EXPECT_TRUE(PathWithin(*RealPath(dir / "old.zip"), *RealPath(dir.path())));
}

// The folder lock is a named mutex per folder: one holder at a time, in this process too.
TEST(Win32Layer, OneFolderLockHolderAtATime)
{
    TempDir dir;
    auto first = TryLockFolder(dir.path());
    ASSERT_TRUE(first);
    // A trailing backslash names the same folder, so the lock must refuse that spelling too.
    EXPECT_FALSE(TryLockFolder(dir.path() + "\\"));
    first.reset();
    // Resetting the holder releases the lock, and the next attempt succeeds.
    EXPECT_TRUE(TryLockFolder(dir.path()));
}

// Symbolic links are listed as links with what they lead to.
TEST(Win32Layer, SymbolicLinksAreListedAsLinks)
{
    TempDir dir;
    ::CreateDirectoryA((dir / "target").c_str(), nullptr);
    test::WriteFileBytes(dir / "target\\f.txt", "f");
    if (!::CreateSymbolicLinkA((dir / "link").c_str(), (dir / "target").c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY))
        GTEST_SKIP() << "symbolic links cannot be made here (error " << ::GetLastError()
                     << "; Windows asks for a privilege or developer mode)";
    // Success from CreateSymbolicLinkA is not enough on its own: the link must be seen to exist.
    if (::GetFileAttributesA((dir / "link").c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "CreateSymbolicLinkA reported success and made nothing (Wine 8 does so)";
    const auto listed = ListFolder(dir.path());
    ASSERT_TRUE(listed);
    bool seen = false;
    for (const TSearchRec& entry : *listed) {
        if (entry.Name != "link")
            continue;
        seen = true;
        // A directory link is both flagged as a link and reported as a folder.
        EXPECT_TRUE(entry.Link);
        EXPECT_TRUE(entry.IsFolder());
    }
    EXPECT_TRUE(seen);
    // EntryKindOf reports the link itself, while FileIdentity below resolves it to the target
    // folder.
    EXPECT_EQ(EntryKindOf(dir / "link"), TEntryKind::Link);
    EXPECT_EQ(FileIdentity(dir / "link"), FileIdentity(dir / "target"));
}

#endif  // _WIN32
