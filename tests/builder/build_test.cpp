// build_test.cpp -- whole builds through the Build command on small trees made here, each
// checked by the update-set verifier, and the ways a build fails or refuses its input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>
#include <climits>
#include <filesystem>
#include <functional>
#include <memory>

#include "builder/orvzip1.h"
#include "builder/build_command.h"
#include "builder/packing.h"
#include "builder_test_util.h"
#include "runtime/errors.h"
#include "runtime/fault.h"
#include "support/test_support.h"
#include "zip/OrvZip.h"

namespace fs = std::filesystem;

namespace tarnwick::test {
namespace {

bool AnyArchiveUnder(const std::string& folder)
{
    std::error_code ec;
    // Errors end the walk instead of throwing, so a missing Upload folder counts as holding no
    // archive.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().extension() == ".zip")
            return true;
    return false;
}

// A chosen folder "client" and a working directory "work" side by side in a fresh folder.
class BuildTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(chosen);
        fs::create_directories(work);
        // The working directory moves to work, so the Upload folder computed next lies beside the
        // chosen folder, not inside it.
        cwd = std::make_unique<ScopedCurrentDir>(work);
        upload = fs::current_path().string() + kSep + "Upload";
        list = upload + kSep + "updates.lst";
        // This gives the component the same settings that the ConfigureOrvZip1 test at the end
        // checks.
        ConfigureOrvZip1(zip);
        view.Folder = chosen;
    }

    // On two workers, whatever the machine: what these builds show holds for the workers too.
    TBuildResult Build()
    {
        TBuildOptions options;
        // The worker count is fixed at 2, so the results do not depend on how many processors the
        // machine has.
        options.Jobs = 2;
        return RunBuildCommand(view, zip, state, options);
    }

    ExpectedSet Expected(const std::string& skip = "") const
    {
        ExpectedSet e;
        e.Chosen = chosen;
        e.Upload = upload;
        e.Updater = view.Updater;
        e.Server = view.Server;
        e.ModifyHost = view.ModifyHost;
        e.Critical = view.Critical;
        // skip names a folder to leave out of the expected files, namely the Upload folder when it
        // lies inside the chosen folder.
        e.Files = PackOrder(chosen, view.Updater, skip);
        return e;
    }

    // A list from an earlier build, which a build that writes nothing must leave alone.
    void PlaceOldList()
    {
        fs::create_directories(upload);
        // The tests compare the list against exactly these bytes to show that a refused or failed
        // build left it untouched.
        WriteFileBytes(list, "old list\r\n");
    }

    void ExpectEndedCleanly()
    {
        // Every build, whether it succeeded or failed, must leave TreeCalls at false then true and
        // the shared state reset: no files counted, no updater found, LineIndex back to 1 and no
        // archive stream open. state lives across builds within a test, so a leftover here would
        // change the next build.
        EXPECT_EQ(view.TreeCalls, (std::vector<bool>{false, true}));
        EXPECT_EQ(state.FileCount, 0);
        EXPECT_FALSE(state.UpdaterFound);
        EXPECT_EQ(state.LineIndex, 1);
        EXPECT_EQ(zip.ArchiveStream(), nullptr);
    }

    TempDir dir;
    const std::string chosen = dir / "client";
    const std::string work = dir / "work";
    std::unique_ptr<ScopedCurrentDir> cwd;
    std::string upload;
    std::string list;
    orvzip::TOrvZip zip{nullptr};
    TBuildState state;
    RecorderView view;
};

