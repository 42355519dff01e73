// compression_modes_test.cpp -- tarnwick-build --compression standard|fast|smallest: every mode
// writes archives the peers read, with the same layout, names, times, attributes, CRCs and list
// as standard (only the deflate data differs); --jobs 2 and --jobs 1 --repack write the same
// bytes in each mode; an archive is reused whichever mode wrote it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "builder_test_util.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace tarnwick::test {
namespace {

// Builds one chosen folder for every test: an updater of random bytes, twelve text files spread
// over d0, d1 and d2 that deflate well, a random file deflate cannot shrink and an empty file, so
// every mode meets compressible, incompressible and empty data.
class CompressionModes : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeFile(chosen, "Fernpatch.exe", RandomBytes(3000, 1));
        for (int i = 0; i < 12; ++i) {
            std::string text;
            for (int line = 0; line < 400 + 50 * i; ++line)
                text += "line " + std::to_string(line % (7 + i)) + " of a file that deflates well\n";
            MakeFile(chosen, "d" + std::to_string(i % 3) + "/t" + std::to_string(i) + ".txt", text);
        }
        MakeFile(chosen, "d0/noise.bin", RandomBytes(70000, 2));  // deflate does not shrink it
        MakeFile(chosen, "empty.dat", "");
    }
    // Each build runs in its own subfolder of work and so writes its own Upload there; building
    // again in the same subfolder meets the set already there.
    ToolRun Build(const std::string& folder, const std::string& options)
    {
        MakeFile(work.path(), folder + "/");
        return RunProgram("tarnwick-build", work / folder, options + " " + ShellQuote(chosen));
    }
    std::string Upload(const std::string& folder) { return (work / folder) + kSep + "Upload"; }
    // Every file of a set with its bytes (not its time: each build writes anew).
    std::map<std::string, std::string> Bytes(const std::string& folder)
    {
        std::map<std::string, std::string> bytes;
        for (const auto& [path, file] : SnapshotTree(Upload(folder)))
            bytes[path] = file.Bytes;
        return bytes;
    }

    // work must stay declared before chosen: members are initialised in declaration order, and
    // chosen is built from work's path.
    TempDir work;
    std::string chosen = work / "client";
};

// What a peer sees of every entry but its deflate data, archive by archive.
constexpr const char* kLayout = R"PY(
import os, sys, zipfile
root = sys.argv[1]
for folder, _, files in sorted(os.walk(root)):
    for f in sorted(files):
        if not f.endswith('.zip'):
            continue
        with zipfile.ZipFile(os.path.join(folder, f)) as z:
            for i in z.infolist():
                print(os.path.relpath(os.path.join(folder, f), root), i.filename, i.date_time, i.external_attr,
                      i.CRC, i.file_size, i.flag_bits, i.compress_type, i.create_version, i.extract_version,
                      i.extra, i.comment)
)PY";

TEST_F(CompressionModes, EveryModeWritesTheSameSetButItsDeflateData)
{
    // The default build with one worker is the reference every mode is compared with.
    ASSERT_EQ(Build("plain", "--jobs 1").exitCode, 0);
    for (const char* mode : {"standard", "fast", "smallest"}) {
        SCOPED_TRACE(mode);
        const std::string m = mode;
        // Each mode is built twice in separate folders, once in parallel and once serially with
        // --repack, and the two sets must match byte for byte; the JSON report must name the mode.
        const ToolRun parallel = Build(m + "-2", "--compression " + m + " --jobs 2 --json");
        ASSERT_EQ(parallel.exitCode, 0) << parallel.err;
        EXPECT_NE(parallel.out.find("\"compression\":\"" + m + "\""), std::string::npos) << parallel.out;
        ASSERT_EQ(Build(m + "-1", "--compression " + m + " --jobs 1 --repack").exitCode, 0);
        EXPECT_TRUE(Bytes(m + "-2") == Bytes(m + "-1"))
            << "--jobs 2 and --jobs 1 --repack differ";

        ExpectedSet expected;
        expected.Chosen = chosen;
        expected.Upload = Upload(m + "-2");
        expected.Files = PackOrder(chosen, "Fernpatch.exe");
        ExpectUpdateSet(expected);  // the list byte for byte, unzip -t and Python's zipfile
        if (PeersAvailable()) {
            // bsdtar and 7zz print nothing for a sound archive, so only a failing one leaves a
            // line in the output.
            const CommandResult others = RunCommand(
                "cd " + ShellQuote(Upload(m + "-2")) +
                " && find . -name '*.zip' | sort | while read a; do bsdtar -tf \"$a\" >/dev/null || echo \"bsdtar: $a\"; "
                "7zz t \"$a\" >/dev/null || echo \"7zz: $a\"; done");
            EXPECT_EQ(others.output, "");
            // The layout script prints every field of each entry except its deflate data, so equal
            // output means only the compressed bytes may differ from the default build.
            const CommandResult layout = RunCommand("python3 -c " + ShellQuote(kLayout) + " " + ShellQuote(Upload(m + "-2")));
            const CommandResult standard =
                RunCommand("python3 -c " + ShellQuote(kLayout) + " " + ShellQuote(Upload("plain")));
            EXPECT_EQ(layout.output, standard.output) << "more than the deflate data differs";
        }
    }
    EXPECT_TRUE(Bytes("standard-2") == Bytes("plain")) << "standard is the default, byte for byte";
    // The compressible t0.txt is the archive where a different deflate setting must change the
    // bytes.
    EXPECT_NE(ReadFileBytes(Upload("fast-2") + kSep + "d0" + kSep + "t0.txt.zip"),
              ReadFileBytes(Upload("plain") + kSep + "d0" + kSep + "t0.txt.zip"))
        << "fast deflated as standard does";
}

TEST_F(CompressionModes, AnArchiveIsReusedWhicheverModeWroteItAndRepackRewritesIt)
{
    // The set's archives are first written with smallest; a default rebuild in the same folder
    // must reuse all of them ("packed":0), and --repack with standard must then rewrite them to
    // match the default set in plain.
    ASSERT_EQ(Build("set", "--compression smallest").exitCode, 0);
    ASSERT_EQ(Build("plain", "").exitCode, 0);
    const ToolRun again = Build("set", "--json");
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("\"packed\":0,"), std::string::npos) << again.out;
    const ToolRun repacked = Build("set", "--repack --compression standard");
    ASSERT_EQ(repacked.exitCode, 0) << repacked.err;
    EXPECT_TRUE(Bytes("set") == Bytes("plain"));

    // The dry run and verbose output name the chosen mode; an unknown mode is a usage error (2)
    // whose message lists the three valid ones.
    const ToolRun dry = Build("set", "--dry-run --compression fast");
    EXPECT_NE(dry.out.find("fast compression"), std::string::npos) << dry.out;
    const ToolRun verbose = Build("set", "--verbose --compression fast");
    EXPECT_NE(verbose.out.find("Compression: fast (libdeflate level 7)"), std::string::npos) << verbose.out;
    const ToolRun unknown = Build("set", "--compression fastest");
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("standard, fast, smallest"), std::string::npos) << unknown.err;
}

}  // namespace
}  // namespace tarnwick::test
