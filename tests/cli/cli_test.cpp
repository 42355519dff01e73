// cli_test.cpp -- tarnwick-build run as a program: its update set, output and exit status.
#include <gtest/gtest.h>

#include <filesystem>

#include "builder/orvzip1.h"
#include "builder/build_command.h"
#include "builder_test_util.h"
#include "support/test_support.h"
#include "zip/OrvZip.h"

namespace fs = std::filesystem;

namespace tarnwick::test {
namespace {

// Full path of the built tool; only the terminal test needs it, because there Python launches the
// program itself instead of RunProgram.
const std::string kTool = ProgramPath(TARNWICK_BIN_DIR, "tarnwick-build");

// Every run below goes through RunProgram with the tool's name fixed; the exit code, standard
// output and standard error come back apart in the ToolRun.
ToolRun RunTool(const std::string& cwd, const std::string& args) { return RunProgram("tarnwick-build", cwd, args); }

TEST(TarnwickBuild, BuildsTheSampleInstallationFromAScratchFolder)
{
    // An empty scratch folder serves as the working folder, so the set must appear as its Upload
    // subfolder, which is where e.Upload expects it.
    TempDir scratch;
    const std::string sample = HostPath(std::string(TARNWICK_SOURCE_DIR) + "/examples/sample-client");
    const ToolRun run = RunTool(scratch.path(), ShellQuote(sample));
    ExpectedSet e;
    e.Chosen = sample;
    e.Upload = scratch / "Upload";
    e.Files = PackOrder(sample, e.Updater);
    EXPECT_EQ(run.exitCode, 0);
    // The printed count is one more than e.Files, because the updater is counted among the packed
    // files too, as the terminal test's "3 of 3 files" for an updater and two others shows.
    const std::string files = std::to_string(e.Files.size() + 1);
    EXPECT_EQ(run.out, "Done! " + files + " files have been packed.\n" + files + " files: " + files +
                           " packed, 0 unchanged, 0 excluded\n");
    // Not a terminal: no progress bar. No server was given: the build says where the list
    // sends players.
    EXPECT_EQ(run.err, "tarnwick-build: warning: no server given (--server, or server = in tarnwick.ini): the list "
                       "sends players to 127.0.0.1, which only reaches this machine\n");
    ExpectUpdateSet(e);
}

TEST(TarnwickBuild, WritesByteForByteWhatTheBuildCommandWrites)
{
    TempDir dir;
    const std::string chosen = dir / "client";
    MakeFile(chosen, "Up.exe", "updater");
    MakeFile(chosen, "a.dll", std::string(10000, 'a'));
    MakeFile(chosen, "sub/b.dat", "b");
    MakeFile(chosen, "sub/empty/");
    MakeFile(dir.path(), "tool/");
    MakeFile(dir.path(), "window/");

    // Every option is set here and mirrored one by one in the view below, so a difference in the
    // written bytes points at how the program maps its command line onto the build command.
    const ToolRun run = RunTool(dir / "tool", "--updater Up.exe --server 10.1.2.3 --critical --modify-host " +
                                                 ShellQuote(chosen));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    {
        // The in-process build writes Upload into the current folder, so it runs from window/
        // while the program ran from tool/; the scope puts the old current folder back before the
        // two trees are compared.
        ScopedCurrentDir cwd(dir / "window");
        RecorderView view;
        view.Updater = "Up.exe";
        view.Server = "10.1.2.3";
        view.Critical = true;
        view.ModifyHost = true;
        view.Folder = chosen;
        orvzip::TOrvZip zip(nullptr);
        ConfigureOrvZip1(zip);
        TBuildState state;
        ASSERT_EQ(RunBuildCommand(view, zip, state), TBuildResult::brDone);
    }
    std::vector<std::string> compared;
    // Walks only the in-process set: a directory there need only exist on the other side, while
    // each file must match byte for byte.
    for (const auto& entry : fs::recursive_directory_iterator(dir / "window/Upload")) {
        const std::string relative = fs::relative(entry.path(), dir / "window/Upload").string();
        const std::string other = dir / ("tool/Upload/" + relative);
        if (entry.is_directory()) {
            EXPECT_TRUE(fs::is_directory(other)) << relative;
            continue;
        }
        EXPECT_EQ(ReadFileBytes(other), ReadFileBytes(entry.path().string())) << relative;
        compared.push_back(relative);
    }
    // Up.exe, a.dll and sub/b.dat give one archive each; the empty folder sub/empty adds nothing
    // to the count.
    EXPECT_EQ(compared.size(), 4u);  // the list and three archives
}

TEST(TarnwickBuild, ExitStatusAndOutputTellHowTheBuildEnded)
{
    TempDir dir;
    const std::string chosen = dir / "client";
    MakeFile(chosen, "Fernpatch.exe", "updater");
#ifndef _WIN32  // Windows takes "a:b" for the stream b of the file a; its name checks run on Linux
    MakeFile(dir.path(), "bad/Fernpatch.exe", "updater");
    MakeFile(dir.path(), "bad/a:b", "x");
#endif
    const std::string folder = ShellQuote(chosen);
    struct Case {
        std::string args;
        int exitCode;
        std::string out;
        std::string errHas;  // a part of the standard error, or all of it when out is set
    };
    // Exit status 1 is a missing updater, told on standard output; 2 is a usage error; 3 is an
    // entry of the folder that cannot be packed.
    const Case cases[] = {
        {"--updater Missing.exe " + folder, 1, "Missing.exe was not found!\n", ""},
        {"--updater " + ShellQuote("") + " " + folder, 2, "", "the updater's name cannot be empty"},
#ifndef _WIN32
        {"--server 192.0.2.7 " + ShellQuote(dir / "bad"), 3, "",
         "tarnwick-build: \"" + (dir / "bad") + kSep + "a:b\" cannot be packed: Windows names cannot hold the "
         "character ':'.\n"},
#endif
        {"", 2, "", "FOLDER is required"},
        {"--frobnicate " + folder, 2, "", "--frobnicate"},
        {"--max-memory 12X " + folder, 2, "", "not a size: 12X"},
        {"--jobs 0 " + folder, 2, "", "--jobs: a whole number from 1 to 256 is needed, not 0"},
        {"--jobs 100000 " + folder, 2, "", "--jobs: a whole number from 1 to 256 is needed, not 100000"},
        {"--codepage 99999 " + folder, 2, "", "code page 99999"},
        {ShellQuote(dir / "missing"), 2, "", "Directory does not exist"},
        {folder + " " + folder, 2, "", "not expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // A fresh working folder for each case, so an Upload left by one case cannot affect the
        // next.
        TempDir scratch;
        const ToolRun run = RunTool(scratch.path(), c.args);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, c.out);
        // The exit-3 case passes --server, which keeps the no-server warning of the first test out
        // of its standard error; that lets the comparison take all of it.
        if (c.exitCode == 3)
            EXPECT_EQ(run.err, c.errHas);
        else
            EXPECT_NE(run.err.find(c.errHas), std::string::npos) << run.err;
    }

    TempDir scratch;
    const ToolRun help = RunTool(scratch.path(), "--help");
    EXPECT_EQ(help.exitCode, 0);
    for (const char* part : {"--updater NAME", "--server ADDRESS", "-q,--quiet", "-v,--verbose", "--config FILE", "--critical", "--modify-host",
                             "--repack", "--jobs N", "--max-memory SIZE", "--codepage N",
                             "FOLDER", "Upload", "standard output", "terminal", "Exit status", "0  ", "1  ", "2  ", "3  "})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    // --help only prints, and builds nothing in its working folder.
    EXPECT_FALSE(fs::exists(scratch / "Upload"));
}

TEST(TarnwickBuild, DrawsAProgressBarOnATerminal)
{
    SKIP_WITHOUT_PEERS();  // Python gives the program a terminal
    TempDir dir;
    const std::string chosen = dir / "client";
    MakeFile(chosen, "Fernpatch.exe", "updater");
    MakeFile(chosen, "a.txt", "a");
    MakeFile(chosen, "sub/b.txt", "b");
    MakeFile(dir.path(), "work/");
    // Python's pty gives the tool a terminal for standard output and error alike.
    const std::string script = "import os, pty, sys; os.chdir(sys.argv[1]); "
                               "sys.exit(os.waitstatus_to_exitcode(pty.spawn(sys.argv[2:])))";
    // The script changes into work/, runs the tool under a pseudo-terminal and exits with the
    // tool's status; the output is everything the terminal showed, standard output and error
    // mixed.
    const CommandResult r = RunCommand("python3 -c " + ShellQuote(script) + " " + ShellQuote(dir / "work") + " " +
                                       ShellQuote(kTool) + " " + ShellQuote(chosen));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const auto done = r.output.find("Done! 3 files have been packed.");
    ASSERT_NE(done, std::string::npos) << r.output;
    // Everything before the closing message is the bar's drawing.
    const std::string bar = r.output.substr(0, done);
    // Filled by bytes, counting every file of the set as the closing line does: the updater's 7
    // and a byte each for the two others (the draws before the last depend on how fast the
    // workers are).
    EXPECT_NE(bar.find("[####################] 100% 9 bytes of 9 bytes, 3 of 3 files"), std::string::npos) << bar;
    // A carriage return followed by ESC [K, which erases to the end of the line, leaves the line
    // blank for the message.
    EXPECT_TRUE(bar.ends_with("\r\033[K")) << bar;  // taken off before the message
    EXPECT_EQ(r.output.find('[', done), std::string::npos) << "the bar came back after the message";
}

}  // namespace
}  // namespace tarnwick::test
