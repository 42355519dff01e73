// hostile_verify_test.cpp -- tarnwick-verify and --prune against hostile lists, archives,
// folders and servers: nothing outside the set is opened, requested or deleted, and every run
// ends with its problems named, in bounded work, without temporary files left behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "verify/set_verify.h"
#include "updatelist/update_list_reader.h"
#include "builder_test_util.h"
#include "local_servers.h"
#include "runtime/codepage.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace tarnwick::test {
namespace {

const std::string kHead = "[self]\r\nIAM=Fernpatch.exe|1|10\r\n[misc]\r\nServer=s\r\nModifyHost=0\r\n[files]\r\n";

TEST(HostileList, PathsThatLeaveTheSetAndPathsNamedTwiceAreProblemsOfTheirLine)
{
    struct Case {
        const char* line;
        const char* problem;  // "" when the line is sound
    };
    const Case cases[] = {
        {"data\\a.dat", ""},
        {"..\\..\\outside\\secret.txt", "the path \"..\\..\\outside\\secret.txt\" has a \"..\" segment"},
        {"data\\.\\a.dat", "the path \"data\\.\\a.dat\" has a \".\" segment"},
        {"/etc/passwd", "the path \"/etc/passwd\" is absolute"},
        {"\\\\server\\share\\x", "the path \"\\\\server\\share\\x\" is absolute"},
        {"C:\\x", "the path \"C:\\x\" names a drive or a stream (\":\")"},
        {"data\\\\a.dat", "the path \"data\\\\a.dat\" has an empty folder or name"},
        {"data\\", "the path \"data\\\" has an empty folder or name"},
        {"data/../../x", "the path \"data/../../x\" has a \"..\" segment"},
        // No file of a set has one (Windows names cannot); sent to a server, it could end a command.
        {"data\\a\tb", "the path \"data\\a\tb\" holds a control character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const TUpdateListContents list = ParseUpdateList(kHead + "fcount=1\r\nF1=" + c.line + "|2|3|n\r\n");
        if (*c.problem == '\0') {
            EXPECT_TRUE(list.Problems.empty());
            EXPECT_EQ(list.Archives.size(), 2u);
            continue;
        }
        ASSERT_EQ(list.Problems.size(), 1u);
        EXPECT_EQ(list.Problems[0].LineNumber, 8);
        EXPECT_EQ(list.Problems[0].Text, std::string(c.problem) + "; it names no file of the set");
        EXPECT_EQ(list.Archives.size(), 1u) << "no archive is taken from the line";
    }
    // The same file twice, letters compared without case: a problem of the second line.
    const TUpdateListContents twice =
        ParseUpdateList(kHead + "fcount=2\r\nF1=Data\\A.dat|2|3|n\r\nF2=data\\a.DAT|2|3|n\r\n");
    ASSERT_EQ(twice.Problems.size(), 1u);
    EXPECT_EQ(twice.Problems[0].LineNumber, 9);
    EXPECT_EQ(twice.Problems[0].Text, "\"data\\a.DAT\" names the same file as line 8");
    EXPECT_EQ(twice.Archives.size(), 2u);
}

// A list of nothing but damage keeps the first problems and counts the rest, line by line.
TEST(HostileList, ProblemsAreKeptBoundedAndCountedExactly)
{
    const TUpdateListContents empties = ParseUpdateList(kHead + "fcount=0\r\n" + std::string(50000, '\n'));
    EXPECT_EQ(empties.Problems.size(), kKeptProblems);
    EXPECT_EQ(empties.Problems.Total(), 2 * 50000) << "LF alone, and no F line, on each";
    const TUpdateListContents longLine = ParseUpdateList(kHead + "fcount=1\r\nF1=" + std::string(1 << 20, 'a') + "|1|1|n\r\n");
    ASSERT_FALSE(longLine.Problems.empty());
    EXPECT_EQ(longLine.Problems[0].Text, "the line is longer than 65536 bytes");
}

class HostileSet : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeFile(chosen, "Fernpatch.exe", "updater");
        MakeFile(chosen, "a.dll", RandomBytes(3000, 1));
        MakeFile(chosen, "sub/b.dat", RandomBytes(3000, 2));
        MakeFile(work.path(), "out/");
        ASSERT_EQ(RunProgram("tarnwick-build", work / "out", ShellQuote(chosen)).exitCode, 0);
    }
    ToolRun Verify(const std::string& args) { return RunProgram("tarnwick-verify", work / "out", args); }
    std::string List() { return ReadFileBytes(upload + kSep + "updates.lst"); }
    void SetList(const std::string& text) { WriteFileBytes(upload + kSep + "updates.lst", text); }

