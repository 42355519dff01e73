// sftp_target_test.cpp -- SFTP as a target: against OpenSSH's sftp-server run directly on pipes
// (no sshd, no root) and, as root, through sshd; both join the contract suite.
#include "target_contract.h"

#include <csignal>
#include <filesystem>
#include <chrono>
#include <thread>
#include <future>
#include <sstream>

#include "builder_test_util.h"
#include "net/sftp/sftp_target.h"
#include "runtime/filesystem.h"
#include "updatelist/temporary_names.h"
#ifndef _WIN32
#include "publish_servers_util.h"
#endif

namespace fs = std::filesystem;

namespace tarnwick::test {
namespace {

// sftp-server in place of ssh: it takes no arguments of ssh's, and serves this machine's files
// on its standard input and output as ssh would relay them. A program in folder that runs it;
// empty when sftp-server is not installed.
std::string sftpServerAsSsh(const std::string& folder)
{
    const std::string server = SftpServerProgram();
    if (server.empty())
        return {};
    const std::string program = folder + "/ssh-is-sftp-server";
    WriteFileBytes(program, "#!/bin/sh\nexec " + server + "\n");
    fs::permissions(program, fs::perms::owner_all);
    return program;
}

std::unique_ptr<IPublishTarget> openOnPipes(TContractWorld& world)
{
#ifdef _WIN32
    world.SkipReason = "the servers of these tests run on Linux";
    return nullptr;
#else
    const std::string program = sftpServerAsSsh(world.Work);
    if (program.empty()) {
        world.SkipReason = "OpenSSH's sftp-server is not installed";
        return nullptr;
    }
    net::TNetworkOptions options;
    options.TimeoutSeconds = 60;
    options.OnProtocolLine = world.OnProtocolLine;
    options.Sftp.SshProgram = program;
    std::string why;
    return net::OpenSftpTarget(*net::ParseTargetUrl("sftp://localhost" + world.Served + "/", why), options);
#endif
}

std::unique_ptr<IPublishTarget> openThroughSshd(TContractWorld& world)
{
#ifdef _WIN32
    world.SkipReason = "the servers of these tests run on Linux";
    return nullptr;
#else
    if (const std::string missing = SshServerMissing(); !missing.empty()) {
        world.SkipReason = missing;
        return nullptr;
    }
    auto ssh = std::make_shared<SshServer>();
    world.Kept.push_back(ssh);
    net::TNetworkOptions options;
    options.TimeoutSeconds = 60;
    options.OnProtocolLine = world.OnProtocolLine;
    options.Sftp.Identity = ssh->Identity();
    options.Sftp.KnownHosts = ssh->KnownHosts();
    options.Login.User = ssh->User();
    std::string why;
    return net::OpenSftpTarget(
        *net::ParseTargetUrl("sftp://127.0.0.1:" + std::to_string(ssh->Port()) + world.Served + "/", why), options);
#endif
}

const TContractTarget kOnPipes{"SftpOnPipes", openOnPipes};
const TContractTarget kThroughSshd{"Sftp", openThroughSshd};
TARNWICK_JOIN_CONTRACT(Sftp, kOnPipes, kThroughSshd);
INSTANTIATE_TEST_SUITE_P(Sftp, SftpPublish, ::testing::Values(kOnPipes, kThroughSshd), ContractTargetName);

#ifndef _WIN32
// Ctrl-C in a terminal: SIGINT to the whole foreground process group, the publish and whatever it
// started there. No ssh of the publish is in that group, so the publish unwinds: exit 130, the
// report says interrupted, the served set is one set whole, no temporary file and no lock left.
TEST(SftpPublish, CtrlCToTheProcessGroupUnwindsThePublish)
{
    TempDir work;
    const std::string program = sftpServerAsSsh(work.path());
    if (program.empty())
        GTEST_SKIP() << "OpenSSH's sftp-server is not installed";
    const std::string chosen = work / "client";
    MakeFile(chosen, "Fernpatch.exe", "updater");
    for (int i = 0; i < 1500; ++i)
        MakeFile(chosen, "d" + std::to_string(i % 50) + "/f" + std::to_string(i) + ".dat", RandomBytes(2000, i));
    MakeFile(work.path(), "out/");
    const auto build = [&] {
        RecorderView view;
        view.Folder = chosen;
        BuildIn(work / "out", view);
    };
    build();
    const std::string www = work / "www";
    const std::string publish = ShellQuote(ProgramPath(TARNWICK_BIN_DIR, "tarnwick-publish")) + " --json --ssh " +
                                ShellQuote(program) + " " + ShellQuote(work / "out/Upload") + " " +
                                ShellQuote("sftp://localhost" + www + "/");
    ASSERT_EQ(RunCommand("NETRC=/nonexistent " + publish + " >/dev/null 2>&1").exitCode, 0);
    // The publish leads a process group of its own, as a terminal's foreground job does. It
    // pauses once archives have arrived under temporary names, and Ctrl-C comes then.
    for (int i = 0; i < 1500; ++i)
        MakeFile(chosen, "d" + std::to_string(i % 50) + "/f" + std::to_string(i) + ".dat", RandomBytes(2000, 5000 + i));
    build();
    const std::string group = work / "group";
    const std::string paused = work / "paused";
    auto running = std::async(std::launch::async, [&] {
        return RunCommand("NETRC=/nonexistent TARNWICK_PAUSE_AT=sent:" + ShellQuote(paused) + " setsid -w sh -c " +
                          ShellQuote("echo $$ > " + ShellQuote(group) + "; exec " + publish + " >" +
                                     ShellQuote(work / "report") + " 2>" + ShellQuote(work / "said")) +
                          "; echo $?");
    });
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(paused); })) << "the publish never sent an archive";
    const std::string leader = ReadFileBytes(group).substr(0, ReadFileBytes(group).find('\n'));
    ASSERT_EQ(::kill(-std::stoi(leader), SIGINT), 0);  // to the whole group, as a terminal sends it
    const CommandResult ended = running.get();
    const std::string report = ReadFileBytes(work / "report");
    EXPECT_EQ(ended.output, "130\n") << ReadFileBytes(work / "said");
    EXPECT_NE(report.find("\"result\":\"interrupted\""), std::string::npos) << report;
    for (const auto& entry : fs::recursive_directory_iterator(www)) {
        EXPECT_FALSE(IsTemporaryName(entry.path().filename().string())) << entry.path() << " left behind";
        EXPECT_EQ(entry.path().filename().string().find("~tarnwick-lock"), std::string::npos) << "the lock was left";
    }
    const CommandResult verify =
        RunCommand(ShellQuote(ProgramPath(TARNWICK_BIN_DIR, "tarnwick-verify")) + " " + ShellQuote(www) + " 2>&1");
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
}
#endif