TEST_F(BuildTest, PacksEveryFileOnceAndASecondBuildWritesTheSameList)
{
    std::string text;
    // The text repeats every 97 lines, so a.dll is large but compresses well.
    for (int i = 0; i < 4000; ++i)
        text += "line " + std::to_string(i % 97) + " of a library\n";
    MakeFile(chosen, "Fernpatch.exe", "the updater's own program");
    MakeFile(chosen, "a.dll", text);
    MakeFile(chosen, "a.dll.zip", "not an archive, despite its name");
    MakeFile(chosen, ".hidden", "a hidden file");
    MakeFile(chosen, "empty.dat", "");
    MakeFile(chosen, "digits.txt", "123456789");
    MakeFile(chosen, "system/b.dat", RandomBytes(5000, 1));
    MakeFile(chosen, "system/Fernpatch.exe", "a namesake of the updater deeper down");
    MakeFile(chosen, "system/deep/c.bin", RandomBytes(70000, 2));
    MakeFile(chosen, "emptydir/");
    MakeFile(chosen, "emptier/sub/");

    EXPECT_EQ(Build(), TBuildResult::brDone);
    // Nine files are made. The namesake is not packed, which leaves 8: the updater and seven
    // others.
    EXPECT_EQ(view.Messages, (std::vector<std::string>{"Done! 8 files have been packed."}));
    const ExpectedSet expected = Expected();
    // The updater is counted but has no file line, so seven of the eight packed files appear in
    // the expected set.
    ASSERT_EQ(expected.Files.size(), 7u);
    ExpectUpdateSet(expected);

    const std::string first = ReadFileBytes(list);
    // Read as a signed 32-bit number, this CRC would print as -873187034.
    EXPECT_NE(first.find("=digits.txt|3421780262|"), std::string::npos);  // unsigned, top bit set
    // An empty file is listed with a CRC of 0.
    EXPECT_NE(first.find("=empty.dat|0|"), std::string::npos);
    // Paths in the list use backslashes, whatever the platform.
    EXPECT_NE(first.find("=system\\deep\\c.bin|"), std::string::npos);
    EXPECT_EQ(first.find("system\\Fernpatch.exe"), std::string::npos);
    EXPECT_FALSE(fs::exists(upload + kSep + "system/Fernpatch.exe.zip"));
    EXPECT_TRUE(fs::exists(upload + kSep + "a.dll.zip.zip"));
    // Folders are mirrored under Upload even when they hold no file.
    for (const char* folder : {"emptydir", "emptier/sub", "system/deep"})
        EXPECT_TRUE(fs::is_directory(upload + kSep + "" + folder)) << folder;

    // The bar reached its maximum, the file count, before the closing message, then went back to 0.
    EXPECT_EQ(view.Max, 8);
    EXPECT_EQ(view.PositionAtMessage, 8);
    EXPECT_EQ(view.Position, 0);
    ExpectEndedCleanly();
    // Unlike the counters, UpdaterName keeps its value after the build.
    EXPECT_EQ(state.UpdaterName, "Fernpatch.exe");

    // Again in the same run: the same archives over the old ones, numbering from F1.
    view = RecorderView{};
    view.Folder = chosen;
    EXPECT_EQ(Build(), TBuildResult::brDone);
    EXPECT_EQ(ReadFileBytes(list), first);
    ExpectUpdateSet(expected);
}

TEST_F(BuildTest, SettingsReachTheListAndATrailingSeparatorChangesNothing)
{
    MakeFile(chosen, "Fernpatch.exe", "updater");
    MakeFile(chosen, "y.txt", "why");
    MakeFile(chosen, "sub/x.txt", "ex");
    view.Critical = true;
    view.ModifyHost = true;
    view.Server = "";
    // The trailing separator's build is compared below with a build given the bare folder.
    view.Folder = chosen + kSep + "";
    EXPECT_EQ(Build(), TBuildResult::brDone);
    ExpectUpdateSet(Expected());
    const std::string withSeparator = ReadFileBytes(list);
    // An empty server is written as an empty value, and ModifyHost as 1.
    EXPECT_NE(withSeparator.find("\r\nServer=\r\nModifyHost=1\r\n"), std::string::npos);

    view.Folder = chosen;
    EXPECT_EQ(Build(), TBuildResult::brDone);
    EXPECT_EQ(ReadFileBytes(list), withSeparator);
}

TEST_F(BuildTest, AFolderHoldingOnlyTheUpdaterGivesNoFileLine)
{
    MakeFile(chosen, "Fernpatch.exe", "updater");
    MakeFile(chosen, "nothing/");
    EXPECT_EQ(Build(), TBuildResult::brDone);
    // The updater alone counts as one packed file, yet the list gets no file line for it.
    EXPECT_EQ(view.Messages, (std::vector<std::string>{"Done! 1 files have been packed."}));
    ExpectUpdateSet(Expected());
    EXPECT_TRUE(fs::is_directory(upload + kSep + "nothing"));
    EXPECT_EQ(view.PositionAtMessage, 1);
}

struct NotFoundCase {
    const char* what;
    std::vector<std::string> tree;  // files, and folders ending in "/"
    bool treeInWorkingDir;          // the tree lies in the working directory, not the chosen folder
    std::string updater;
    // "-" stands for an empty path. Any other value is appended to the chosen folder as it stands,
    // so "/missing" names a child that does not exist.
    std::string folder;             // relative to the chosen folder; "-" for an empty path
    std::string message;
    // These folders must exist under Upload although the build fails, because mirroring happens
    // during the walk.
    std::vector<std::string> mirrored;
    std::vector<std::string> notMirrored;
};