    TempDir work;
    std::string chosen = work / "client";
    std::string upload = (work / "out") + kSep + "Upload";
};

TEST_F(HostileSet, VerifyNeverOpensAFileOutsideTheSet)
{
    // An archive outside the set that a line points at, sound in every other way.
    MakeFile(work.path(), "outside/a.dll.zip", ReadFileBytes(upload + kSep + "a.dll.zip"));
    std::string list = List();
    const std::size_t at = list.find("F1=a.dll|");
    ASSERT_NE(at, std::string::npos);
    list.replace(at, 9, "F1=..\\..\\outside\\a.dll|");
    SetList(list);
    const ToolRun run = Verify("");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("updates.lst line 8: the path \"..\\..\\outside\\a.dll\" has a \"..\" segment; it names no "
                           "file of the set\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("2 archives verified"), std::string::npos) << run.out;
}

// What verify reads as a reader of the updater would: a ZIP64 local header (Python's zipfile
// writes one when told the entry may be large) is sound; an encrypted entry is a problem, the
// updater cannot read it; a link in Upload/, at an archive's place or on its way, is a problem
// and is not followed.
TEST_F(HostileSet, Zip64LocalHeadersEncryptedEntriesAndLinks)
{
    SKIP_WITHOUT_PEERS();
    const std::string archive = upload + kSep + "a.dll.zip";
    const std::string sound = ReadFileBytes(archive);
    const CommandResult zip64 = RunCommand(
        "python3 -c " +
        ShellQuote("import sys, zipfile\n"
                   "data = open(sys.argv[1], 'rb').read()\n"
                   "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                   "    with z.open('a.dll', 'w', force_zip64=True) as e:\n"
                   "        e.write(data)\n") +
        " " + ShellQuote(chosen + kSep + "a.dll") + " " + ShellQuote(archive));
    ASSERT_EQ(zip64.exitCode, 0) << zip64.output;
    std::string list = List();
    const std::string size = std::to_string(fs::file_size(archive));
    const std::size_t line = list.find("F1=a.dll|");
    const std::size_t sizeAt = list.find('|', list.find('|', line) + 1) + 1;
    list.replace(sizeAt, list.find('|', sizeAt) - sizeAt, size);
    SetList(list);
    ToolRun run = Verify("");
    EXPECT_EQ(run.exitCode, 0) << "a ZIP64 local header read as one:\n" << run.out;

    // The encryption flag set in both headers of an archive otherwise sound.
    std::string encrypted = sound;
    encrypted[6] = static_cast<char>(encrypted[6] | 1);
    const std::size_t central = encrypted.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    encrypted[central + 8] = static_cast<char>(encrypted[central + 8] | 1);
    WriteFileBytes(archive, encrypted);
    list = List();
    list.replace(sizeAt, list.find('|', sizeAt) - sizeAt, std::to_string(sound.size()));
    SetList(list);
    run = Verify("");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("a.dll.zip: encrypted: the updater cannot read it"), std::string::npos) << run.out;
    WriteFileBytes(archive, sound);

#ifndef _WIN32
    // A link where an archive goes, and a link on the way to one.
    fs::remove(archive);
    fs::create_symlink("/etc/hostname", archive);
    fs::rename(upload + kSep + "sub", work / "outside-sub");
    fs::create_directory_symlink(work / "outside-sub", upload + kSep + "sub");
    run = Verify("");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("a.dll.zip: a link, not an archive"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("sub/b.dat.zip: it lies behind the link sub"), std::string::npos) << run.out;
#endif
}