#ifndef _WIN32
// A target whose folder is a file, or lies below one, is called what it is, not "no such file".
TEST(SftpTarget, ARootThatIsAFileIsSaidToBeOne)
{
    TempDir work;
    const std::string program = sftpServerAsSsh(work.path());
    if (program.empty())
        GTEST_SKIP() << "OpenSSH's sftp-server is not installed";
    WriteFileBytes(work / "afile", "a file");
    net::TNetworkOptions options;
    options.Sftp.SshProgram = program;
    const struct {
        std::string root;
        std::string said;
    } cases[] = {
        {work / "afile", ": not a folder (a file stands there)"},
        {work / "afile/sub", ": the target folder cannot be made: " + (work / "afile") + " is not a folder (a file stands there)"},
    };
    for (const auto& c : cases) {
        std::string why;
        const auto url = net::ParseTargetUrl("sftp://localhost" + c.root + "/", why);
        ASSERT_TRUE(url) << why;
        try {
            net::OpenSftpTarget(*url, options)->MakeRoot();
            ADD_FAILURE() << c.root << " was made";
        } catch (const ETargetError& e) {
            EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
        }
    }
}
#endif

#ifndef _WIN32
// The set of a real installation over SFTP with the default settings: four sessions at once
// over a thousand folders (a publish that waited on its own pipes once stopped here for good).
TEST(SftpPublish, ThousandsOfArchivesInAThousandFolders)
{
    TempDir work;
    const std::string program = sftpServerAsSsh(work.path());
    if (program.empty())
        GTEST_SKIP() << "OpenSSH's sftp-server is not installed";
    const std::string chosen = work / "client";
    MakeFile(chosen, "Fernpatch.exe", "updater");
    for (int i = 0; i < 3000; ++i)
        MakeFile(chosen, "d" + std::to_string(i % 1000) + "/f" + std::to_string(i) + ".dat", std::to_string(i));
    MakeFile(work.path(), "out/");
    RecorderView view;
    view.Folder = chosen;
    BuildIn(work / "out", view);
    net::TNetworkOptions options;
    options.Sftp.SshProgram = program;
    std::string why;
    const auto url = net::ParseTargetUrl("sftp://localhost" + (work / "www") + "/", why);
    ASSERT_TRUE(url) << why;
    const auto target = net::OpenSftpTarget(*url, options);
    const TPublishReport report = Publish((work / "out") + "/Upload", *target, {});
    EXPECT_EQ(report.Uploaded.size(), 3001u);
    EXPECT_EQ(ReadFileBytes(work / "www/updates.lst"), ReadFileBytes(work / "out/Upload/updates.lst"));
    EXPECT_EQ(Publish((work / "out") + "/Upload", *target, {}).Uploaded.size(), 0u);
}
#endif


