// remove_driver_test.cpp -- the orvzip driver's remove command under each save method and
// scratch kind.
#include <gtest/gtest.h>

#include "rebuild_test_helpers.h"

namespace orvzip::test::rebuild {
namespace {

using tarnwick::test::WriteFileBytes;

TEST(RemoveDriver, RemovesUnderEachSaveMethodAndLeavesNoScratchFile)
{
    // The default save method, a rebuild in memory, and a rebuild through scratch files.
    const char* settings[] = {"", "--save-method rebuild", "--save-method rebuild --temp-files"};
    for (const char* setting : settings) {
        SCOPED_TRACE(setting);
        tarnwick::test::TempDir dir;
        ScratchFolder scratch(dir / "tmp");
        WriteFileBytes(dir / "a.txt", textData(10));
        WriteFileBytes(dir / "b.bin", NoiseBytes(700, 1));
        WriteFileBytes(dir / "c.txt", "c");
        // Every run starts in dir with the temporary folder pointed at scratch, so each setting's
        // scratch files land there.
        const std::string run = tarnwick::test::ChangeDirCommand(dir.path()) + " && " +
                                tarnwick::test::EnvPrefix(tarnwick::test::kTempFolderVariable, scratch.path()) +
                                ShellQuote(DriverPath()) + " " + setting;

        // Index 1 is zero-based and removes b.bin, so the listing shows only a.txt and c.txt.
        auto result = RunCommand(run + " create x.zip open x.zip add a.txt add b.bin add c.txt remove 1 list");
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(result.output, "a.txt\nc.txt\n");
        EXPECT_TRUE(VerifyArchiveFile(dir / "x.zip"));
        expectUnzipTestPasses(dir / "x.zip");
        EXPECT_TRUE(scratch.Files().empty());

        const std::string before = ReadFileBytes(dir / "x.zip");
        // With two entries left, index 2 is out of range: the driver exits with 1, reports the
        // index and leaves the file unchanged.
        result = RunCommand(run + " open x.zip remove 2");
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.output.find("Index de liste hors limites (2)"), std::string::npos) << result.output;
        EXPECT_EQ(ReadFileBytes(dir / "x.zip"), before);
    }
}

}  // namespace
}  // namespace orvzip::test::rebuild
