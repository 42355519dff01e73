// walk_order_test.cpp -- the walk visits names in NTFS's order on every file system, and tells
// every entry it refuses in one run.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "builder/build_command.h"
#include "builder/orvzip1.h"
#include "builder/plan.h"
#include "builder_test_util.h"
#include "runtime/name_order.h"
#include "support/test_support.h"
#include "zip/OrvZip.h"

namespace fs = std::filesystem;

namespace tarnwick::test {
namespace {

TEST(NameOrder, UpperCasedUtf16CodeUnitsAsNtfsComparesThem)
{
    // Each name comes before the next.
    const char* const ordered[] = {
        "A.txt", "a_b.txt", "b", "B.txt", "sub", "Sub2", "Zeta", "_x",
#ifndef _WIN32  // names in UTF-8; Windows lists them in its ANSI code page
        "\xC3\xA9t\xC3\xA9",          // été: É (U+00C9) after every ASCII letter and "_"
        "\xC3\x9F",                   // ß has no simple upper case and stays U+00DF, after É
        "\xD0\xB0",                   // Cyrillic а, upper-cased to А (U+0410)
        "\xD0\x91",                   // Cyrillic Б (U+0411)
        "\xF0\x9F\x98\x80",           // U+1F600 as the surrogates D83D DE00: before U+FF21 in UTF-16
        "\xEF\xBD\x81",               // full-width ａ, upper-cased to Ａ (U+FF21)
#endif
    };
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i)
        EXPECT_TRUE(NameOrderBefore(ordered[i], ordered[i + 1]) && !NameOrderBefore(ordered[i + 1], ordered[i]))
            << ordered[i] << " before " << ordered[i + 1];
    // One key for names that differ in letter case alone; their bytes then decide.
    EXPECT_EQ(NameOrderKey("readme.TXT"), NameOrderKey("README.txt"));
    EXPECT_TRUE(NameOrderBefore("README.txt", "readme.TXT"));
#ifndef _WIN32
    // A byte that is not UTF-8 sorts, and the order stays total.
    EXPECT_TRUE(NameOrderBefore("\xC3\xA9", "\xE9"));
    EXPECT_FALSE(NameOrderBefore("\xE9", "\xE9"));
#endif
}

#ifndef _WIN32  // the tmpfs of /dev/shm, and UTF-8 names
TEST(NameOrder, OneTreeGivesOneListOnEveryFileSystemWhateverOrderItWasMadeIn)
{
    const std::vector<std::string> files = {"b.txt", "A.txt", "_x.txt", "a_b.txt", "Zeta.txt", "\xC3\xA9t\xC3\xA9.txt",
                                            "sub/Z.txt", "Sub2/a.txt", "sub/deep/0.txt"};
    const auto buildIn = [&](const std::string& root, bool reversed) {
        const std::string chosen = root + "/client";
        MakeFile(chosen, "Fernpatch.exe", "updater");
        std::vector<std::string> order = files;
        if (reversed)
            std::reverse(order.begin(), order.end());
        for (const std::string& file : order)
            MakeFile(chosen, file, file);
        MakeFile(root, "work/");
        const ToolRun run = RunProgram("tarnwick-build", root + "/work", ShellQuote(chosen));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return ReadFileBytes(root + "/work/Upload/updates.lst");
    };
    TempDir ext;
    const std::string onDisk = buildIn(ext.path(), false);
    std::istringstream lines(onDisk);
    std::vector<std::string> listed;
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 1 && line[0] == 'F' && line[1] != 'c')
            listed.push_back(line.substr(line.find('=') + 1, line.find('|') - line.find('=') - 1));
    const std::vector<std::string> ntfsOrder = {"A.txt",     "a_b.txt",          "b.txt",  "sub\\deep\\0.txt",
                                                "sub\\Z.txt", "Sub2\\a.txt",     "Zeta.txt", "_x.txt",
                                                "\xE9t\xE9.txt"};  // in code page 1252
    EXPECT_EQ(listed, ntfsOrder);

    if (!fs::is_directory("/dev/shm"))
        GTEST_SKIP() << "no tmpfs at /dev/shm to compare with";
    const fs::path shm = fs::path("/dev/shm") / ("tarnwick-order-" + std::to_string(::getpid()));
    fs::remove_all(shm);
    fs::create_directories(shm);
    const std::string onTmpfs = buildIn(shm.string(), true);
    fs::remove_all(shm);
    EXPECT_EQ(onTmpfs, onDisk);
}
#endif

#ifndef _WIN32  // names Windows cannot hold side by side, made on Linux
// A chosen folder with several entries the walk refuses: one run names them all, in the walk's
// order, and writes nothing; the dry run says the same.
TEST(WalkRefusals, EveryRefusedEntryIsToldInOneRun)
{
    TempDir dir;
    const std::string chosen = dir / "client";
    MakeFile(chosen, "Fernpatch.exe", "updater");
    MakeFile(chosen, "fine.txt", "fine");
    MakeFile(chosen, "x/A.txt", "1");
    MakeFile(chosen, "x/a.txt", "2");
    MakeFile(chosen, "CON", "device");
    MakeFile(chosen, "sub/nul.txt", "device");
    MakeFile(chosen, "sub/ok.txt", "ok");
    MakeFile(dir.path(), "outside/secret", "s");
    fs::create_symlink(dir / "outside/secret", chosen + "/out.lnk");
    const std::vector<std::string> named = {"/CON\"", "/out.lnk\"", "/sub/nul.txt\"", "/x/a.txt\""};
    MakeFile(dir.path(), "work/");
    const ToolRun dry = RunProgram("tarnwick-build", dir / "work", "--dry-run " + ShellQuote(chosen));
    const ToolRun build = RunProgram("tarnwick-build", dir / "work", ShellQuote(chosen));
    EXPECT_EQ(dry.exitCode, 3);
    EXPECT_EQ(build.exitCode, 3);
    EXPECT_EQ(dry.err, build.err);
    EXPECT_FALSE(fs::exists(dir / "work/Upload")) << "a refused build wrote something";
    EXPECT_NE(build.err.find("\ntarnwick-build: " + std::to_string(named.size()) +
                             " entries of the chosen folder cannot be packed; nothing was written:\n"),
              std::string::npos)
        << build.err;
    std::size_t at = 0;
    for (const std::string& entry : named) {
        const std::size_t found = build.err.find(entry, at);
        EXPECT_NE(found, std::string::npos) << entry << " is not named after the ones before it:\n" << build.err;
        if (found != std::string::npos)
            at = found;
    }
}
#endif

}  // namespace
}  // namespace tarnwick::test
