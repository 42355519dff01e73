// verify_test.cpp -- checking an update set: a set just built passes, and each kind of damage
// to an archive or to the list is caught and named.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "builder/orvzip1.h"
#include "builder/build_command.h"
#include "verify/set_verify.h"
#include "updatelist/update_list_reader.h"
#include "builder_test_util.h"
#include "support/test_support.h"
#include "zip/OrvZip.h"

namespace fs = std::filesystem;

namespace tarnwick::test {
namespace {

// Checks that an update set just built by BuildIn passes VerifyLocalSet, and that each kind of
// damage to an archive or to updates.lst comes back as a named problem. The VerifyTest fixture
// builds a small client folder into work/out. Each test then damages Upload/ or the list and reads
// the problems as "where: text" strings through Problems(). Tests that damage the set more than
// once call Build() between steps, so each check sees one damage alone. The reader's line checks
// are also run directly through ParseUpdateList on hand-written lists.
class VerifyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Four files (an updater, random bytes, a file in a subfolder and an empty file), so a
        // sound set verifies 4 archives.
        MakeFile(chosen, "Fernpatch.exe", "updater");
        MakeFile(chosen, "a.dll", RandomBytes(40000, 3));
        MakeFile(chosen, "sub/b.dat", std::string(3000, 'b'));
        MakeFile(chosen, "sub/empty.txt", "");
        MakeFile(work.path(), "out/");
        Build();
        Build();  // the second one reuses every archive
    }

    void Build()
    {
        RecorderView view;
        view.Folder = chosen;
        // A fatal assertion in this helper returns only from Build, not from the test, so the
        // caller goes on after a failed build.
        ASSERT_EQ(BuildIn(work / "out", view), TBuildResult::brDone);
    }

    std::vector<std::string> Problems()
    {
        std::vector<std::string> lines;
        // Flattening each problem to "Where: Text" lets tests compare the whole result as one
        // vector.
        for (const TVerifyProblem& p : VerifyLocalSet(upload, DefaultListCodePage()).Problems)
            lines.push_back(p.Where + ": " + p.Text);
        return lines;
    }

    void EditList(const std::string& from, const std::string& to)
    {
        // Only the first match is replaced; a missing pattern stops EditList alone and leaves the
        // list as it was.
        std::string list = ReadFileBytes(Native(upload + "/updates.lst"));
        const std::size_t at = list.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        list.replace(at, from.size(), to);
        WriteFileBytes(Native(upload + "/updates.lst"), list);
    }

    TempDir work;
    std::string chosen = work / "client";
    std::string upload = work / "out/Upload";
};

TEST_F(VerifyTest, ASetJustBuiltPassesAndStaleArchivesAreNotes)
{
    // An archive the list does not name is reported in Stale, relative to Upload with "/", and is
    // not a problem.
    MakeFile(upload, "old/left.dat.zip", "an archive of an earlier build");
    const TVerifyResult result = VerifyLocalSet(upload, DefaultListCodePage());
    EXPECT_EQ(result.Verified, 4);
    // gtest builds the streamed message only on failure, so Problems[0] is read only when the list
    // is not empty.
    EXPECT_TRUE(result.Problems.empty()) << result.Problems[0].Where << ": " << result.Problems[0].Text;
    EXPECT_EQ(result.Stale, std::vector<std::string>{"old/left.dat.zip"});
}

#ifndef _WIN32
// An archive another tool wrote with ZIP64 end records is read (its data checks out) and named
// for what it is, not called unreadable.
TEST_F(VerifyTest, AZip64ArchiveIsNamedForWhatItIs)
{
    SKIP_WITHOUT_PEERS();
    const std::string archive = Native(upload + "/sub/b.dat.zip");
    fs::remove(archive);
    // The -fz option makes zip write ZIP64 records; zipping from the subfolder keeps the entry
    // name "b.dat".
    ASSERT_EQ(RunCommand("cd " + ShellQuote(Native(chosen + "/sub")) + " && zip -q -9 -fz " + ShellQuote(archive) + " b.dat")
                  .exitCode,
              0);
    const std::vector<std::string> problems = Problems();
    ASSERT_FALSE(problems.empty());
    EXPECT_TRUE(std::any_of(problems.begin(), problems.end(), [](const std::string& p) {
        // rfind with position 0 is a starts-with test.
        return p.rfind("sub/b.dat.zip: a ZIP64 archive (its directory is found through ZIP64 end records", 0) == 0;
    })) << problems[0];
    for (const std::string& problem : problems)
        EXPECT_EQ(problem.find("not a readable ZIP archive"), std::string::npos) << problem;
}
#endif