TEST_F(HostileSet, ALocalHeaderThatDisagreesWithTheDirectoryIsNamed)
{
    const std::string archive = upload + kSep + "a.dll.zip";
    const std::string sound = ReadFileBytes(archive);
    struct Case {
        std::size_t offset;  // in the local header
        std::string problem;
    };
    const Case cases[] = {
        {30, "the name \"b.dll\" in the local header, \"a.dll\" in the central directory"},  // first byte of the name
        {14, "CRC"},                                                                         // a byte of the CRC
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        std::string edited = sound;
        edited[c.offset] = static_cast<char>(edited[c.offset] + 1);
        WriteFileBytes(archive, edited);
        const ToolRun run = Verify("");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.out.find("a.dll.zip: its local header disagrees with its central directory: " + c.problem),
                  std::string::npos)
            << run.out;
    }
    WriteFileBytes(archive, sound);
    EXPECT_EQ(Verify("").exitCode, 0);
}

TEST_F(HostileSet, ManyProblemsArePrintedBoundedWithTheirExactCount)
{
    SetList(List() + std::string(3000, '\n'));
    const ToolRun run = Verify("");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("... and 5,000 more problems\n"), std::string::npos) << run.out.substr(run.out.size() - 200);
    EXPECT_NE(run.out.find("3 archives verified, 6,000 problems\n"), std::string::npos);
    const ToolRun json = Verify("--json");
    EXPECT_NE(json.out.find("\"problems\":6000"), std::string::npos);
}

#ifndef _WIN32
TEST_F(HostileSet, PruneNeverFollowsALinkOutOfUpload)
{
    // A folder elsewhere with archives that look like the set's own, reached through a link.
    MakeFile(work.path(), "backup/old.dat.zip", ReadFileBytes(upload + kSep + "a.dll.zip"));
    MakeFile(work.path(), "elsewhere.zip", ReadFileBytes(upload + kSep + "a.dll.zip"));
    ::symlink((work / "backup").c_str(), (upload + "/backup").c_str());
    ::symlink((work / "elsewhere.zip").c_str(), (upload + "/gone.dll.zip").c_str());
    const ToolRun run = RunProgram("tarnwick-build", work / "out", "--prune " + ShellQuote(chosen));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::exists(work / "backup/old.dat.zip"));
    EXPECT_TRUE(fs::exists(work / "elsewhere.zip"));
    EXPECT_TRUE(fs::is_symlink(upload + "/backup"));
    EXPECT_TRUE(fs::is_symlink(upload + "/gone.dll.zip"));
    EXPECT_EQ(run.out.find("pruned"), std::string::npos) << run.out;
    EXPECT_EQ(Verify("").err, "");
}

// A hostile web server on 127.0.0.1: each bound holds, the run ends with a problem naming the
// URL, and no temporary file is left behind.
TEST_F(HostileSet, VerifyAgainstAHostileServerEndsBoundedAndLeavesNoTemporaryFile)
{
    SKIP_WITHOUT_PEERS();
    const std::string script = std::string(TARNWICK_SOURCE_DIR) + "/tests/support/hostile_server.py";
    TempDir temp;
    struct Case {
        const char* mode;
        std::string expected;  // a part of the output
    };
    const Case cases[] = {
        {"endless-list", "/updates.lst: the list is larger than 67108864 bytes"},
        {"endless", "/a.dll.zip: it is larger than the "},
        {"huge", "/sub/b.dat.zip: it is larger than the "},
        {"drip", "/a.dll.zip: no server answers in time"},
        {"silent", "the server left 5 transfers in a row unanswered; the other "},
    };
    fs::create_directories(temp / "tmp");
    // Enough lines that the silent server meets the cut-off before the list ends.
    for (int i = 0; i < 20; ++i)
        MakeFile(upload, "pad/p" + std::to_string(i) + ".zip", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string log = temp / (std::string(c.mode) + ".log");
        LocalServer server("python3 " + ShellQuote(script) + " %PORT% " + ShellQuote(upload) + " " + ShellQuote(log) +
                           " " + c.mode);
        ASSERT_TRUE(server.Up());
        std::string padded = List();
        if (std::string(c.mode) == "silent") {
            std::string lines;
            for (int i = 0; i < 20; ++i)
                lines += "F" + std::to_string(i + 3) + "=pad\\p" + std::to_string(i) + "|0|0|n\r\n";
            padded.replace(padded.find("fcount=2"), 8, "fcount=22");
            padded += lines;
        }
        const std::string saved = List();
        SetList(padded);
        // timeout(1) only guards the test: a run that hangs fails here instead of stalling ctest.
        const CommandResult r = RunCommand("cd " + ShellQuote(work / "out") + " && TMPDIR=" + ShellQuote(temp / "tmp") +
                                           " timeout 120 " + ShellQuote(ProgramPath(TARNWICK_BIN_DIR, "tarnwick-verify")) +
                                           " --timeout 3 --url " + server.Url() + " 2>&1");
        SetList(saved);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
        EXPECT_TRUE(fs::is_empty(temp / "tmp")) << "temporary files left behind";
    }
}

