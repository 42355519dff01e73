// driver_test.cpp -- the orvzip driver: settings then commands, its output, its defaults and
// its exit statuses.
#include <gtest/gtest.h>

#include <filesystem>


#include "runtime/filesystem.h"
#include "support/test_support.h"
#include "zip/OrvZip.h"
#include "zip_test_util.h"

namespace orvzip {
namespace {

using tarnwick::test::ReadFileBytes;
using tarnwick::test::RunCommand;
using tarnwick::test::ShellQuote;
using tarnwick::test::TempDir;
using tarnwick::test::WriteFileBytes;

// Status stays -1 unless the run sets it.
struct DriverRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the driver with the arguments (each quoted for the shell), standard output and standard
// error apart.
DriverRun driver(const TempDir& dir, const std::vector<std::string>& args)
{
    // Each argument is shell-quoted. Standard error is redirected inside a subshell to a file in
    // dir, apart from the standard output RunCommand captures, and carriage returns are removed.
    std::string line = ShellQuote(test::DriverPath());
    for (const std::string& a : args)
        line += " " + ShellQuote(a);
    const std::string errPath = dir / "stderr.txt";
    const auto r = RunCommand("( " + line + " 2>" + ShellQuote(errPath) + " )");
    return DriverRun{r.exitCode, r.output, tarnwick::test::WithoutCarriageReturns(ReadFileBytes(errPath))};
}

void setMTime(const std::string& path, std::time_t t) { tarnwick::test::SetMTime(path, t); }

TEST(Driver, PacksAFileAndReportsEventsInfoAndNames)
{
    TempDir dir;
    const std::string file = dir / "hello.txt";
    const std::string archive = dir / "hello.txt.zip";
    WriteFileBytes(file, "hello");
    const DriverRun r = driver(dir, {"--events", "create", archive, "open", archive, "add", file, "info", "list", "close"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The expected DOS value is computed from the file's actual mtime, since the test does not fix
    // it.
    const std::uint32_t dos = tarnwick::DateTimeToDosDateTime(tarnwick::FindPath(file)->Time);
    EXPECT_EQ(r.out, "OnZipChange 0\n"
                     "OnZipChange 1\n"
                     "OnZipChange 2\n"
                     "OnAddItem " + file + "\n"
                     "FileName=" + archive + "\n"
                     "IsZipFile=1\n"
                     "HasDamagedEntries=0\n"
                     "ReadOnly=0\n"
                     "Count=1\n"
                     "EndRecordPos=101\n"
                     "CommentPos=123\n"
                     "EntriesOnThisDisk=1\n"
                     "TotalEntries=1\n"
                     "CentralDirectoryOffset=46\n"
                     "CentralDirectorySize=55\n"
                     "CommentLength=0\n"
                     "entry.0.FileName=hello.txt\n"
                     "entry.0.CompressionMethod=8\n"
                     "entry.0.CompressionType=ctNormal\n"
                     "entry.0.Crc32=907060870\n"
                     "entry.0.CompressedSize=7\n"
                     "entry.0.UncompressedSize=5\n"
                     "entry.0.RelativeOffsetOfLocalHeader=0\n"
                     "entry.0.ExternalFileAttributes=32\n"
                     "entry.0.FolderEntry=0\n"
                     "entry.0.Encrypted=0\n"
                     "entry.0.LastModFileTimeDate=" + std::to_string(dos) + "\n"
                     "entry.0.LocalSignature=67324752\n"
                     "hello.txt\n"
                     "OnZipChange 0\n");
    EXPECT_EQ(ReadFileBytes(archive).size(), 123u);
}

TEST(Driver, DefaultsAreTheBuildsSettings)
{
    // Bare names and maximum compression: the same bytes as the component with those settings.
    TempDir dir;
    // kSep adds the platform separator, so the file sits in a subfolder and the bare-name default
    // must drop "sub".
    const std::string file = dir / "sub" + tarnwick::test::kSep + "data.txt";
    ASSERT_TRUE(tarnwick::CreateDir(dir / "sub"));
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "row " + std::to_string(i * 7919 % 1000) + " value " + std::to_string(i) + "\n";
    WriteFileBytes(file, text);
    // A fixed mtime gives the driver and the component the same date, so their archives can match
    // byte for byte.
    setMTime(file, 1700000000);

    const DriverRun r = driver(dir, {"create", dir / "tool.zip", "open", dir / "tool.zip", "add", file});
    ASSERT_EQ(r.status, 0) << r.err;
    TOrvZip zip(nullptr);
    zip.SetStoreRelativePath(false);
    zip.SetStoreFolders(false);
    zip.CreateArchiveFile(dir / "component.zip");
    zip.OpenArchiveFile(dir / "component.zip");
    zip.AddFileEntry(file);
    zip.CloseArchive();
    EXPECT_TRUE(ReadFileBytes(dir / "tool.zip") == ReadFileBytes(dir / "component.zip"));

    // Text with varied numbers compresses differently at fast and maximum, so the fast archive is
    // expected to be larger.
    const DriverRun fast = driver(dir, {"--compression", "fast", "create", dir / "fast.zip", "open", dir / "fast.zip",
                                  "add", file});
    ASSERT_EQ(fast.status, 0) << fast.err;
    EXPECT_GT(ReadFileBytes(dir / "fast.zip").size(), ReadFileBytes(dir / "tool.zip").size());
}

TEST(Driver, RelativePathsFoldersCommentAndRemoval)
{
    TempDir dir;
    WriteFileBytes(dir / "x.txt", "x");
    WriteFileBytes(dir / "y.txt", "y");
    const std::string a = dir / "a.zip";
    // The entries are Data/, Data/Sub/, Data/Sub/x.txt and y.txt at index 3, which is removed.
    const DriverRun r = driver(dir, {"--store-relative-path", "--store-folders", "create", a, "open", a, "add-as",
                               dir / "x.txt", "Data\\Sub\\x.txt", "add-as", dir / "y.txt", "y.txt", "set-comment",
                               "one\ntwo", "remove", "3", "list", "comment", "info"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The list shows names with backslashes, followed by the comment lines. The comment length of
    // 10 is "one" and "two" with two bytes after each.
    EXPECT_EQ(r.out.substr(0, r.out.find("FileName=")), "Data\\\nData\\Sub\\\nData\\Sub\\x.txt\none\ntwo\n");
    EXPECT_NE(r.out.find("\nCommentLength=10\n"), std::string::npos);
    EXPECT_TRUE(test::UnzipTests(a));
    EXPECT_EQ(test::UnzipNames(a), (std::vector<std::string>{"Data/", "Data/Sub/", "Data/Sub/x.txt"}));
}

TEST(Driver, AnExceptionEndsTheRunWithItsMessageAndStatus1)
{
    TempDir dir;
    const std::string missing = dir / "missing.zip";
    const DriverRun r = driver(dir, {"info", "open", missing, "info"});
    EXPECT_EQ(r.status, 1);
    // The message is prefixed "orvzip: ". The first info ran without an archive and printed
    // IsZipFile=0 once; equal find and rfind mean there was no second one.
    EXPECT_EQ(r.err, "orvzip: File \"" + missing + "\" not found!\n");
    EXPECT_EQ(r.out.find("IsZipFile=0"), r.out.rfind("IsZipFile=0"));  // the second info never ran

    // Unlike the component, which returns nullptr for a missing file, the driver ends with status
    // 1 and names the file.
    const DriverRun nothing = driver(dir, {"create", dir / "n.zip", "open", dir / "n.zip", "add", dir / "none.txt"});
    EXPECT_EQ(nothing.status, 1);
    EXPECT_NE(nothing.err.find("none.txt"), std::string::npos);
}

TEST(Driver, UsageErrorsGiveStatus2BeforeAnythingRuns)
{
    TempDir dir;
    const std::string a = dir / "a.zip";
    // Unknown options or commands, a missing option value, missing or non-numeric arguments, and
    // an option after a command: each is rejected before any command runs.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--events"},
        {"--bogus", "list"},
        {"--compression", "best", "list"},
        {"--save-method"},
        {"create", a, "frobnicate"},
        {"create", a, "add-as", "only-one"},
        {"create", a, "remove", "first"},
        {"list", "--events"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& s : args)
            shown += s + " ";
        const DriverRun r = driver(dir, args);
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_NE(r.err.find("usage: orvzip"), std::string::npos) << shown;
        EXPECT_EQ(r.out, "") << shown;
    }
    // Several cases begin with create, so a.zip not existing shows nothing ran.
    EXPECT_FALSE(tarnwick::FileExists(a));
    EXPECT_EQ(driver(dir, {"--help"}).status, 0);
}

}  // namespace
}  // namespace orvzip

namespace orvzip {
namespace {

#ifndef _WIN32
// An archive path that is a link is never written through, whatever the command and the save
// method: the link's target stays as it was.
TEST(Driver, NeverWritesThroughALink)
{
    using tarnwick::test::TempDir;
    struct Case {
        const char* what;
        std::vector<std::string> settings;
        bool archiveBehind;  // the link leads to a real archive (else to a plain file)
        std::vector<std::string> commands;
    };
    // Creating over a plain file, adding with both save methods, and removing. Each must fail and
    // leave the target as it was.
    const Case cases[] = {
        {"create", {}, false, {"create", "@link"}},
        {"add, fast save", {"--save-method", "fast"}, true, {"open", "@link", "add", "@file"}},
        {"add, rebuild", {"--save-method", "rebuild"}, true, {"open", "@link", "add", "@file"}},
        {"remove", {}, true, {"open", "@link", "remove", "0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string target = dir / "target.bin";
        const std::string file = dir / "f.txt";
        WriteFileBytes(file, "data");
        if (c.archiveBehind) {
            // A real archive behind the link, made through a direct path, so the open through the
            // link would succeed if links were followed.
            ASSERT_EQ(driver(dir, {"create", target, "open", target, "add", file, "close"}).status, 0);
        } else {
            WriteFileBytes(target, "precious");
        }
        const std::string before = ReadFileBytes(target);
        // A relative link target, resolved inside dir.
        std::filesystem::create_symlink("target.bin", dir / "link.zip");
        std::vector<std::string> args = c.settings;
        for (const std::string& command : c.commands)
            args.push_back(command == "@link" ? dir / "link.zip" : command == "@file" ? file : command);
        const DriverRun r = driver(dir, args);
        EXPECT_NE(r.status, 0) << r.out;
        EXPECT_NE(r.err.find("link.zip"), std::string::npos) << r.err;
        EXPECT_EQ(ReadFileBytes(target), before) << "written through the link";
    }
}
#endif

}  // namespace
}  // namespace orvzip