// A name that is not ASCII is named in a problem as the tools print every text, in UTF-8 (the
// list holds it in its code page), and a byte the code page cannot read as \xHH.
TEST_F(VerifyTest, ProblemsNameTheirFilesInUtf8)
{
#ifdef _WIN32
    GTEST_SKIP() << "names are made here in the ANSI code page, not in UTF-8; the Linux run covers this";
#endif
    // Written as UTF-8 bytes; the list holds the name in code page 1252, where Ä is the single
    // byte 0xC4 that EditList looks for below.
    MakeFile(chosen, "\xC3\x84rger.pak", "a");  // "Ärger.pak" on this file system
    Build();
    fs::remove(fs::u8path(upload + "/\xC3\x84rger.pak.zip"));
    EXPECT_EQ(Problems(), std::vector<std::string>{"\xC3\x84rger.pak.zip: missing"});
    EditList("\xC4rger.pak", "\x81rger.pak");  // a byte code page 1252 has no character for
    const std::vector<std::string> problems = Problems();
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(problems.back(), "\\x81rger.pak.zip: its name cannot be read in code page 1252");
}

TEST_F(VerifyTest, CatchesEveryKindOfDamagedArchive)
{
    const std::string a = Native(upload + "/a.dll.zip");
    const std::string b = Native(upload + "/sub/b.dat.zip");
    const std::string good = ReadFileBytes(a);

    // A removed archive is named "missing"; Build() restores it before the next damage.
    fs::remove(b);
    EXPECT_EQ(Problems(), std::vector<std::string>{"sub/b.dat.zip: missing"});
    Build();

    // The size check reports first; the cut archive gives at least one more problem.
    WriteFileBytes(a, good.substr(0, good.size() - 30));
    auto problems = Problems();
    ASSERT_GE(problems.size(), 2u);
    EXPECT_EQ(problems[0], "a.dll.zip: its size is " + std::to_string(good.size() - 30) + " bytes, the list says " +
                               std::to_string(good.size()));

    std::string flipped = good;
    // XOR with 0x55 changes the byte but not the file size, so the only problem left is damaged
    // data.
    flipped[100] = static_cast<char>(flipped[100] ^ 0x55);
    WriteFileBytes(a, flipped);
    problems = Problems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].rfind("a.dll.zip: its data is damaged", 0), 0u) << problems[0];

    // Two entries, and an entry of another name, made by the archive component itself.
    {
        // The block scope ends the component's life before Problems() reads the archive.
        orvzip::TOrvZip zip(nullptr);
        ConfigureOrvZip1(zip);
        zip.CreateArchiveFile(a);
        zip.OpenArchiveFile(a);
        zip.Entries().AddFileEntryAs(Native(chosen + "/a.dll"), "a.dll");
        zip.Entries().AddFileEntryAs(Native(chosen + "/sub/b.dat"), "b.dat");
        zip.CloseArchive();
    }
    // at(1) throws if fewer than two problems come back, which fails the test.
    EXPECT_EQ(Problems().at(1), "a.dll.zip: it holds 2 entries, not one");
    {
        orvzip::TOrvZip zip(nullptr);
        ConfigureOrvZip1(zip);
        zip.CreateArchiveFile(a);
        zip.OpenArchiveFile(a);
        zip.Entries().AddFileEntryAs(Native(chosen + "/a.dll"), "other.dll");
        zip.CloseArchive();
    }
    problems = Problems();
    // Searched rather than indexed, since other problems come back with it.
    EXPECT_NE(std::find(problems.begin(), problems.end(), "a.dll.zip: its entry is named \"other.dll\", not \"a.dll\""),
              problems.end());
}