// Lines with ".." are never requested: the server sees only paths inside the base URL.
TEST_F(HostileSet, PathsOutsideTheBaseUrlAreNeverRequested)
{
    SKIP_WITHOUT_PEERS();
    const std::string script = std::string(TARNWICK_SOURCE_DIR) + "/tests/support/hostile_server.py";
    TempDir temp;
    const std::string log = temp / "requests.log";
    MakeFile(work.path(), "out/secret/a.dll.zip", ReadFileBytes(upload + kSep + "a.dll.zip"));
    LocalServer server("python3 " + ShellQuote(script) + " %PORT% " + ShellQuote(work / "out") + " " + ShellQuote(log) +
                       " normal");
    ASSERT_TRUE(server.Up());
    std::string list = List();
    list.replace(list.find("F1=a.dll|"), 9, "F1=..\\secret\\a.dll|");
    SetList(list);
    const ToolRun run = Verify("--url " + server.Url() + "/Upload/");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("has a \"..\" segment"), std::string::npos) << run.out;
    EXPECT_EQ(ReadFileBytes(log).find("secret"), std::string::npos) << ReadFileBytes(log);
}

// Interrupted while transfers are in flight: no temporary file exists at any time, and the
// program ends as the signal asks.
TEST_F(HostileSet, AVerifyOverHttpWritesNoTemporaryFileAndEndsOnCtrlC)
{
    SKIP_WITHOUT_PEERS();
    const std::string script = std::string(TARNWICK_SOURCE_DIR) + "/tests/support/hostile_server.py";
    TempDir temp;
    fs::create_directory(temp / "tmp");
    LocalServer server("python3 " + ShellQuote(script) + " %PORT% " + ShellQuote(upload) + " " +
                       ShellQuote(temp / "log") + " drip");
    ASSERT_TRUE(server.Up());
    for (const char* signal : {"INT", "TERM"}) {
        SCOPED_TRACE(signal);
        // The signal comes once this run's transfers are in flight: the server has been asked for
        // an archive more than before it (a bounded wait, at most a minute).
        const std::string asked = "$(grep -c zip " + ShellQuote(temp / "log") + " 2>/dev/null || true)";
        const std::string untilMoreArchivesAsked = "i=0; until [ \"" + asked +
                                                   "\" -gt \"${before:-0}\" ] 2>/dev/null || [ $i -ge 6000 ]; do "
                                                   "sleep 0.01; i=$((i+1)); done";
        const CommandResult r = RunCommand(
            "cd " + ShellQuote(work / "out") + " && (before=" + asked + "; TMPDIR=" + ShellQuote(temp / "tmp") + " " +
            ShellQuote(ProgramPath(TARNWICK_BIN_DIR, "tarnwick-verify")) + " --url " + server.Url() +
            " >/dev/null 2>&1 & pid=$!; " + untilMoreArchivesAsked + "; ls " + ShellQuote(temp / "tmp") +
            " | wc -l; kill -" + signal + " $pid; wait $pid; echo status $?)");
        // Archives are checked as they arrive, in memory: none is written, also while in flight.
        EXPECT_EQ(r.output.rfind("0\n", 0), 0u) << "a temporary file while transfers were in flight: " << r.output;
        EXPECT_NE(r.output.find(std::string("status ") + (std::string(signal) == "INT" ? "130" : "143")),
                  std::string::npos)
            << r.output;
        EXPECT_TRUE(fs::is_empty(temp / "tmp")) << "temporary files left behind";
    }
}
#endif

}  // namespace
}  // namespace tarnwick::test
