// publish_servers_test.cpp -- tarnwick-publish run as a program against real servers on
// 127.0.0.1 (pure-ftpd with plain FTP, explicit and implicit TLS, and OpenSSH's sshd) and a
// folder. The servers write into folders of this machine, which the tests read directly: what
// was sent (by the files' inodes and times, and pure-ftpd's transfer log), what the program
// says, and what two programs at once leave.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <thread>

#include "updatelist/temporary_names.h"
#include "builder_test_util.h"
#include "publish_servers_util.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace tarnwick::test {
namespace {

enum class Protocol { Ftp, Ftpes, Ftps, Sftp, Folder };

std::string protocolName(const ::testing::TestParamInfo<Protocol>& info)
{
    switch (info.param) {
    case Protocol::Ftp: return "Ftp";
    case Protocol::Ftpes: return "Ftpes";
    case Protocol::Ftps: return "Ftps";
    case Protocol::Sftp: return "Sftp";
    case Protocol::Folder: return "Folder";
    }
    return {};
}

// Which file is which on the server: a file sent again is a new file there.
using Identities = std::map<std::string, std::pair<ino_t, std::int64_t>>;

class PublishToServer : public ::testing::TestWithParam<Protocol> {
protected:
    void SetUp() override
    {
        const std::string missing = folder() ? std::string() : sftp() ? SshServerMissing() : FtpServerMissing();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        ::setenv("NETRC", (work / "no-netrc").c_str(), 1);
        if (sftp())
            ::unsetenv("TARNWICK_PASSWORD");
        else
            ::setenv("TARNWICK_PASSWORD", FtpServer::kPassword, 1);
        MakeFile(chosen, "Fernpatch.exe", "updater");
        for (int i = 0; i < 9; ++i)
            MakeFile(chosen, "d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".dat", RandomBytes(4000, i));
        MakeFile(work.path(), "out/");
        fs::create_directories(folder() ? game : served);
        Build();
        StartServer();
    }
    void TearDown() override
    {
        ::unsetenv("TARNWICK_PASSWORD");
        ::unsetenv("NETRC");
    }

    bool sftp() const { return GetParam() == Protocol::Sftp; }
    bool folder() const { return GetParam() == Protocol::Folder; }
    void StartServer(const std::string& sshOptions = "")
    {
        if (folder())
            return;
        if (sftp())
            ssh = std::make_unique<SshServer>(sshOptions);
        else
            ftp = std::make_unique<FtpServer>(served, GetParam() == Protocol::Ftps);
    }
    void Build()
    {
        const ToolRun run = RunProgram("tarnwick-build", work / "out", ShellQuote(chosen));
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    std::string Url() const
    {
        switch (GetParam()) {
        case Protocol::Ftp: return "ftp://" + std::string(FtpServer::kUser) + "@127.0.0.1:" + std::to_string(ftp->Port()) + "/game/";
        case Protocol::Ftpes: return "ftpes://" + std::string(FtpServer::kUser) + "@127.0.0.1:" + std::to_string(ftp->Port()) + "/game/";
        case Protocol::Ftps: return "ftps://" + std::string(FtpServer::kUser) + "@127.0.0.1:" + std::to_string(ftp->Port()) + "/game/";
        case Protocol::Sftp: return "sftp://" + ssh->User() + "@127.0.0.1:" + std::to_string(ssh->Port()) + game + "/";
        case Protocol::Folder: return game;
        }
        return {};
    }
    std::string Options() const
    {
        if (sftp())
            return "--identity " + ShellQuote(ssh->Identity()) + " --known-hosts " + ShellQuote(ssh->KnownHosts()) + " ";
        if (GetParam() == Protocol::Ftpes || GetParam() == Protocol::Ftps)
            return "--ca-file " + ShellQuote(ftp->CaFile()) + " ";
        return {};
    }
    ToolRun Publish(const std::string& args = "")
    {
        return RunProgram("tarnwick-publish", work.path(), Options() + args + " " + ShellQuote(upload) + " " + ShellQuote(Url()));
    }
    void ExpectServedIsTheSet()
    {
        const ToolRun run = RunProgram("tarnwick-verify", work.path(), ShellQuote(game));
        EXPECT_EQ(run.exitCode, 0) << run.out;
        EXPECT_EQ(ReadFileBytes(game + kSep + "updates.lst"), ReadFileBytes(upload + kSep + "updates.lst"));
        for (const auto& [path, file] : SnapshotTree(game))
            EXPECT_EQ(path.find("~tarnwick-"), std::string::npos) << path << " left behind";
    }
    Identities Served() const
    {
        Identities files;
        for (const auto& [path, file] : SnapshotTree(game)) {
            struct stat st {};
            ::stat((game + "/" + path).c_str(), &st);
            files[path] = {st.st_ino, static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
        }
        return files;
    }
    // The archives that are new files on the server since before.
    static std::vector<std::string> Sent(const Identities& before, const Identities& after)
    {
        std::vector<std::string> sent;
        for (const auto& [path, id] : after)
            if (path != "updates.lst" && (!before.count(path) || before.at(path) != id))
                sent.push_back(path);
        return sent;
    }

    TempDir work;
    std::string chosen = work / "client";
    std::string upload = (work / "out") + kSep + "Upload";
    std::string served = work / "served";
    std::string game = served + "/game";
    std::unique_ptr<FtpServer> ftp;
    std::unique_ptr<SshServer> ssh;
};

TEST_P(PublishToServer, WhatTheServerHoldsIsNotSentAgain)
{
    ToolRun run = Publish();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("10 archives sent"), std::string::npos) << run.out;
    ExpectServedIsTheSet();
    const Identities first = Served();
    const int uploads = ftp ? ftp->Uploads() : 0;

    // Nothing changed: nothing is sent, not even the list (the server holds this very one).
    run = Publish("--json");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind("{\"schema\":1,\"result\":\"nothing-to-do\"", 0), 0u) << run.out;
    EXPECT_EQ(Sent(first, Served()), std::vector<std::string>{});
    if (ftp)
        EXPECT_EQ(ftp->Uploads(), uploads) << "nothing";

    // One file changed: its archive and the list.
    MakeFile(chosen, "d1/f4.dat", "changed");
    Build();
    const Identities second = Served();
    run = Publish();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Sent(second, Served()), std::vector<std::string>{"d1/f4.dat.zip"});
    if (ftp)
        EXPECT_EQ(ftp->Uploads(), uploads + 3) << "the archive, the record of the switch, the list";
    ExpectServedIsTheSet();
}

TEST_P(PublishToServer, TheProgramsDryRunAndPruneSayWhatTheyDo)
{
    ASSERT_EQ(Publish().exitCode, 0);
    MakeFile(game, "own.txt", "the publisher's own file");
    fs::remove_all(chosen + "/d2");
    MakeFile(chosen, "d0/new.dat", "new");
    Build();
    const TreeSnapshot before = SnapshotTree(game);
    ToolRun run = Publish("--dry-run --prune");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("would send d0/new.dat.zip"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("would delete d2/f2.dat.zip"), std::string::npos) << run.out;
    EXPECT_EQ(SnapshotTree(game), before);

    run = Publish("--prune");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(fs::exists(game + "/d2")) << "its archives, then the folder left empty";
    EXPECT_TRUE(fs::exists(game + "/own.txt"));
    ExpectServedIsTheSet();
}

// The server goes away while archives are being sent: the players' set stays as it was; the next
// publish completes it and removes what the interrupted one left.
TEST_P(PublishToServer, AServerStoppedInTheMiddleLeavesTheOldSetAndTheNextPublishCompletesIt)
{
    if (folder())  // what only a server shows: a login, its protocol, its going away, its refusals
        GTEST_SKIP() << "a folder has no server: the folder's own tests and the contract suite cover it";
    ASSERT_EQ(Publish().exitCode, 0);
    const TreeSnapshot old = SnapshotTree(game);
    // Enough to send that the server is stopped long before the last one has arrived: 80 MB
    // (transfers take milliseconds each).
    for (int i = 0; i < 40; ++i)
        MakeFile(chosen, "d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".dat", RandomBytes(2000000, 500 + i));
    Build();

    // Four transfers at once (SFTP: four sessions), each bounded by --timeout: sessions that die
    // with the server leave the pool, and no transfer waits for one without end. The publish
    // pauses once the first archives have arrived under temporary names; the server is stopped
    // there, and the publish let go.
    const std::string paused = work / "paused";
    std::future<ToolRun> publishing;
    {
        const ScopedEnv pause("TARNWICK_PAUSE_AT", ("sent:" + paused).c_str());
        publishing = std::async(std::launch::async, [&] { return Publish("--jobs 4 --timeout 20"); });
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(paused); })) << "the publish never sent an archive";
    }
    sftp() ? ssh->Stop() : ftp->Stop();  // the server and its sessions
    fs::remove(paused);
    const auto stopped = std::chrono::steady_clock::now();
    const ToolRun interrupted = publishing.get();
    // It ends as its connections do: over SFTP not at the --timeout of 20 s that bounds any wait
    // for a session, and never without end.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(sftp() ? 15 : 60))
        << "the publish waited for its connections";
    EXPECT_EQ(interrupted.exitCode, 3) << interrupted.out << interrupted.err;
    EXPECT_NE(interrupted.err.find("127.0.0.1"), std::string::npos) << interrupted.err;
    for (const auto& [path, file] : old)
        EXPECT_EQ(SnapshotTree(game)[path], file) << path << " changed under the players";

    sftp() ? ssh->Start() : ftp->Start();
    const ToolRun completed = Publish();
    EXPECT_EQ(completed.exitCode, 0) << completed.err;
    ExpectServedIsTheSet();
}

