// publisher_cli_test.cpp -- the publisher's tools as programs: tarnwick-build --dry-run,
// --prune and --json, tarnwick-verify on disk and against a web server on 127.0.0.1, and the
// target lock between processes and PID namespaces.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "builder_test_util.h"
#include "local_servers.h"
#include "support/test_support.h"


namespace fs = std::filesystem;

namespace tarnwick::test {
namespace {

class PublisherTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeFile(chosen, "Fernpatch.exe", "updater");
        MakeFile(chosen, "a.dll", "a");
        MakeFile(chosen, "notes.tmp", "scratch");
        MakeFile(chosen, "with space/b c.dat", "b");
        MakeFile(work.path(), "out/");
    }
    ToolRun Build(const std::string& args) { return RunProgram("tarnwick-build", work / "out", args + " " + ShellQuote(chosen)); }
    ToolRun Verify(const std::string& args) { return RunProgram("tarnwick-verify", work / "out", args); }

    TempDir work;
    std::string chosen = work / "client";
};

TEST_F(PublisherTools, DryRunWritesNothingAndPrintsWhatABuildWouldDo)
{
    ToolRun run = Build("--dry-run --exclude *.tmp");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(fs::exists(work / "out/Upload")) << "no Upload folder either";
    EXPECT_NE(run.out.find("pack    a.dll (new)\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("pack    with space/b c.dat (new)\n"), std::string::npos);
    EXPECT_EQ(run.out.find("notes.tmp"), std::string::npos) << "excluded files only with --verbose";
    EXPECT_NE(run.out.find("Dry run: 3 files, 3 to pack (9 bytes, standard compression), 0 unchanged, 1 excluded, 0 removed; nothing was "
                           "written.\n"),
              std::string::npos)
        << run.out;

    ASSERT_EQ(Build("--exclude *.tmp").exitCode, 0);
    run = Build("--dry-run --verbose --exclude *.tmp");
    EXPECT_NE(run.out.find("keep    a.dll (unchanged)\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("exclude notes.tmp\n"), std::string::npos);

    run = Build("--dry-run --updater Missing.exe");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "Missing.exe was not found!\n");
}

TEST_F(PublisherTools, JsonReportsAndPruneForCiJobs)
{
    ToolRun run = Build("--json");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind("{\"schema\":1,\"result\":\"done\",\"message\":\"Done! 4 files have been packed.\",\"files\":4,\"packed\":4,"
                            "\"reused\":0,\"excluded\":0,\"pruned\":0,\"bytes_read\":",
                            0),
              0u)
        << run.out;
    EXPECT_EQ(run.out.back(), '\n');
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line";

    fs::remove(chosen + "/notes.tmp");
    MakeFile(work / "out/Upload", "README.txt", "the publisher's own");
    run = Build("--prune");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::size_t line = run.out.find("pruned notes.tmp.zip\n");
    ASSERT_NE(line, std::string::npos) << "relative to the set: " << run.out;
    EXPECT_TRUE(line == 0 || run.out[line - 1] == '\n') << run.out;
    EXPECT_FALSE(fs::exists(work / "out/Upload/notes.tmp.zip"));
    EXPECT_TRUE(fs::exists(work / "out/Upload/README.txt"));
    fs::remove(chosen + "/with space/b c.dat");
    run = Build("--prune --json");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\"pruned_list\":[\"with space/b c.dat.zip\"]"), std::string::npos) << run.out;

    run = Build("--json --updater Missing.exe");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out.rfind("{\"schema\":1,\"result\":\"not-found\",\"message\":\"Missing.exe was not found!\"", 0), 0u) << run.out;
    run = Build("--json --exclude Fernpatch.exe");
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.out.rfind("{\"schema\":1,\"result\":\"error\",\"message\":\"The pattern", 0), 0u) << run.out;
}