#ifndef _WIN32
// A netrc password reaches ssh only when keys do not log in, through a file of the user's that
// is gone once the login is: never in the environment that ssh and its children (a
// ProxyCommand, a Match exec) inherit. The ssh here writes down the environment of every start
// and, unless told that keys log in, lets in only the password its askpass program gives.
TEST(SftpPublish, ThePasswordIsHandedToSshOnlyWhenKeysDoNotLogIn)
{
    TempDir work;
    const std::string server = SftpServerProgram();
    if (server.empty())
        GTEST_SKIP() << "OpenSSH's sftp-server is not installed";
    const std::string chosen = work / "client";
    MakeFile(chosen, "Fernpatch.exe", "updater");
    MakeFile(chosen, "a.dll", "a");
    MakeFile(work.path(), "out/");
    RecorderView view;
    view.Folder = chosen;
    BuildIn(work / "out", view);

    const std::string secret = "Sekr3t-PW";
    const std::string home = work / "home";
    MakeFile(home, ".netrc", "machine localhost login bob password " + secret + "\n");
    fs::permissions(home + "/.netrc", fs::perms::owner_read | fs::perms::owner_write);
    const std::string seen = work / "seen";
    fs::create_directories(seen);
    const std::string ssh = work / "ssh";
    const auto publish = [&](bool keysLogIn) {
        const std::string passwordOnly =
            "[ -n \"$SSH_ASKPASS\" ] || { echo 'Permission denied (publickey,password).' >&2; exit 255; }\n"
            "[ \"$(\"$SSH_ASKPASS\" 'bob@localhost password: ')\" = " + secret +
            " ] || { echo 'Permission denied (password).' >&2; exit 255; }\n"
            "echo \"$TARNWICK_PASSWORD_HELPER\" >> " + ShellQuote(seen + "/files") + "\n";
        WriteFileBytes(ssh, "#!/bin/sh\nenv > " + ShellQuote(seen) + "/start.$$\n" + (keysLogIn ? "" : passwordOnly) +
                                "exec " + server + "\n");
        fs::permissions(ssh, fs::perms::owner_all);
        return RunCommand("cd " + ShellQuote(work / "out") + " && HOME=" + ShellQuote(home) + " " +
                          ShellQuote(ProgramPath(TARNWICK_BIN_DIR, "tarnwick-publish")) + " --ssh " + ShellQuote(ssh) +
                          " Upload " + ShellQuote("sftp://localhost" + (work / "www") + "/") + " 2>&1");
    };
    const auto environments = [&] {
        std::string all;
        for (const auto& entry : fs::directory_iterator(seen))
            if (entry.path().filename().string().rfind("start.", 0) == 0) {
                all += ReadFileBytes(entry.path().string()) + "--\n";
                fs::remove(entry.path());
            }
        return all;
    };

    CommandResult run = publish(false);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadFileBytes(work / "www/updates.lst"), ReadFileBytes(work / "out/Upload/updates.lst"));
    std::string starts = environments();
    EXPECT_EQ(starts.find(secret), std::string::npos) << "the password in ssh's environment";
    EXPECT_NE(starts.find("SSH_ASKPASS="), std::string::npos) << "the password was never offered";
    std::istringstream files(ReadFileBytes(seen + "/files"));
    int logins = 0;
    for (std::string file; std::getline(files, file); ++logins)
        EXPECT_FALSE(file.empty() || fs::exists(file)) << file << ": the password's file outlived the login";
    EXPECT_GT(logins, 0);

    // Keys log in: the password is not handed to ssh at all.
    MakeFile(chosen, "a.dll", "a changed");
    BuildIn(work / "out", view);
    run = publish(true);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    starts = environments();
    EXPECT_EQ(starts.find("SSH_ASKPASS="), std::string::npos) << starts;
    EXPECT_EQ(starts.find("TARNWICK_PASSWORD"), std::string::npos) << starts;
}
#endif