std::ostream& operator<<(std::ostream& os, const NotFoundCase& c) { return os << c.what; }

class NotFound : public BuildTest, public ::testing::WithParamInterface<NotFoundCase> {};

TEST_P(NotFound, SaysSoAndWritesNothing)
{
    const NotFoundCase& c = GetParam();
    for (const std::string& entry : c.tree)
        MakeFile(c.treeInWorkingDir ? work : chosen, entry, entry.back() == '/' ? "" : "bytes");
    PlaceOldList();
    view.Updater = c.updater;
    // An empty Folder is passed on as empty, not as the chosen folder.
    view.Folder = c.folder == "-" ? "" : chosen + c.folder;

    EXPECT_EQ(Build(), TBuildResult::brUpdaterNotFound);
    EXPECT_EQ(view.Messages, (std::vector<std::string>{c.message}));
    // Whatever the cause, the old list and the absence of archives show that the build wrote
    // nothing.
    EXPECT_EQ(ReadFileBytes(list), "old list\r\n");
    EXPECT_FALSE(AnyArchiveUnder(upload));
    for (const std::string& folder : c.mirrored)
        EXPECT_TRUE(fs::is_directory(upload + kSep + "" + folder)) << folder;
    for (const std::string& folder : c.notMirrored)
        EXPECT_FALSE(fs::exists(upload + kSep + "" + folder)) << folder;
    ExpectEndedCleanly();
}