// The closing line and the JSON tell what happened: nothing to do on every target, each target's
// result when the run failed as a whole; settings that cannot work are refused up front.
TEST_F(PublisherTools, ClosingLinesAndRefusalsSayWhatHappened)
{
    ASSERT_EQ(Build("--server patch.example.net").exitCode, 0);
    const std::string one = work / "www/one", two = work / "www/two";
    const auto publish = [&](const std::string& args) {
        return RunProgram("tarnwick-publish", work / "out", args + " Upload " + ShellQuote(one) + " " + ShellQuote(two));
    };
    ASSERT_EQ(publish("").exitCode, 0);
    ToolRun run = publish("");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Nothing to do on 2 targets: each holds this set already; nothing was sent.\n"),
              std::string::npos)
        << run.out;

    MakeFile(chosen, "a.dll", "a changed");
    ASSERT_EQ(Build("--server patch.example.net").exitCode, 0);
    MakeFile(two, "~tarnwick-lock/", "");  // a lock whose holder does not say who it is
    run = publish("--json");
    EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
    // "targets": an object for each, with its result.
    const std::size_t targets = run.out.find(",\"targets\":[{");
    ASSERT_NE(targets, std::string::npos) << run.out;
    std::size_t objects = 0;
    for (std::size_t at = targets; (at = run.out.find("{\"target\":", at)) != std::string::npos; ++at)
        ++objects;
    EXPECT_EQ(objects, 2u) << run.out;
    EXPECT_NE(run.out.find("\"result\":\"error\""), run.out.rfind("\"result\":\"error\"")) << run.out;

    // Without credentials, or with a store's address without its scheme: said, exit 2, without
    // sending the user to --help for what the command line cannot mend.
    const ScopedEnv home("HOME", (work / "nohome").c_str());
    const ScopedEnv key("AWS_ACCESS_KEY_ID", nullptr), secret("AWS_SECRET_ACCESS_KEY", nullptr),
        profile("AWS_PROFILE", nullptr), file("AWS_SHARED_CREDENTIALS_FILE", nullptr);
    run = RunProgram("tarnwick-publish", work / "out", "--endpoint-url http://127.0.0.1:9 Upload s3://patches/client/");
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(run.err.find("--help"), std::string::npos) << run.err;
    run = RunProgram("tarnwick-publish", work / "out", "--endpoint-url 127.0.0.1:42315 Upload s3://patches/client/");
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("--endpoint-url: 127.0.0.1:42315 names no scheme: write https://127.0.0.1:42315"),
              std::string::npos)
        << run.err;

#ifndef _WIN32
    // A folder that cannot be made: the system's reason with it.
    run = RunProgram("tarnwick-publish", work / "out", "Upload /proc/tarnwick-client");
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find("/proc/tarnwick-client: the folder cannot be created (No such file or directory)."),
              std::string::npos)
        << run.err;
#endif

    // --config /dev/null: no settings file at all, not even the working folder's.
    MakeFile(work / "out", "tarnwick.ini", "[publish]\ntarget = " + one + "\n");
    run = RunProgram("tarnwick-publish", work / "out", "--config /dev/null Upload");
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("TARGET is required"), std::string::npos) << run.err;
}

TEST_F(PublisherTools, VerifyOnDiskExitCodes)
{
    ASSERT_EQ(Build("").exitCode, 0);
    ToolRun run = Verify("");
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "4 archives verified, 0 problems\n");

    fs::remove(work / "out/Upload/a.dll.zip");
    run = Verify("--json Upload");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out.rfind("{\"schema\":1,\"result\":\"problems\",\"archives\":4,\"problems\":1,\"stale\":0,", 0), 0u)
        << run.out;
    EXPECT_NE(run.out.find(",\"problem_list\":[{\"where\":\"a.dll.zip\",\"problem\":\"missing\"}],\"stale_list\":[]}"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(Verify(ShellQuote(work / "nowhere")).exitCode, 2);
    EXPECT_EQ(Verify("--no-such-option").exitCode, 2);
}

#ifndef _WIN32
// Python's http.server serving a folder on 127.0.0.1 for the test's lifetime.
class WebServer : public LocalServer {
public:
    explicit WebServer(const std::string& folder)
        : LocalServer("python3 -m http.server %PORT% --bind 127.0.0.1 --directory " + ShellQuote(folder))
    {
    }
};

TEST_F(PublisherTools, VerifyAgainstAWebServer)
{
    SKIP_WITHOUT_PEERS();
    ASSERT_EQ(Build("").exitCode, 0);
    WebServer server(work / "out/Upload");
    ASSERT_TRUE(server.Up());

    ToolRun run = Verify("--url " + server.Url() + "/");
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out, "4 archives verified, 0 problems\n") << "names with spaces included";

    const std::string b = work / "out/Upload/with space/b c.dat.zip";
    const std::string bytes = ReadFileBytes(b);
    WriteFileBytes(b, bytes + "tail");
    fs::remove(work / "out/Upload/a.dll.zip");
    run = Verify("--url " + server.Url());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find(server.Url() + "/a.dll.zip: not found (HTTP 404)\n"), std::string::npos) << run.out;
    // A body longer than its line says is cut off at the listed size.
    EXPECT_NE(run.out.find(server.Url() + "/with%20space/b%20c.dat.zip: it is larger than the " +
                           std::to_string(bytes.size()) + " bytes the list says; the transfer was cut off\n"),
              std::string::npos)
        << run.out;

    const RefusingPort refusing;
    const int closed = refusing.Port();
    // No server at all is verify's own failure (3), not a problem of the set; the message says
    // what happened.
    run = Verify("--url http://127.0.0.1:" + std::to_string(closed));
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.err, "tarnwick-verify: http://127.0.0.1:" + std::to_string(closed) +
                           "/updates.lst: connection refused by 127.0.0.1:" + std::to_string(closed) +
                           " (no server listens there); nothing was checked\n");
}