TEST_P(PublishToServer, AWrongLoginOrAnUnknownHostSendsNothing)
{
    if (folder())  // what only a server shows: a login, its protocol, its going away, its refusals
        GTEST_SKIP() << "a folder has no server: the folder's own tests and the contract suite cover it";
    ASSERT_EQ(Publish().exitCode, 0);
    MakeFile(chosen, "d0/new.dat", "new");
    Build();
    const TreeSnapshot before = SnapshotTree(game);
    if (sftp()) {
        // No key that the server takes, and a wrong password.
        ::setenv("TARNWICK_PASSWORD", "wrong", 1);
        ToolRun run = RunProgram("tarnwick-publish", work.path(), "--known-hosts " + ShellQuote(ssh->KnownHosts()) +
                                                                     " --identity " + ShellQuote(chosen + "/Fernpatch.exe") + " " +
                                                                     ShellQuote(upload) + " " + ShellQuote(Url()) + " </dev/null");
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_NE(run.err.find("refused the login"), std::string::npos) << run.err;
        // An empty known_hosts: the key's fingerprint is named and nothing is sent.
        MakeFile(work.path(), "empty_known_hosts", "");
        run = RunProgram("tarnwick-publish", work.path(), "--identity " + ShellQuote(ssh->Identity()) + " --known-hosts " +
                                                              ShellQuote(work / "empty_known_hosts") + " " + ShellQuote(upload) + " " + ShellQuote(Url()));
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_NE(run.err.find(ssh->Fingerprint()), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("(ssh-keyscan -p " + std::to_string(ssh->Port()) + " 127.0.0.1 prints it)"),
                  std::string::npos)
            << run.err;
        // No --known-hosts, and $HOME elsewhere (as on CI runners): the message names the file
        // ssh actually reads, the account's, not "~/.ssh/known_hosts".
        const CommandResult resolved = RunCommand("ssh -G -- 127.0.0.1 2>/dev/null | sed -n 's/^userknownhostsfile \\([^ ]*\\).*/\\1/p'");
        std::string accountFile = resolved.output;
        while (!accountFile.empty() && accountFile.back() == '\n')
            accountFile.pop_back();
        MakeFile(work.path(), "elsewhere/");
        const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
        ::setenv("HOME", (work / "elsewhere").c_str(), 1);
        run = RunProgram("tarnwick-publish", work.path(), "--identity " + ShellQuote(ssh->Identity()) + " " +
                                                              ShellQuote(upload) + " " + ShellQuote(Url()) + " </dev/null");
        ::setenv("HOME", home.c_str(), 1);
        EXPECT_EQ(run.exitCode, 3);
        if (!accountFile.empty())
            EXPECT_NE(run.err.find("is not in " + accountFile + ";"), std::string::npos) << accountFile << "\n" << run.err;
        EXPECT_EQ(run.err.find("~/.ssh"), std::string::npos) << run.err;
    } else {
        ::setenv("TARNWICK_PASSWORD", "wrong", 1);
        ToolRun run = Publish();
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_NE(run.err.find("refused the login of publisher"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("wrong"), run.err.find("wrong user name")) << "never the password: " << run.err;
        if (GetParam() == Protocol::Ftpes || GetParam() == Protocol::Ftps) {
            // A certificate no authority vouches for.
            ::setenv("TARNWICK_PASSWORD", FtpServer::kPassword, 1);
            run = RunProgram("tarnwick-publish", work.path(), ShellQuote(upload) + " " + ShellQuote(Url()));
            EXPECT_EQ(run.exitCode, 3);
            EXPECT_NE(run.err.find("certificate"), std::string::npos) << run.err;
        }
    }
    EXPECT_EQ(SnapshotTree(game), before);

    if (!sftp()) {
        // No password anywhere and no terminal to ask on: said so, not "a wrong password".
        ::unsetenv("TARNWICK_PASSWORD");
        MakeFile(work.path(), "empty-netrc", "");
        ::setenv("NETRC", (work / "empty-netrc").c_str(), 1);
        ToolRun none = RunProgram("tarnwick-publish", work.path(), Options() + ShellQuote(upload) + " " +
                                                                       ShellQuote(Url()) + " </dev/null");
        EXPECT_EQ(none.exitCode, 3);
        EXPECT_NE(none.err.find("no password found (looked in TARNWICK_PASSWORD, then the netrc file " + (work / "empty-netrc")),
                  std::string::npos)
            << none.err;
        // The netrc file gives the user and the password when neither the URL nor the
        // environment does; an empty TARNWICK_PASSWORD (a CI secret that is not set) counts as
        // none.
        ::setenv("TARNWICK_PASSWORD", "", 1);
        MakeFile(work.path(), "netrc", "machine 127.0.0.1\n  login " + std::string(FtpServer::kUser) + "\n  password " +
                                           FtpServer::kPassword + "\n");
        ::setenv("NETRC", (work / "netrc").c_str(), 1);
        std::string url = Url();
        url.erase(url.find("://") + 3, std::string(FtpServer::kUser).size() + 1);
        const std::string command = Options() + ShellQuote(upload) + " " + ShellQuote(url) + " </dev/null";
        fs::permissions(work / "netrc", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
        ToolRun run = RunProgram("tarnwick-publish", work.path(), command);
        EXPECT_EQ(run.exitCode, 2) << "a password others can read is no secret: " << run.err;
        EXPECT_NE(run.err.find("chmod 600"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(FtpServer::kPassword), std::string::npos) << run.err;
        fs::permissions(work / "netrc", fs::perms::owner_read | fs::perms::owner_write);
        run = RunProgram("tarnwick-publish", work.path(), command);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        ExpectServedIsTheSet();
    }
}

// -v shows the protocol: FTP's commands and replies, SFTP's requests; never the password.
TEST_P(PublishToServer, VerboseShowsTheProtocolButNeverThePassword)
{
    if (folder())  // what only a server shows: a login, its protocol, its going away, its refusals
        GTEST_SKIP() << "a folder has no server: the folder's own tests and the contract suite cover it";
    const ToolRun run = Publish("-v");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    if (sftp()) {
        EXPECT_NE(run.err.find("tarnwick-publish: sftp: rename "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("tarnwick-publish: sftp: write "), std::string::npos) << run.err;
    } else {
        EXPECT_NE(run.err.find("tarnwick-publish: > STOR "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("tarnwick-publish: > RNTO "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("tarnwick-publish: < 2"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("PASS ****"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(FtpServer::kPassword), std::string::npos) << "the password was shown";
    }
    ExpectServedIsTheSet();
}

// A target folder that cannot be made (a file stands where one of its folders goes): the
// publish stops before anything is sent, saying so about the target's URL.
TEST_P(PublishToServer, ATargetFolderThatCannotBeMadeIsSaidSo)
{
    if (folder())  // what only a server shows: a login, its protocol, its going away, its refusals
        GTEST_SKIP() << "a folder has no server: the folder's own tests and the contract suite cover it";
    MakeFile(game, "blocker", "a file where a folder would go");
    const TreeSnapshot before = SnapshotTree(game);
    const ToolRun run = RunProgram("tarnwick-publish", work.path(),
                                   Options() + ShellQuote(upload) + " " + ShellQuote(Url() + "blocker/client/"));
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("blocker/client/: the target folder"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("cannot be made"), std::string::npos) << run.err;
    EXPECT_EQ(SnapshotTree(game), before);
}

// A long TMPDIR leaves ssh no room for the socket of the shared connection (a socket's path holds
// 107 bytes, and ssh listens on it with 17 more first): the sessions share one all the same,
// through a folder below the system's temporary folder, and the publish goes through.
TEST_P(PublishToServer, ALongTemporaryFolderPathStillPublishesOverSftp)
{
    if (!sftp())
        GTEST_SKIP() << "ssh's shared connection is SFTP's alone";
    // The run's folder below TMPDIR is some 20 bytes longer than TMPDIR: these lengths put its
    // socket's path on both sides of the limit.
    for (std::size_t length = 60; length <= 96; length += 6) {
        SCOPED_TRACE(length);
        std::string longTemp = work / "t";
        while (longTemp.size() < length)
            longTemp += "x";
        fs::create_directories(longTemp);
        MakeFile(chosen, "d0/changed.dat", "change " + std::to_string(length));
        Build();
        ToolRun run;
        {
            const ScopedEnv temp("TMPDIR", longTemp.c_str());
            run = Publish("-v --jobs 4");
        }
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err.find("unix_listener"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("logs in on its own"), std::string::npos) << "one shared connection: " << run.err;
        ExpectServedIsTheSet();
    }
}

// Two publishes of different sets to one server, started together, twice: each publishes or
// stops at the lock (exit 3, naming it), and the server then holds one set whole.
TEST_P(PublishToServer, TwoPublishesStartedTogetherNeverMixTheirSets)
{
    const std::string other = work / "other";
    MakeFile(other, "Fernpatch.exe", "another updater");
    for (int i = 0; i < 20; ++i)
        MakeFile(other, "e/g" + std::to_string(i) + ".dat", RandomBytes(6000, 500 + i));
    MakeFile(work.path(), "out2/");
    ASSERT_EQ(RunProgram("tarnwick-build", work / "out2", ShellQuote(other)).exitCode, 0);
    const std::string upload2 = (work / "out2") + kSep + "Upload";
    const std::string publish = ShellQuote(ProgramPath(TARNWICK_BIN_DIR, "tarnwick-publish")) + " " + Options();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const CommandResult r = RunCommand(
            ChangeDirCommand(work.path()) + " && (" + publish + ShellQuote(upload) + " " + ShellQuote(Url()) +
            " >/dev/null 2>" + ShellQuote(work / "e1") + " </dev/null & " + publish + ShellQuote(upload2) + " " +
            ShellQuote(Url()) + " >/dev/null 2>" + ShellQuote(work / "e2") + " </dev/null; b=$?; wait $!; echo $? $b)");
        const std::string errors = ReadFileBytes(work / "e1") + ReadFileBytes(work / "e2");
        EXPECT_TRUE(r.output == "0 0\n" || r.output == "0 3\n" || r.output == "3 0\n") << r.output << errors;
        if (r.output != "0 0\n")
            EXPECT_NE(errors.find("another publish is using this target"), std::string::npos) << errors;
        const ToolRun verify = RunProgram("tarnwick-verify", work.path(), ShellQuote(game));
        EXPECT_EQ(verify.exitCode, 0) << verify.out;
        const std::string list = ReadFileBytes(game + kSep + "updates.lst");
        EXPECT_TRUE(list == ReadFileBytes(upload + kSep + "updates.lst") ||
                    list == ReadFileBytes(upload2 + kSep + "updates.lst"));
        for (const auto& [path, file] : SnapshotTree(game))
            EXPECT_EQ(path.find("~tarnwick-"), std::string::npos) << path << " left behind";
    }
}

TEST_P(PublishToServer, AServerThatRefusesAWriteLeavesTheSetAsItWas)
{
    if (folder())  // what only a server shows: a login, its protocol, its going away, its refusals
        GTEST_SKIP() << "a folder has no server: the folder's own tests and the contract suite cover it";
    ASSERT_EQ(Publish().exitCode, 0);
    MakeFile(chosen, "d0/f0.dat", "changed");
    Build();
    const TreeSnapshot before = SnapshotTree(game);
    if (sftp()) {
        ssh->Stop();
        StartServer("-R");  // read-only
    } else {
        fs::permissions(game + "/d0", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
    const ToolRun run = Publish();
    EXPECT_EQ(run.exitCode, 3);
    // A read-only server refuses the first write: the lock's folder.
    EXPECT_NE(run.err.find(sftp() ? "~tarnwick-lock: permission denied" : "d0"), std::string::npos) << run.err;
    EXPECT_EQ(SnapshotTree(game), before);
    fs::permissions(game + "/d0", fs::perms::owner_write, fs::perm_options::add);
}

INSTANTIATE_TEST_SUITE_P(Servers, PublishToServer,
                         ::testing::Values(Protocol::Ftp, Protocol::Ftpes, Protocol::Ftps, Protocol::Sftp, Protocol::Folder),
                         protocolName);

// One set to a folder, an FTP server and an SFTP server in one command: each serves the set,
// a run with nothing changed sends nothing anywhere, and the JSON report has an object for each.
TEST(PublishToSeveralServers, AFolderAnFtpServerAndAnSftpServerInOneCommand)
{
    for (const std::string& missing : {FtpServerMissing(), SshServerMissing()})
        if (!missing.empty())
            GTEST_SKIP() << missing;
    TempDir work;
    const std::string chosen = work / "client";
    MakeFile(chosen, "Fernpatch.exe", "updater");
    for (int i = 0; i < 9; ++i)
        MakeFile(chosen, "d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".dat", RandomBytes(4000, i));
    MakeFile(work.path(), "out/");
    ASSERT_EQ(RunProgram("tarnwick-build", work / "out", "--server patch.example.net " + ShellQuote(chosen)).exitCode, 0);
    const std::string upload = work / "out/Upload";
    const std::string folder = work / "mirror";
    fs::create_directories(folder);
    fs::create_directories(work / "ftp");
    fs::create_directories(work / "sftp");
    FtpServer ftp(work / "ftp");
    SshServer ssh;
    const std::string targets =
        ShellQuote(folder) + " " + ShellQuote("ftpes://" + std::string(FtpServer::kUser) + "@127.0.0.1:" + std::to_string(ftp.Port()) + "/game/") +
        " " + ShellQuote("sftp://" + ssh.User() + "@127.0.0.1:" + std::to_string(ssh.Port()) + (work / "sftp/game") + "/");
    const std::string options = "--ca-file " + ShellQuote(ftp.CaFile()) + " --identity " + ShellQuote(ssh.Identity()) +
                                " --known-hosts " + ShellQuote(ssh.KnownHosts()) + " ";
    const auto run = [&](const std::string& args) {
        const CommandResult r = RunCommand("cd " + ShellQuote(work.path()) + " && NETRC=/nonexistent TARNWICK_PASSWORD=" +
                                           std::string(FtpServer::kPassword) + " " +
                                           ShellQuote(ProgramPath(TARNWICK_BIN_DIR, "tarnwick-publish")) + " " + options +
                                           args + " " + ShellQuote(upload) + " " + targets + " 2>&1");
        return r;
    };
    CommandResult first = run("");
    ASSERT_EQ(first.exitCode, 0) << first.output;
    EXPECT_NE(first.output.find("Published to 3 targets"), std::string::npos) << first.output;
    for (const std::string& served : {folder, work / "ftp/game", work / "sftp/game"}) {
        const ToolRun verify = RunProgram("tarnwick-verify", work.path(), ShellQuote(served));
        EXPECT_EQ(verify.exitCode, 0) << served << ": " << verify.out;
        EXPECT_EQ(ReadFileBytes(served + "/updates.lst"), ReadFileBytes(upload + "/updates.lst")) << served;
    }
    const CommandResult again = run("--json");
    ASSERT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(again.output.rfind("{\"schema\":1,\"result\":\"nothing-to-do\"", 0), 0u) << again.output;
    std::size_t objects = 0;
    for (std::size_t at = again.output.find("\"target\":"); at != std::string::npos; at = again.output.find("\"target\":", at + 1))
        ++objects;
    EXPECT_EQ(objects, 3u) << again.output;
    EXPECT_EQ(again.output.find("\"uploaded\":1"), std::string::npos) << again.output;
}

}  // namespace
}  // namespace tarnwick::test

#endif