// The updater must sit directly in the chosen folder, with exactly the given name and letter case,
// and it must be a file. A folder part, another case, a copy in a subfolder or a folder of that
// name are all not found.
INSTANTIATE_TEST_SUITE_P(
    Updater, NotFound,
    ::testing::Values(
        NotFoundCase{"absent", {"readme.txt", "sub/"}, false, "Fernpatch.exe", "", "Fernpatch.exe was not found!",
                     {"sub"}, {}},
        NotFoundCase{"only in a sub-folder", {"sub/Fernpatch.exe", "sub/deeper/Fernpatch.exe"}, false,
                     "Fernpatch.exe", "", "Fernpatch.exe was not found!", {"sub", "sub/deeper"}, {}},
        NotFoundCase{"in another letter case", {"Fernpatch.exe"}, false, "fernpatch.exe", "",
                     "fernpatch.exe was not found!", {}, {}},
        NotFoundCase{"with a folder part", {"Fernpatch.exe"}, false, "./Fernpatch.exe", "",
                     "./Fernpatch.exe was not found!", {}, {}},
        NotFoundCase{"a folder of that name", {"Fernpatch.exe/"}, false, "Fernpatch.exe", "",
                     "Fernpatch.exe was not found!", {"Fernpatch.exe"}, {}},
        NotFoundCase{"empty name", {"Fernpatch.exe"}, false, "", "", " was not found!", {}, {}},
        NotFoundCase{"chosen folder missing", {}, false, "Fernpatch.exe", "/missing", "Fernpatch.exe was not found!",
                     {}, {}},
        // An empty path is not listed, although the working directory holds an updater.
        NotFoundCase{"empty chosen path", {"Fernpatch.exe", "sub/"}, true, "Fernpatch.exe", "-",
                     "Fernpatch.exe was not found!", {}, {"sub"}}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "only in a sub-folder"
        // becomes "only_in_a_sub_folder".
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST_F(BuildTest, TheUploadFolderInsideTheChosenFolderIsNotPacked)
{
    MakeFile(chosen, "Fernpatch.exe", "updater");
    MakeFile(chosen, "a.txt", "a");
    MakeFile(chosen, "sub/b.txt", "b");
    cwd.reset();
    ScopedCurrentDir inside(chosen);  // the working directory is the chosen folder itself
    // Upload now lies inside the chosen folder, so each build walks over the archives of the build
    // before it.
    upload = fs::current_path().string() + "/Upload";
    list = upload + kSep + "updates.lst";

    EXPECT_EQ(Build(), TBuildResult::brDone);
    const std::string first = ReadFileBytes(list);
    view.Messages.clear();
    EXPECT_EQ(Build(), TBuildResult::brDone);  // the first build's archives are not packed again
    // Three files are packed: the updater, a.txt and sub/b.txt. The first build's Upload contents
    // are not among them.
    EXPECT_EQ(view.Messages, (std::vector<std::string>{"Done! 3 files have been packed."}));
    EXPECT_EQ(ReadFileBytes(list), first);
    // Expected leaves out the Upload folder, matching what the build skipped.
    ExpectUpdateSet(Expected(upload));
    // A nested Upload/Upload would show that the Upload folder had been mirrored into itself.
    EXPECT_FALSE(fs::exists(upload + kSep + "Upload"));
}

TEST_F(BuildTest, AChosenFolderInsideTheUploadFolderIsRefused)
{
    PlaceOldList();
    MakeFile(upload, "Fernpatch.exe", "updater");
    MakeFile(upload, "sub/Fernpatch.exe", "updater");
    // The message repeats the folder exactly as given, including its trailing separator.
    for (const std::string& folder : {upload, upload + kSep + "sub/"}) {
        SCOPED_TRACE(folder);
        view = RecorderView{};
        view.Folder = folder;
        EXPECT_THROW_MSG(Build(), EBuildError,
                         "The chosen folder \"" + folder + "\" lies inside the Upload folder that the build writes.");
        EXPECT_EQ(ReadFileBytes(list), "old list\r\n");
        EXPECT_FALSE(AnyArchiveUnder(upload));
        ExpectEndedCleanly();
    }
}

struct BadName {
    std::string name;
    bool folder;
    // Control characters are shown escaped, so that the message stays on one line.
    std::string shown;  // the name as the message shows it
    std::string reason;
};

std::ostream& operator<<(std::ostream& os, const BadName& c) { return os << c.shown; }

class WindowsNames : public BuildTest, public ::testing::WithParamInterface<BadName> {};

TEST_P(WindowsNames, StopTheBuildBeforeTheListIsTouched)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows cannot hold these names, so its listing never gives them (Wine maps them to "
                    "other names); the check itself is the same code as on Linux";
#endif
    const BadName& c = GetParam();
    MakeFile(chosen, "Fernpatch.exe", "updater");
    MakeFile(chosen, "good.txt", "fine");
    // The bad name sits one folder down, so the check applies below the top level too. With folder
    // set, the trailing "/" makes a folder instead of a file.
    MakeFile(chosen, "sub/" + c.name + (c.folder ? "/" : ""), "bytes");
    PlaceOldList();
    // The shown name is used here, not the raw one, because the message escapes control
    // characters.
    EXPECT_THROW_MSG(Build(), EBuildError, "\"" + chosen + kSep + "sub/" + c.shown + "\" cannot be packed: " + c.reason + ".");
    EXPECT_EQ(ReadFileBytes(list), "old list\r\n");
    EXPECT_FALSE(AnyArchiveUnder(upload));
    // The refusal comes before the closing message, so none is recorded.
    EXPECT_TRUE(view.Messages.empty());
    ExpectEndedCleanly();
}

const std::string kControl = "Windows names cannot hold control characters or line breaks";
const std::string kEnd = "Windows names cannot end in a space or a dot";

// The first name carries the "|0|0|c" layout of a list entry after its line break; written raw, it
// would start an extra line in the list.
INSTANTIATE_TEST_SUITE_P(
    Build, WindowsNames,
    ::testing::Values(BadName{"new\nline|0|0|c", false, "new\\nline|0|0|c", kControl},
                      BadName{"cr\r", false, "cr\\r", kControl}, BadName{"tab\tx", false, "tab\\tx", kControl},
                      BadName{"bell\x07", false, "bell\\x07", kControl},
                      BadName{"a:b", false, "a:b", "Windows names cannot hold the character ':'"},
                      BadName{"back\\slash", false, "back\\slash", "Windows names cannot hold the character '\\'"},
                      BadName{"pipe|x", false, "pipe|x", "Windows names cannot hold the character '|'"},
                      BadName{"q?", false, "q?", "Windows names cannot hold the character '?'"},
                      BadName{"st*r", false, "st*r", "Windows names cannot hold the character '*'"},
                      BadName{"\"quoted\"", false, "\"quoted\"", "Windows names cannot hold the character '\"'"},
                      BadName{"<in>", false, "<in>", "Windows names cannot hold the character '<'"},
                      BadName{"out>", false, "out>", "Windows names cannot hold the character '>'"},
                      BadName{"dot.", false, "dot.", kEnd}, BadName{"space ", false, "space ", kEnd},
                      BadName{"folder:x", true, "folder:x", "Windows names cannot hold the character ':'"},
                      BadName{"folder\nx", true, "folder\\nx", kControl}));

TEST_F(BuildTest, TextsWithLineBreaksAreRefusedBeforeAnythingIsWritten)
{
    MakeFile(chosen, "Fernpatch.exe", "updater");
#ifndef _WIN32  // Windows cannot hold the name; the check comes before the folder is read anyway
    // A file with that name really exists here, so the refusal cannot come from the updater being
    // missing.
    MakeFile(chosen, "Fern\npatch.exe", "a file whose name holds a line break");
#endif
    PlaceOldList();
    struct Case {
        std::string updater, server, message;
    };
    const Case cases[] = {
        {"Fern\npatch.exe", "127.0.0.1",
         "The updater name \"Fern\\npatch.exe\" cannot hold control characters or line breaks."},
        {"Fernpatch.exe", "127.0.0.1\r\nF1=evil.dll|0|0|c",
         "The server address \"127.0.0.1\\r\\nF1=evil.dll|0|0|c\" cannot hold control characters or line breaks."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        view = RecorderView{};
        view.Folder = chosen;
        view.Updater = c.updater;
        view.Server = c.server;
        EXPECT_THROW_MSG(Build(), EBuildError, c.message);
        EXPECT_EQ(ReadFileBytes(list), "old list\r\n");
        EXPECT_FALSE(AnyArchiveUnder(upload));
        ExpectEndedCleanly();
    }
}

#ifndef _WIN32  // names are UTF-8 here; on Windows the listing gives the code page's bytes already
TEST_F(BuildTest, NamesAreWrittenInTheUpdatersCodePage)
{
    struct Case {
        int codePage;
        std::string file;     // UTF-8, below the chosen folder
        std::string listed;   // the list's path, "" when the build must stop
        std::string entry;    // the archive's entry name
    };
    // An empty listed marks a name that the code page cannot hold, and the build must then stop.
    const Case cases[] = {
        {1252, "Caf\xC3\xA9/T\xC3\xBCr.txt", "Caf\xE9\\T\xFCr.txt", "T\xFCr.txt"},
        {1251, "\xD0\x9C\xD0\xB8\xD1\x80.txt", "\xCC\xE8\xF0.txt", "\xCC\xE8\xF0.txt"},
        {65001, "Caf\xC3\xA9/T\xC3\xBCr.txt", "Caf\xC3\xA9\\T\xC3\xBCr.txt", "T\xC3\xBCr.txt"},  // UTF-8 as a Windows code page
        {1252, "\xD0\x9C\xD0\xB8\xD1\x80.txt", "", ""},  // 1252 has no Cyrillic
        {1251, "Caf\xC3\xA9/a.txt", "", ""},                 // nor 1251 an é, in a folder's name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.codePage) + " " + c.file);
        // Each case starts from an empty chosen folder and no Upload folder, so nothing from the
        // case before it is packed or found.
        fs::remove_all(chosen);
        fs::remove_all(upload);
        MakeFile(chosen, "Fernpatch.exe", "updater");
        MakeFile(chosen, c.file, "contents");
        PlaceOldList();
        TBuildOptions options;
        options.CodePage = c.codePage;
        if (c.listed.empty()) {
            // The message names the top-level entry under the chosen folder, which is the folder
            // when the file lies in one.
            const std::string named = chosen + kSep + "" + c.file.substr(0, c.file.find('/'));
            EXPECT_THROW_MSG(RunBuildCommand(view, zip, state, options), EBuildError,
                             "\"" + named + "\" cannot be packed: code page " + std::to_string(c.codePage) +
                                 ", which the updater reads the list in, cannot hold its name.");
            EXPECT_EQ(ReadFileBytes(list), "old list\r\n");
            EXPECT_FALSE(AnyArchiveUnder(upload));
            continue;
        }
        ASSERT_EQ(RunBuildCommand(view, zip, state, options), TBuildResult::brDone);
        // On disk the archive keeps the UTF-8 name. Only the list and the entry names use the code
        // page.
        const std::string zipPath = upload + kSep + "" + c.file + ".zip";
        // An F line holds the listed path, the CRC of the contents, the archive's size and "n".
        EXPECT_NE(ReadFileBytes(list).find("\r\nF1=" + c.listed + "|" +
                                           std::to_string(ZlibCrc32("contents")) + "|" +
                                           std::to_string(fs::file_size(zipPath)) + "|n\r\n"),
                  std::string::npos);
        const std::string bytes = ReadFileBytes(zipPath);
        // A ZIP local file header is 30 bytes long before its name.
        EXPECT_EQ(bytes.substr(30, c.entry.size()), c.entry);  // the local header's name
        // With a single entry and no extra field or comment, the central directory's name ends
        // just before the 22-byte end-of-central-directory record.
        EXPECT_EQ(bytes.substr(bytes.size() - 22 - c.entry.size(), c.entry.size()), c.entry);  // the central one
    }
}
#endif

#ifdef _WIN32
TEST_F(BuildTest, ANameTheAnsiCodePageCannotHoldStopsTheBuildBeforeTheList)
{
    MakeFile(chosen, "Fernpatch.exe", "updater");
    // Made through the W functions; the A functions list it with "?" for each character.
    const std::wstring wideChosen(chosen.begin(), chosen.end());
    const HANDLE h = ::CreateFileW((wideChosen + L"\\\u65E5\u672C.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ::CloseHandle(h);
    PlaceOldList();
    // The message shows the name as the A functions list it, with "?" in place of each character
    // that cannot be held.
    EXPECT_THROW_MSG(Build(), EBuildError,
                     "\"" + chosen + "\\??.txt\" cannot be packed: the ANSI code page cannot hold a character of "
                     "this name (Windows lists it as '?').");
    EXPECT_EQ(ReadFileBytes(list), "old list\r\n");
    EXPECT_FALSE(AnyArchiveUnder(upload));
    ExpectEndedCleanly();
}
#endif

// A failed build leaves the set that was there before as it was, byte for byte and time for
// time, with no temporary file; the next build starts afresh.
TEST_F(BuildTest, AFileThatVanishesEndsTheBuildAndTheNextBuildStartsAfresh)
{
    MakeFile(chosen, "Fernpatch.exe", "updater");
    MakeFile(chosen, "gone.dat", "here for the walk only");
    MakeFile(chosen, "sub/kept.dat", "kept");
    // The first build makes the set that the failed build must leave alone.
    ASSERT_EQ(Build(), TBuildResult::brDone);
    MakeFile(chosen, "sub/kept.dat", "changed, so that the failed build packs it anew");
    const TreeSnapshot before = SnapshotTree(upload);
    const std::string gone = chosen + kSep + "gone.dat";
    view = RecorderView{};
    view.Folder = chosen;
    // This hook runs once the walk has counted the files, so gone.dat is listed and then removed
    // before it is read.
    view.OnSetProgressMax = [&] { fs::remove(gone); };  // walked, gone before its CRC is taken
    EXPECT_THROW_MSG(Build(), EBuildError, gone + ": Fichier introuvable");
    // The snapshot compares bytes and times, so the archives and the list are unchanged and no
    // temporary file remains.
    EXPECT_EQ(SnapshotTree(upload), before);
    EXPECT_TRUE(view.Messages.empty());
    ExpectEndedCleanly();

    MakeFile(chosen, "gone.dat", "back again");
    view = RecorderView{};
    view.Folder = chosen;
    EXPECT_EQ(Build(), TBuildResult::brDone);
    // After a failure the count starts from zero again: the updater, gone.dat and sub/kept.dat.
    EXPECT_EQ(view.Messages, (std::vector<std::string>{"Done! 3 files have been packed."}));
    ExpectUpdateSet(Expected());
}

// A file that comes after the walk belongs to the next build; the list always agrees with the
// count.
TEST_F(BuildTest, AFileThatComesAfterTheWalkBelongsToTheNextBuild)
{
    MakeFile(chosen, "Fernpatch.exe", "updater");
    // This file is made after the walk has counted, so this build must not list or archive it.
    view.OnSetProgressMax = [&] { MakeFile(chosen, "new.dat", "not there for the walk"); };
    ASSERT_EQ(Build(), TBuildResult::brDone);
    EXPECT_EQ(view.Messages, std::vector<std::string>{"Done! 1 files have been packed."});
    // fcount is 0 because the updater has no file line and new.dat was not walked.
    EXPECT_NE(ReadFileBytes(list).find("fcount=0\r\n"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(list).find("new.dat"), std::string::npos);
    EXPECT_FALSE(fs::exists(upload + kSep + "new.dat.zip"));
}

TEST_F(BuildTest, WhatStandsInTheWayUnderUploadStopsTheBuildBeforeAnythingIsWritten)
{
    MakeFile(chosen, "Fernpatch.exe", "updater");
    MakeFile(chosen, "a.dll", "library");
    MakeFile(chosen, "data/b.dat", "b");
    PlaceOldList();
    struct Case {
        std::function<void()> place;
        std::string message;
    };
    const Case cases[] = {
        {[&] { MakeFile(upload, "a.dll.zip/inner.txt", "a folder named like a.dll's archive"); },
         "\"" + upload + kSep + "a.dll.zip\" is a folder where the build writes the archive of \"" + chosen + kSep +
             "a.dll\"."},
        {[&] { MakeFile(upload, "data", "a file where the mirror folder goes"); },
         "\"" + upload + kSep + "data\" is a file where the build mirrors the folder \"" + chosen + kSep + "data\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Each case starts from an Upload folder holding only the old list and its own obstacle.
        fs::remove_all(upload);
        PlaceOldList();
        c.place();
        const TreeSnapshot before = SnapshotTree(upload);
        view = RecorderView{};
        view.Folder = chosen;
        EXPECT_THROW_MSG(Build(), EBuildError, c.message);
        // The check comes before anything is written, so the whole Upload tree is unchanged.
        EXPECT_EQ(SnapshotTree(upload), before);
        ExpectEndedCleanly();
    }
}

TEST_F(BuildTest, AnUnreadableFileEndsTheBuildNamingIt)
{
    MakeFile(chosen, "Fernpatch.exe", "updater");
    MakeFile(chosen, "locked.dat", "secret");
    PlaceOldList();
    ::chmod((chosen + kSep + "locked.dat").c_str(), 0);
    // Where this process may read any file, the fault seam refuses the open instead.
    std::unique_ptr<fault::Scoped> refused;
    // chmod 0 does not stop a process that can read any file. In that case the fault seam refuses
    // the first open of this file with EACCES.
    if (::access((chosen + kSep + "locked.dat").c_str(), R_OK) == 0)
        refused = std::make_unique<fault::Scoped>(fault::Rule{fault::Op::Open, EACCES, 0, chosen + kSep + "locked.dat"});
    // The message is the path followed by the system's text for access denied.
    EXPECT_THROW_MSG(Build(), EBuildError, chosen + kSep + "locked.dat: Accès au fichier refusé");
    EXPECT_FALSE(fs::exists(upload + kSep + "locked.dat.zip"));
    EXPECT_FALSE(AnyArchiveUnder(upload));
    EXPECT_EQ(ReadFileBytes(list), "old list\r\n");
    ExpectEndedCleanly();
}

TEST_F(BuildTest, AFailedAddLeavesNoArchiveOpen)
{
    MakeFile(chosen, "Fernpatch.exe", "updater");
    MakeFile(chosen, "plain.txt", "text");
    // The first open of the file is its CRC; the second is the component's, while the archive is open.
    fault::Scoped secondOpenFails({fault::Op::Open, EACCES, 1, chosen + kSep + "plain.txt"});
    EXPECT_THROW_MSG(Build(), EBuildError, chosen + kSep + "plain.txt: Accès au fichier refusé");
    ExpectEndedCleanly();
    // The archive opened for the add must be closed again after the failure.
    EXPECT_FALSE(zip.IsZipFile());
    // The whole Upload tree stays empty, so neither an archive nor a temporary file is left
    // behind.
    EXPECT_TRUE(SnapshotTree(upload).empty()) << "no temporary file stays";
}

// The new list is written beside the old one and put in place last: a list that cannot be
// written leaves the previous set whole; a list that cannot be put in place leaves the new
// archives beside the old list, which the next build repairs.
TEST_F(BuildTest, AFailingListWriteOrSwitchLeavesASetTheNextBuildRepairs)
{
    MakeFile(chosen, "Fernpatch.exe", "updater");
    MakeFile(chosen, "a.txt", "a");
    ASSERT_EQ(Build(), TBuildResult::brDone);
    MakeFile(chosen, "a.txt", "a, changed");
    const TreeSnapshot before = SnapshotTree(upload);
    struct Case {
        fault::Rule rule;
        std::string message;
        bool previousSetKept;
    };
    // Temporary files are numbered in the order they are made: the updater's archive (reused
    // here, so none), a.txt's archive, then the list.
    const Case cases[] = {
        {{fault::Op::Create, EACCES, 0, "~tarnwick-00000001.tmp"}, list + ": Accès au fichier refusé", true},
        {{fault::Op::Write, ENOSPC, 0, "~tarnwick-00000001.tmp"}, list + ": Disque plein", true},
        {{fault::Op::Rename, ENOSPC, 0, "updates.lst"}, list + ": Disque plein", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        view = RecorderView{};
        view.Folder = chosen;
        {
            fault::Scoped armed(c.rule);
            EXPECT_THROW_MSG(Build(), EBuildError, c.message);
        }
        // In all three cases the list keeps the first build's bytes.
        EXPECT_EQ(ReadFileBytes(list), before.at("updates.lst").Bytes);
        if (c.previousSetKept)
            EXPECT_EQ(SnapshotTree(upload), before);
        ExpectEndedCleanly();
    }
    view = RecorderView{};
    view.Folder = chosen;
    // A normal build afterwards restores a complete, consistent set.
    ASSERT_EQ(Build(), TBuildResult::brDone);
    ExpectUpdateSet(Expected());
}

TEST_F(BuildTest, CountersThatWouldOverflowEndTheBuild)
{
    MakeFile(chosen, "Fernpatch.exe", "updater");
    MakeFile(chosen, "a.txt", "a");
    MakeFile(chosen, "b.txt", "b");
    PlaceOldList();

    // With the count at INT32_MAX, counting the next file would overflow.
    state.FileCount = INT32_MAX;  // the walk's count
    EXPECT_THROW_MSG(Build(), EIntOverflow, "Débordement d'entier");
    EXPECT_EQ(ReadFileBytes(list), "old list\r\n");
    ExpectEndedCleanly();

    view = RecorderView{};
    view.Folder = chosen;
    // The failed build above reset FileCount to 0, so only LineIndex is preset to overflow here.
    state.LineIndex = INT32_MAX;  // the next F line's number
    EXPECT_THROW_MSG(Build(), EIntOverflow, "Débordement d'entier");
    EXPECT_EQ(ReadFileBytes(list), "old list\r\n");
    EXPECT_FALSE(AnyArchiveUnder(upload));
    ExpectEndedCleanly();
}

TEST(ProbeFileSize, GivesSignedSizesBelow2GiB)
{
    TempDir dir;
    struct Case {
        std::uintmax_t size;
        // result is 0 whenever raises is true and is not checked then.
        std::int32_t result;  // 0 with raises
        bool raises;
    };
    const Case cases[] = {
        {0, 0, false},
        {22, 22, false},
        {2147483647u, 2147483647, false},
        {2147483648u, 0, true},
        {4294967296u + 5u, 0, true},  // low 32 bits small, the size still too large
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string path = dir / "sparse.bin";
        WriteFileBytes(path, "");
        // resize_file makes a sparse file, so the large cases need no disk space.
        fs::resize_file(path, c.size);  // sparse: no blocks are written
        if (c.raises)
            EXPECT_THROW_MSG(ProbeFileSize(path), ERangeError, "Erreur de vérification d'étendue");
        else
            EXPECT_EQ(ProbeFileSize(path), c.result);
    }
    // A missing file and a folder both give -1 rather than raising.
    EXPECT_EQ(ProbeFileSize(dir / "missing.zip"), -1);
    EXPECT_EQ(ProbeFileSize(dir.path()), -1);
}

TEST(ConfigureOrvZip1, SetsTheFormsSettings)
{
    orvzip::TOrvZip zip(nullptr);
    ConfigureOrvZip1(zip);
    EXPECT_EQ(zip.Name(), "OrvZip1");
    // The component is configured but no archive is open, so IsZipFile and Active are both false.
    EXPECT_FALSE(zip.IsZipFile());
    EXPECT_EQ(zip.SaveMethod(), orvzip::TZipSaveMethod::FastSave);
    EXPECT_FALSE(zip.StoreRelativePath());
    EXPECT_FALSE(zip.StoreFolders());
    EXPECT_EQ(zip.CompressionType(), orvzip::TZipCompressionType::ctMaximum);
    EXPECT_FALSE(zip.UseTempFiles());
    EXPECT_EQ(zip.OverwriteAction(), orvzip::TOverwriteAction::oaOverwriteAll);
    EXPECT_EQ(zip.ComponentVersion(), "2.0");
    EXPECT_FALSE(zip.ReadOnly());
    EXPECT_FALSE(zip.ApplyAtributes());
    EXPECT_FALSE(zip.Active());
}

}  // namespace
}  // namespace tarnwick::test