TEST_F(VerifyTest, CatchesAListEditedOrOutOfForm)
{
    const TUpdateListContents list = ParseUpdateList(ReadFileBytes(Native(upload + "/updates.lst")));
    ASSERT_TRUE(list.Problems.empty());
    // Archives[0] holds the [self] updater, so at(1) is the file of line F1.
    const TListedArchive& first = list.Archives.at(1);
    const std::string line = "F1=" + first.Path + "|" + std::to_string(first.Crc) + "|" + std::to_string(first.Size);

    // Flipping the lowest bit changes the CRC by one, e.g. 4000000000 becomes 4000000001, and the
    // archive no longer matches the list.
    EditList(line, "F1=" + first.Path + "|" + std::to_string(first.Crc ^ 1) + "|" + std::to_string(first.Size));
    EXPECT_EQ(Problems(), std::vector<std::string>{first.Path + ".zip: its entry's CRC is " + std::to_string(first.Crc) +
                                                   ", the list says " + std::to_string(first.Crc ^ 1)});
    Build();
    EditList(line, "F1=" + first.Path + "|" + std::to_string(first.Crc) + "|" + std::to_string(first.Size + 1));
    // Only the first problem is checked, and only for the size the list now gives.
    EXPECT_EQ(Problems().at(0).find("the list says " + std::to_string(first.Size + 1)) != std::string::npos, true);
    Build();
    EditList("ModifyHost=0", "ModifyHost=maybe");
    EXPECT_EQ(Problems(), std::vector<std::string>{"updates.lst line 5: ModifyHost=0 or ModifyHost=1 expected"});
}

struct ListCase {
    const char* Name;
    const char* Text;
    // Compared with the first problem as "line: text"; an empty string means the list must be
    // sound.
    const char* Problem;  // the first one, "line: text"
};

TEST(UpdateListReader, NamesTheLineOfEachFault)
{
    const std::string head = "[self]\r\nIAM=U.exe|1|100\r\n[misc]\r\nServer=s\r\nModifyHost=0\r\n[files]\r\n";
    const ListCase cases[] = {
        {"sound", "fcount=1\r\nF1=a|2|3|n\r\n", ""},
        {"fcount disagrees", "fcount=2\r\nF1=a|2|3|n\r\n", "7: fcount=2 but the list has 1 F lines"},
        {"gap", "fcount=2\r\nF1=a|2|3|n\r\nF3=b|2|3|n\r\n", "9: F3 where F2 was expected"},
        {"LF alone", "fcount=1\nF1=a|2|3|n\r\n", "7: the line ends with LF alone, not CR LF"},
        {"no flag", "fcount=1\r\nF1=a|2|3\r\n", "8: an F line (Fn=path|crc|size|c or n) expected"},
        {"leading zero", "fcount=1\r\nF1=a|02|3|n\r\n", "8: an F line (Fn=path|crc|size|c or n) expected"},
        {"CRC too large", "fcount=1\r\nF1=a|4294967296|3|n\r\n", "8: an F line (Fn=path|crc|size|c or n) expected"},
        {"last line open", "fcount=0", "7: the last line does not end with CR LF"},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TUpdateListContents list = ParseUpdateList(head + c.Text);
        if (*c.Problem == '\0') {
            EXPECT_TRUE(list.Problems.empty());
            continue;
        }
        ASSERT_FALSE(list.Problems.empty());
        EXPECT_EQ(std::to_string(list.Problems[0].LineNumber) + ": " + list.Problems[0].Text, c.Problem);
    }
    // A list cut off before [files] is a problem of its own, not an empty set.
    const TUpdateListContents cut = ParseUpdateList("[self]\r\nIAM=U.exe|1|100\r\n[misc]\r\n");
    ASSERT_FALSE(cut.Problems.empty());
    EXPECT_EQ(cut.Problems[0].Text, "the list ends before its line \"[files]\"");
}

}  // namespace
}  // namespace tarnwick::test
