// streamed_inspection_test.cpp -- an archive checked as its bytes arrive gives the verdict that
// reading it from disk gives, whatever pieces the bytes come in: archives of the component and
// of peers (Info-ZIP writing to a pipe, with a data descriptor, and with ZIP64 end records;
// Python's zipfile with a ZIP64 local header), and damaged ones.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_support.h"
#include "zip/inspection.h"
#include "zip_test_util.h"

namespace orvzip {
namespace {

using tarnwick::test::ReadFileBytes;
using tarnwick::test::RunCommand;
using tarnwick::test::ShellQuote;
using tarnwick::test::TempDir;
using tarnwick::test::WriteFileBytes;

// Feeds the bytes in pieces of at most piece bytes, the last one shorter: 20 bytes in pieces of 7
// go in as 7, 7 and 6. Empty bytes reach Finish with nothing fed. Piece must be above zero, or the
// position never advances.
TArchiveInspection streamed(const std::string& bytes, std::size_t piece, TInspectionScratch* scratch)
{
    TStreamedInspection inspection(scratch);
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        inspection.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    // The verdict is taken only after every piece is in, so it must not depend on where the pieces
    // were cut.
    return inspection.Finish();
}

TEST(StreamedInspection, GivesTheVerdictOfTheArchiveOnDisk)
{
    // The cases are written by the zip command and by python3, so the test cannot run without
    // them.
    SKIP_WITHOUT_PEERS();
    TempDir dir;
    std::string text;
    // The line number cycles through 97 values, so the 3000 lines repeat and deflate well.
    for (int i = 0; i < 3000; ++i)
        text += "line " + std::to_string(i % 97) + " of a file that deflates\n";
    WriteFileBytes(dir / "a.txt", text);
    // These 100000 bytes are stored with -0 below, which gives an entry whose data is copied
    // rather than deflated.
    WriteFileBytes(dir / "noise.bin", tarnwick::test::NoiseBytes(100000, 3));
    const std::string ours = dir / "ours.zip";
    ASSERT_EQ(RunCommand(ShellQuote(test::DriverPath()) + " --compression maximum create " + ShellQuote(ours) + " open " +
                         ShellQuote(ours) + " add " + ShellQuote(dir / "a.txt") + " close")
                  .exitCode,
              0);
    // "zip - -" reads the entry from stdin and writes the archive to stdout. A pipe cannot be
    // seeked back into, so CRC and sizes follow the data in a data descriptor.
    ASSERT_EQ(RunCommand("cd " + ShellQuote(dir.path()) + " && cat a.txt | zip -q -9 - - > piped.zip").exitCode, 0);
    ASSERT_EQ(RunCommand("cd " + ShellQuote(dir.path()) + " && zip -q -0 stored.zip noise.bin").exitCode, 0);
    ASSERT_EQ(RunCommand("cd " + ShellQuote(dir.path()) + " && zip -q -9 two.zip a.txt noise.bin").exitCode, 0);
    // -fz makes Info-ZIP write the ZIP64 end record and locator even for this small archive.
    ASSERT_EQ(RunCommand("cd " + ShellQuote(dir.path()) + " && zip -q -9 -fz end64.zip a.txt").exitCode, 0);
    // force_zip64=True makes zipfile put a ZIP64 extra field in the local header before the size
    // is known.
    ASSERT_EQ(RunCommand("python3 -c " +
                         ShellQuote("import sys, zipfile\n"
                                    "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                    "    with z.open('a.txt', 'w', force_zip64=True) as e:\n"
                                    "        e.write(open(sys.argv[2], 'rb').read())\n") +
                         " " + ShellQuote(dir / "zip64.zip") + " " + ShellQuote(dir / "a.txt"))
                  .exitCode,
              0);
    // The component's archive is kept apart because the damaged cases below are all cut or changed
    // from it.
    const std::string sound = ReadFileBytes(ours);
    struct Case {
        const char* What;
        std::string Bytes;
    };
    // "no directory" keeps only the bytes in front of the first central header signature, so the
    // local entries stay and the directory and end record are gone.
    std::vector<Case> cases = {
        {"the component's", sound},
        {"Info-ZIP to a pipe (a data descriptor)", ReadFileBytes(dir / "piped.zip")},
        {"stored", ReadFileBytes(dir / "stored.zip")},
        {"two entries", ReadFileBytes(dir / "two.zip")},
        {"a ZIP64 local header", ReadFileBytes(dir / "zip64.zip")},
        {"ZIP64 end records", ReadFileBytes(dir / "end64.zip")},
        {"cut short", sound.substr(0, sound.size() / 2)},
        {"no directory", sound.substr(0, sound.find(std::string("PK\x01\x02", 4)))},
        {"empty", ""},
        {"not a ZIP archive", std::string(5000, 'x')},
    };
    // A local header without a name or an extra field, then anything: read on, never stuck.
    std::string bare("PK\x03\x04", 4);
    bare += std::string(26, '\0') + "junk behind it";
    cases.push_back({"a local header without a name", bare});
    // XOR with 0x20 changes a single bit, a third of the way in, without changing the length.
    std::string flipped = sound;
    flipped[sound.size() / 3] = static_cast<char>(flipped[sound.size() / 3] ^ 0x20);
    cases.push_back({"a byte of the data changed", flipped});
    std::string named = sound;
    // A local header's fixed part is 30 bytes, so byte 30 is the first byte of the first entry's
    // name. Here it turns "a.txt" into "b.txt" in the local header only, leaving the central
    // header's name as it was.
    named[30] = 'b';
    cases.push_back({"another name in the local header", named});
    // The ZIP64 locator (20 bytes before the end record) pointing elsewhere.
    std::string misplaced = ReadFileBytes(dir / "end64.zip");
    // The locator's last signature is searched from the end. Bytes 8 to 15 of the locator hold the
    // offset of the ZIP64 end record, so adding 1 to the low byte points it one byte past the
    // record.
    const std::size_t locator = misplaced.rfind(std::string("PK\x06\x07", 4));
    ASSERT_NE(locator, std::string::npos);
    misplaced[locator + 8] = static_cast<char>(misplaced[locator + 8] + 1);
    cases.push_back({"a ZIP64 locator pointing elsewhere", misplaced});
    // One scratch through every case, damaged ones among them, as a verify of a set keeps it.
    TInspectionScratch kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string path = dir / "case.zip";
        WriteFileBytes(path, c.Bytes);
        // The disk verdict is the reference that every streamed run must equal.
        const TArchiveInspection disk = InspectArchive(path, true);
        // Two cases also pin the disk verdict itself, so the streamed runs cannot pass merely by
        // agreeing on a wrong answer.
        if (std::string(c.What) == "ZIP64 end records")
            EXPECT_TRUE(disk.Readable && disk.DataSound && disk.Zip64 && disk.Entry.EntryName == "a.txt") << disk.Problem;
        if (std::string(c.What) == "a ZIP64 locator pointing elsewhere")
            EXPECT_EQ(disk.Problem, "its ZIP64 end record is not where its locator places it");
        // Pieces of 1 byte split every header and signature, 7 splits them unevenly, 65536 is a
        // large block, and size + 1 feeds the whole archive in one call. For the empty case that
        // last piece is 1, and nothing is fed.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}, c.Bytes.size() + 1}) {
            // A null scratch gives each run a fresh inflate state, while the kept one carries over
            // from earlier cases, damaged ones included, and must still give the same verdict.
            for (TInspectionScratch* scratch : {static_cast<TInspectionScratch*>(nullptr), &kept}) {
                SCOPED_TRACE(piece);
                SCOPED_TRACE(scratch ? "a scratch kept from archive to archive" : "a fresh inflate state");
                const TArchiveInspection stream = streamed(c.Bytes, piece, scratch);
                EXPECT_EQ(stream.Readable, disk.Readable) << stream.Problem << " / " << disk.Problem;
                EXPECT_EQ(stream.Entries, disk.Entries);
                EXPECT_EQ(stream.DataSound, disk.DataSound) << stream.Problem << " / " << disk.Problem;
                EXPECT_EQ(stream.Encrypted, disk.Encrypted);
                EXPECT_EQ(stream.Zip64, disk.Zip64);
                EXPECT_EQ(stream.LocalMismatches, disk.LocalMismatches);
                EXPECT_EQ(stream.Entry.EntryName, disk.Entry.EntryName);
                EXPECT_EQ(stream.Entry.Crc, disk.Entry.Crc);
                EXPECT_EQ(stream.Entry.Size, disk.Entry.Size);
            }
        }
    }
}

}  // namespace
}  // namespace orvzip
