// source_race_test.cpp -- links swapped in while a build runs. A source file swapped for a link
// between the walk and the packing: the build either packs the regular file or stops naming
// it, and no archive ever holds what the link points at. A folder of Upload swapped for a link:
// nothing is ever written where the link points.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "builder_test_util.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace tarnwick::test {
namespace {

#ifndef _WIN32
TEST(SourceRace, AFileSwappedForALinkIsNeverPackedThroughIt)
{
    SKIP_WITHOUT_PEERS();
    TempDir work;
    const std::string chosen = work / "client";
    MakeFile(chosen, "Fernpatch.exe", "updater");
    for (int i = 0; i < 150; ++i)
        MakeFile(chosen, "d" + std::to_string(i % 5) + "/f" + std::to_string(i) + ".dat", RandomBytes(4000, i));
    const std::string content = "the regular file's own content\n";
    MakeFile(chosen, "zz.dat", content);
    MakeFile(work.path(), "secret.txt", "SECRET outside the chosen folder\n");
    MakeFile(work.path(), "out/");

    // Swaps zz.dat between the regular file and a link to the secret, each in one rename.
    std::atomic<bool> stop{false};
    const fs::path file = fs::path(chosen) / "zz.dat";
    const fs::path regular = fs::path(chosen) / ".zz-regular";
    const fs::path link = fs::path(chosen) / ".zz-link";
    fs::create_symlink(work / "secret.txt", link);
    std::thread swapper([&] {
        std::error_code ec;
        bool isLink = false;
        while (!stop) {
            if (isLink) {
                fs::rename(file, link, ec);
                fs::rename(regular, file, ec);
            } else {
                fs::rename(file, regular, ec);
                fs::rename(link, file, ec);
            }
            isLink = !isLink;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    int packed = 0, stopped = 0;
    for (int round = 0; round < 12; ++round) {
        const ToolRun run = RunProgram("tarnwick-build", work / "out", "--jobs 2 --repack --exclude '.zz-*' " +
                                                                          ShellQuote(chosen));
        if (run.exitCode == 0) {
            // The swap renames twice: a walk that looked between the two did not meet zz.dat.
            if (ReadFileBytes((work / "out") + "/Upload/updates.lst").find("=zz.dat|") != std::string::npos) {
                ++packed;
                const CommandResult inside = RunCommand("unzip -p " + ShellQuote((work / "out") + "/Upload/zz.dat.zip"));
                EXPECT_EQ(inside.output, content) << "round " << round;
            }
        } else {
            ++stopped;
            EXPECT_NE(run.err.find("zz.dat"), std::string::npos) << run.err;
        }
        const CommandResult secret = RunCommand("grep -rl SECRET " + ShellQuote((work / "out") + "/Upload") + " 2>/dev/null" +
                                                " ; for a in $(find " + ShellQuote((work / "out") + "/Upload") +
                                                " -name '*.zip' 2>/dev/null); do unzip -p \"$a\" | grep -l SECRET; done");
        EXPECT_EQ(secret.output, "") << "the secret reached an archive in round " << round;
    }
    stop = true;
    swapper.join();
    RecordProperty("packed", packed);
    RecordProperty("stopped", stopped);
}

TEST(SourceRace, AFolderOfUploadSwappedForALinkNeverReceivesAFile)
{
    SKIP_WITHOUT_PEERS();
    TempDir work;
    const std::string chosen = work / "client";
    MakeFile(chosen, "Fernpatch.exe", "updater");
    for (int i = 0; i < 400; ++i)
        MakeFile(chosen, "d/f" + std::to_string(i) + ".dat", RandomBytes(3000, i));
    MakeFile(work.path(), "outside/");
    const std::string out = work / "out";
    MakeFile(work.path(), "out/");
    ASSERT_EQ(RunProgram("tarnwick-build", out, ShellQuote(chosen)).exitCode, 0);

    // Swaps Upload/d between the real folder and a link to the outside folder, each in one rename.
    const fs::path folder = fs::path(out) / "Upload" / "d";
    const fs::path real = fs::path(out) / "Upload" / ".d-real";
    const fs::path link = fs::path(out) / "Upload" / ".d-link";
    fs::create_directory_symlink(work / "outside", link);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        std::error_code ec;
        bool isLink = false;
        while (!stop) {
            if (isLink) {
                fs::rename(folder, link, ec);
                fs::rename(real, folder, ec);
            } else {
                fs::rename(folder, real, ec);
                fs::rename(link, folder, ec);
            }
            isLink = !isLink;
            // Mostly the real folder, so that most builds pass the check of Upload and meet
            // the link while they write.
            std::this_thread::sleep_for(std::chrono::microseconds(isLink ? 150 : 2000));
        }
        if (isLink) {
            fs::rename(folder, link, ec);
            fs::rename(real, folder, ec);
        }
    });
    int metWhileWriting = 0;
    for (int round = 0; round < 6; ++round) {
        const ToolRun run = RunProgram("tarnwick-build", out, "--jobs 2 --repack " + ShellQuote(chosen));
        if (run.exitCode != 0)
            EXPECT_NE(run.err.find("Upload"), std::string::npos) << run.err;
        if (run.err.find("while the build ran") != std::string::npos)
            ++metWhileWriting;
        EXPECT_TRUE(fs::is_empty(work / "outside")) << "round " << round << ": a file landed outside Upload";
    }
    stop = true;
    swapper.join();
    RecordProperty("met_while_writing", metWhileWriting);
    ASSERT_TRUE(fs::is_directory(fs::symlink_status(folder)));
    // With the folder back in place, the set builds and verifies whole.
    EXPECT_EQ(RunProgram("tarnwick-build", out, ShellQuote(chosen)).exitCode, 0);
    EXPECT_EQ(RunProgram("tarnwick-verify", out, "Upload").exitCode, 0);
}
#endif

}  // namespace
}  // namespace tarnwick::test