#ifndef _WIN32
// sftp://HOST/~/patch/ is patch/ below the folder the login starts in (here sftp-server's working
// folder); sftp://HOST with no folder is refused before anything is asked of the server.
TEST(SftpPublish, BelowTheLoginsHomeFolderAndNeverTheServersRoot)
{
    TempDir work;
    const std::string program = sftpServerAsSsh(work.path());
    if (program.empty())
        GTEST_SKIP() << "OpenSSH's sftp-server is not installed";
    MakeFile(work / "client", "Fernpatch.exe", "updater");
    MakeFile(work / "client", "data/a.dat", "a");
    MakeFile(work.path(), "out/");
    RecorderView view;
    view.Folder = work / "client";
    BuildIn(work / "out", view);
    MakeFile(work.path(), "home/");
    const auto publish = [&](const std::string& target) {
        return RunCommand("cd " + ShellQuote(work / "home") + " && NETRC=/nonexistent " +
                          ShellQuote(ProgramPath(TARNWICK_BIN_DIR, "tarnwick-publish")) + " --ssh " + ShellQuote(program) +
                          " " + ShellQuote(work / "out/Upload") + " " + ShellQuote(target) + " 2>&1");
    };
    for (const char* target : {"sftp://localhost", "sftp://localhost/"}) {
        const CommandResult refused = publish(target);
        EXPECT_EQ(refused.exitCode, 2) << refused.output;
        EXPECT_NE(refused.output.find(std::string(target) + ": the URL names no folder"), std::string::npos)
            << refused.output;
        EXPECT_NE(refused.output.find("sftp://localhost/~/patch/ (below the login's home folder)"), std::string::npos)
            << refused.output;
    }
    EXPECT_TRUE(fs::is_empty(work / "home")) << "nothing was written";
    const CommandResult run = publish("sftp://localhost/~/patch/");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const CommandResult verify = RunCommand(ShellQuote(ProgramPath(TARNWICK_BIN_DIR, "tarnwick-verify")) + " " +
                                            ShellQuote(work / "home/patch") + " 2>&1");
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
}
#endif

}  // namespace
}  // namespace tarnwick::test