// --verify-url checks that the server serves the set just published: a server that serves an
// older copy (a cache, another document root) is exit 3 and not "published", though that copy
// agrees with itself; the target's own folder passes.
TEST_F(PublisherTools, VerifyUrlRefusesAStaleServedSet)
{
    SKIP_WITHOUT_PEERS();
    ASSERT_EQ(Build("--server patch.example.net").exitCode, 0);
    const std::string www = work / "www";
    const std::string stale = work / "stale";
    fs::create_directories(www);
    ToolRun run = RunProgram("tarnwick-publish", work / "out", "Upload " + ShellQuote(www));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    fs::copy(www, stale, fs::copy_options::recursive);  // what a cache keeps of the first set
    MakeFile(chosen, "a.dll", "a changed");
    ASSERT_EQ(Build("--server patch.example.net").exitCode, 0);

    WebServer old(stale);
    ASSERT_TRUE(old.Up());
    run = RunProgram("tarnwick-publish", work / "out", "--json --verify-url " + old.Url() + "/ Upload " + ShellQuote(www));
    EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
    EXPECT_EQ(run.out.find("\"result\":\"published\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"result\":\"error\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"served_problems\":1"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(old.Url() + "/updates.lst"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("another list than the one just published"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFileBytes(www + "/updates.lst"), ReadFileBytes(work / "out/Upload/updates.lst"))
        << "the publish itself went through";

    WebServer current(www);
    ASSERT_TRUE(current.Up());
    run = RunProgram("tarnwick-publish", work / "out", "--json --verify-url " + current.Url() + "/ Upload " + ShellQuote(www));
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("\"served_problems\":0,\"served_problem_list\":[]"), std::string::npos) << run.out;
}

// Containers of one machine share its host name and boot, each with a PID namespace of its own:
// a lock held in another namespace is never taken over (its process number says nothing here),
// also once that holder has gone; one left by an ended process of this namespace is. (A new
// namespace may get the number of one that has ended, and then rightly takes its lock over:
// every process of that namespace has ended with it.)
TEST_F(PublisherTools, ALockIsTakenOverOnlyFromAHolderThatProvablyEnded)
{
    ASSERT_EQ(Build("--server patch.example.net").exitCode, 0);
    const std::string www = work / "www";
    fs::create_directories(www);
    const std::string holderFile = www + "/~tarnwick-lock/holder";
    int signals = 0;
    // A publish holding the lock in the background; its signal file ends it.
    struct Holder {
        std::string Signal;
        int Pid;
    };
    const auto hold = [&](const std::string& wrapper) {
        const std::string signal = work / ("signal-" + std::to_string(++signals));
        const CommandResult started =
            RunCommand(wrapper + " " + ShellQuote(ProgramPath(TARNWICK_BIN_DIR, "tarnwick_hold_target_lock")) + " " +
                       ShellQuote(www) + " " + ShellQuote(signal) + " </dev/null >/dev/null 2>&1 & echo $!");
        EXPECT_TRUE(WaitUntil([&] { return fs::exists(holderFile); })) << "the holder never took the lock";
        return Holder{signal, std::atoi(started.output.c_str())};
    };
    const auto leave = [&](const Holder& holder, const std::string& word) {
        MakeFile(fs::path(holder.Signal).parent_path().string(), fs::path(holder.Signal).filename().string(), word);
        EXPECT_TRUE(WaitUntil([&] { return ProcessEnded(holder.Pid); })) << "the holder did not end";
    };
    const auto publish = [&](const std::string& args) {
        return RunProgram("tarnwick-publish", work / "out", args + " Upload " + ShellQuote(www));
    };

    // A holder of this namespace that ended without releasing it: taken over.
    leave(hold(""), "vanish");
    ASSERT_TRUE(fs::exists(holderFile)) << "the holder left its lock";
    ToolRun run = publish("");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(fs::exists(www + "/~tarnwick-lock"));

    if (::geteuid() != 0 || RunCommand("unshare -fp --mount-proc true").exitCode != 0)
        GTEST_SKIP() << "another PID namespace needs root and unshare";
    MakeFile(chosen, "a.dll", "a changed");
    ASSERT_EQ(Build("--server patch.example.net").exitCode, 0);
    const std::string served = ReadFileBytes(www + "/updates.lst");
    const Holder holder = hold("unshare -fp --mount-proc");
    ASSERT_TRUE(fs::exists(holderFile));
    run = publish("");
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find("held by "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(", process 1, since "), std::string::npos) << "the holder's own number: " << run.err;
    leave(holder, "vanish");
    run = publish("");
    EXPECT_EQ(run.exitCode, 3) << "a holder of another namespace cannot be proved ended: " << run.err;
    EXPECT_EQ(ReadFileBytes(www + "/updates.lst"), served) << "nothing was changed";

    run = publish("--break-lock");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(fs::exists(www + "/~tarnwick-lock"));
    EXPECT_EQ(ReadFileBytes(www + "/updates.lst"), ReadFileBytes(work / "out/Upload/updates.lst"));
}

// A case-insensitive target (NTFS, a share, a Windows server), here a small FUSE file system of
// the tests: a name changed only in letter case outside ASCII, with the same content, is sent
// under its new name, and --prune never deletes the file that name now is.
TEST_F(PublisherTools, ANameChangedInLetterCaseOntoACaseInsensitiveTarget)
{
    const std::string fileSystem = std::string(TARNWICK_SOURCE_DIR) + "/tests/support/case_insensitive_fs.py";
    if (::geteuid() != 0 || !fs::exists("/dev/fuse") || RunCommand("/usr/bin/python3 -c 'import fusepy'").exitCode != 0)
        GTEST_SKIP() << "a FUSE file system needs root, /dev/fuse and python3-fusepy";
    const std::string backing = work / "backing";
    const std::string mount = work / "mount";
    fs::create_directories(backing);
    fs::create_directories(mount);
    RunCommand("/usr/bin/python3 " + ShellQuote(fileSystem) + " " + ShellQuote(backing) + " " + ShellQuote(mount) +
               " </dev/null >/dev/null 2>&1 &");
    struct Unmount {
        std::string at;
        ~Unmount() { RunCommand("fusermount -u " + ShellQuote(at) + " 2>/dev/null"); }
    } unmount{mount};
    for (int i = 0; i < 100 && RunCommand("mountpoint -q " + ShellQuote(mount)).exitCode != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(RunCommand("mountpoint -q " + ShellQuote(mount)).exitCode, 0) << "the file system was not mounted";

    MakeFile(chosen, "\xC3\x84rger.pak", "the same bytes");  // Ärger.pak
    ASSERT_EQ(Build("--server patch.example.net").exitCode, 0);
    ToolRun run = RunProgram("tarnwick-publish", work / "out", "Upload " + ShellQuote(mount));
    ASSERT_EQ(run.exitCode, 0) << run.err;

    fs::rename(chosen + "/\xC3\x84rger.pak", chosen + "/\xC3\xA4rger.pak");  // ärger.pak
    ASSERT_EQ(Build("--server patch.example.net --prune").exitCode, 0);
    run = RunProgram("tarnwick-publish", work / "out", "--prune Upload " + ShellQuote(mount));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("sent \xC3\xA4rger.pak.zip"), std::string::npos) << run.out;
    const ToolRun verify = RunProgram("tarnwick-verify", work.path(), ShellQuote(mount));
    EXPECT_EQ(verify.exitCode, 0) << verify.out;
    EXPECT_TRUE(fs::exists(backing + "/\xC3\xA4rger.pak.zip")) << "the archive is there under its new name";
    EXPECT_FALSE(fs::exists(backing + "/\xC3\x84rger.pak.zip"));
    EXPECT_EQ(ReadFileBytes(backing + "/\xC3\xA4rger.pak.zip"), ReadFileBytes(work / "out/Upload/\xC3\xA4rger.pak.zip"))
        << "the served archive names the file inside as the new list does";
}
#endif

}  // namespace
}  // namespace tarnwick::test
