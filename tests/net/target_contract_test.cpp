// target_contract_test.cpp -- what every publishing target promises, checked through the
// target interface alone for each of them: a folder, an in-memory target, SFTP against
// OpenSSH's sftp-server run directly on pipes (no sshd, no root), and, where they can run (as
// root), FTP, FTP over explicit and implicit TLS against pure-ftpd, FTP over explicit TLS against
// vsftpd, and SFTP through sshd. Then
// whole publishes onto each, checked the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "publish/publish.h"
#include "publish/target_lock.h"
#include "publish/publish_place.h"
#include "publish/target.h"
#include "updatelist/update_list_reader.h"
#include "builder_test_util.h"
#include "memory_target.h"
#include "net/folder/folder_target.h"
#include "net/ftp/ftp_target.h"
#include "net/sftp/sftp_target.h"
#include "net/target_factory.h"
#include "runtime/filesystem.h"
#include "runtime/sysinfo.h"
#ifndef _WIN32
#include "publish_servers_util.h"
#endif
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace tarnwick::test {
namespace {

enum class Kind { Folder, Memory, SftpOnPipes, Ftp, Ftpes, Ftps, Sftp, VsftpdFtp, VsftpdFtpes };

std::string kindName(const ::testing::TestParamInfo<Kind>& info)
{
    static const char* names[] = {"Folder", "Memory", "SftpOnPipes", "Ftp", "Ftpes", "Ftps", "Sftp", "VsftpdFtp", "VsftpdFtpes"};
    return names[static_cast<int>(info.param)];
}

// sftp-server in place of ssh: it takes no arguments of ssh's, and serves this machine's files
// on its standard input and output as ssh would relay them.
std::string sftpServerProgram()
{
    for (const char* path : {"/usr/lib/openssh/sftp-server", "/usr/libexec/openssh/sftp-server", "/usr/libexec/sftp-server"})
        if (FileExists(path))
            return path;
    return {};
}

class TargetContract : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        fs::create_directories(served);
        SetEnv("NETRC", (work / "no-netrc").c_str());
        switch (GetParam()) {
        case Kind::Folder:
            target = std::make_unique<net::TFolderTarget>(served);
            return;
        case Kind::Memory:
            target = std::make_unique<MemoryTarget>();
            return;
        default:
            break;
        }
#ifdef _WIN32
        GTEST_SKIP() << "the servers of these tests run on Linux";
#else
        net::TTargetUrl url;
        std::string why;
        net::TNetworkOptions options;
        options.TimeoutSeconds = 60;
        options.OnProtocolLine = [this](const std::string& line) {
            std::lock_guard guard(protocolMutex);
            protocol.push_back(line);
        };
        if (GetParam() == Kind::SftpOnPipes) {
            const std::string server = sftpServerProgram();
            if (server.empty())
                GTEST_SKIP() << "OpenSSH's sftp-server is not installed";
            const std::string program = work / "ssh-is-sftp-server";
            WriteFileBytes(program, "#!/bin/sh\nexec " + server + "\n");
            fs::permissions(program, fs::perms::owner_all);
            options.Sftp.SshProgram = program;
            url = *net::ParseTargetUrl("sftp://localhost" + served + "/", why);
        } else if (GetParam() == Kind::Sftp) {
            if (const std::string missing = SshServerMissing(); !missing.empty())
                GTEST_SKIP() << missing;
            ssh = std::make_unique<SshServer>();
            options.Sftp.Identity = ssh->Identity();
            options.Sftp.KnownHosts = ssh->KnownHosts();
            options.Login.User = ssh->User();
            url = *net::ParseTargetUrl("sftp://127.0.0.1:" + std::to_string(ssh->Port()) + served + "/", why);
        } else if (GetParam() == Kind::VsftpdFtp || GetParam() == Kind::VsftpdFtpes) {
            if (const std::string missing = VsftpServerMissing(); !missing.empty())
                GTEST_SKIP() << missing;
            const bool tls = GetParam() == Kind::VsftpdFtpes;
            vsftpd = std::make_unique<VsftpServer>(served, tls);
            options.Login = {VsftpServer::kUser, std::string(VsftpServer::kPassword)};
            if (tls)
                options.Ftp.CaFile = vsftpd->CaFile();
            url = *net::ParseTargetUrl(std::string(tls ? "ftpes" : "ftp") + "://127.0.0.1:" +
                                           std::to_string(vsftpd->Port()) + "/" + vsftpd->UrlFolder(),
                                       why);
        } else {
            if (const std::string missing = FtpServerMissing(); !missing.empty())
                GTEST_SKIP() << missing;
            ftp = std::make_unique<FtpServer>(served, GetParam() == Kind::Ftps);
            options.Login = {FtpServer::kUser, std::string(FtpServer::kPassword)};
            if (GetParam() != Kind::Ftp)
                options.Ftp.CaFile = ftp->CaFile();
            const char* scheme = GetParam() == Kind::Ftp ? "ftp" : GetParam() == Kind::Ftpes ? "ftpes" : "ftps";
            url = *net::ParseTargetUrl(std::string(scheme) + "://127.0.0.1:" + std::to_string(ftp->Port()) + "/", why);
        }
        target = GetParam() == Kind::Sftp || GetParam() == Kind::SftpOnPipes ? net::OpenSftpTarget(url, options)
                                                                               : net::OpenFtpTarget(url, options);
#endif
    }
    // The target under publishing's policy, as a publish drives it.
    TPublishPlace& Place()
    {
        if (!place)
            place = std::make_unique<TPublishPlace>(*target);
        return *place;
    }
    void TearDown() override
    {
        place.reset();
        target.reset();
        SetEnv("NETRC", nullptr);
    }

    // A local file with bytes and a modification time of its own.
    std::string Local(const std::string& bytes, std::int64_t time = 1700000000)
    {
        const std::string path = work / ("local" + std::to_string(++locals));
        WriteFileBytes(path, bytes);
        SetMTime(path, time);
        return path;
    }

    TempDir work;
    std::string served = work / "served";
#ifndef _WIN32
    std::unique_ptr<FtpServer> ftp;
    std::unique_ptr<SshServer> ssh;
    std::unique_ptr<VsftpServer> vsftpd;
#endif
    std::unique_ptr<IPublishTarget> target;
    std::unique_ptr<TPublishPlace> place;
    int locals = 0;
    std::mutex protocolMutex;
    std::vector<std::string> protocol;  // what the servers were asked, as -v shows it
};

TEST_P(TargetContract, FilesGoInUnderTheirOwnNamesAndComeBackWhole)
{
    // Names that shells, globbing and URLs read otherwise: each must arrive as the bytes it is.
    const std::vector<std::string> names = {"plain.dat", "brk[1].dat", "sp ace #1 %41.dat", "it's.dat",
                                            "-dash.dat", "\xc3\xa9t\xc3\xa9.dat", "x]y[.dat"};
    const std::string folder = "sub [x]/deeper";
    Place().MakeFolders(folder);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string path = folder + "/" + names[i];
        const std::string bytes = NoiseBytes(1000 + i * 70000, static_cast<std::uint32_t>(i));
        EXPECT_FALSE(Place().Look(path)) << names[i];
        Place().Send(Local(bytes), path);
        const auto there = Place().Look(path);
        ASSERT_TRUE(there) << names[i];
        EXPECT_EQ(there->Size, static_cast<std::int64_t>(bytes.size())) << names[i];
        if (Place().KeepsTimes()) {
            EXPECT_EQ(there->UnixTime, 1700000000) << names[i];
        }
        EXPECT_EQ(Place().Read(path, 1 << 20), bytes) << names[i];
    }
    EXPECT_FALSE(Place().Look(folder + "/missing.dat"));
    EXPECT_FALSE(Place().Look("no such folder/missing.dat"));
    EXPECT_FALSE(Place().Read("no such folder/missing.dat", 100));
}

TEST_P(TargetContract, RenameReplacesTheFileInOneStepAndNamesWhatFails)
{
    Place().MakeFolders("d");
    Place().Send(Local("old"), "d/final.dat");
    Place().Send(Local("new bytes"), "d/~tarnwick-00000001.tmp");
    Place().Rename("d/~tarnwick-00000001.tmp", "d/final.dat");
    EXPECT_EQ(Place().Read("d/final.dat", 100), "new bytes");
    EXPECT_FALSE(Place().Look("d/~tarnwick-00000001.tmp"));

    try {
        Place().Rename("d/~tarnwick-00000002.tmp", "d/final.dat");
        ADD_FAILURE() << "renaming a file that is not there succeeded";
    } catch (const EBuildError& e) {
        EXPECT_NE(std::string(e.what()).find("final.dat"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Place().Read("d/final.dat", 100), "new bytes");
}

TEST_P(TargetContract, LeftoversAreFoundDeletedAndEmptyFoldersGo)
{
    Place().MakeFolders("e");
    Place().Send(Local("a"), "~tarnwick-0000000a.tmp");
    Place().Send(Local("b"), "e/~tarnwick-0000000b.tmp");
    Place().Send(Local("c"), "e/keep.dat");
    auto found = Place().Leftovers({"", "e", "absent"});
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"e/~tarnwick-0000000b.tmp", "~tarnwick-0000000a.tmp"}));

    EXPECT_FALSE(Place().RemoveEmptyFolder("e"));
    for (const std::string& path : {"~tarnwick-0000000a.tmp", "e/~tarnwick-0000000b.tmp", "e/keep.dat"})
        Place().Delete(path);
    Place().Delete("e/keep.dat");  // already gone: nothing to do
    EXPECT_FALSE(Place().Look("e/keep.dat"));
    EXPECT_TRUE(Place().Leftovers({"", "e"}).empty());
    EXPECT_TRUE(Place().RemoveEmptyFolder("e"));
    EXPECT_FALSE(Place().RemoveEmptyFolder("e"));
}

TEST_P(TargetContract, ReadsAreBoundedAndAFileWhereAFolderGoesIsRefused)
{
    Place().Send(Local(std::string(5000, 'x')), "big.dat");
    try {
        Place().Read("big.dat", 100);
        ADD_FAILURE() << "a file past the bound was read";
    } catch (const EBuildError& e) {
        EXPECT_NE(std::string(e.what()).find("larger than 100 bytes"), std::string::npos) << e.what();
    }
    EXPECT_THROW(
        {
            Place().MakeFolders("big.dat/inside");
            Place().Send(Local("y"), "big.dat/inside/f.dat");
        },
        EBuildError);
    EXPECT_EQ(Place().Read("big.dat", 10000), std::string(5000, 'x'));
}

// The primitives' own outcomes, which the policy acts on.
TEST_P(TargetContract, PrimitivesTellWhatHappened)
{
    Place().Send(Local("a"), "p/a.dat");
    EXPECT_EQ(target->RenameOver("p/~tarnwick-00000009.tmp", "p/b.dat"), TRenamed::NotFound);
    EXPECT_EQ(target->RenameOver("p/a.dat", "p/b.dat"), TRenamed::Done);
    EXPECT_FALSE(target->Stat("p/a.dat"));
    EXPECT_FALSE(target->MakeFolder("p/b.dat"));
    EXPECT_TRUE(target->MakeFolder("p"));
    EXPECT_FALSE(target->Stat("p"));
    EXPECT_FALSE(target->ListFiles("absent"));
    EXPECT_EQ(target->ListFiles("p"), (std::vector<std::string>{"b.dat"}));
    EXPECT_TRUE(target->Remove("p/b.dat"));
    EXPECT_FALSE(target->Remove("p/b.dat"));
    EXPECT_TRUE(target->RemoveFolder("p"));
    // Only one caller makes a new folder.
    EXPECT_TRUE(target->MakeNewFolder("lock"));
    EXPECT_FALSE(target->MakeNewFolder("lock"));
    EXPECT_TRUE(target->RemoveFolder("lock"));
}

// The grouped primitives tell each outcome in its place, as the single ones do.
TEST_P(TargetContract, GroupedPrimitivesTellEachOutcomeInItsPlace)
{
    Place().Send(Local("abc"), "g/file.dat");
    EXPECT_EQ(target->MakeFolderMany({"g/new", "g/file.dat", "g", "h"}), (std::vector<bool>{true, false, true, true}));
    const auto files = target->StatMany({"g/file.dat", "g/new", "g/missing.dat", "absent/x.dat"});
    ASSERT_EQ(files.size(), 4u);
    ASSERT_TRUE(files[0]);
    EXPECT_EQ(files[0]->Size, 3);
    EXPECT_FALSE(files[1]);
    EXPECT_FALSE(files[2]);
    EXPECT_FALSE(files[3]);

    // Folders a level at a time, those that are there already among them.
    Place().MakeFolders({"m/a/b/c", "m/a/x", "m/z", "g", ""}, 2);
    Place().Send(Local("q"), "m/a/b/c/q.dat");
    EXPECT_TRUE(Place().Look("m/a/b/c/q.dat"));
    EXPECT_EQ(target->ListFiles("m/a/x"), std::vector<std::string>{});
    try {
        Place().MakeFolders({"k", "g/file.dat/in"}, 2);
        ADD_FAILURE() << "a folder was made through a file";
    } catch (const EBuildError& e) {
        EXPECT_NE(std::string(e.what()).find("file.dat: not a folder"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Place().Read("g/file.dat", 100), "abc");
}

// Whole publishes, checked through the target: the served list is the local one, every archive
// it names is there byte for byte, and nothing else was left.
class PublishContract : public TargetContract {
protected:
    void SetUp() override
    {
        TargetContract::SetUp();
        if (IsSkipped())
            return;
        MakeFile(chosen, "Fernpatch.exe", "updater");
        for (int i = 0; i < 8; ++i)
            MakeFile(chosen, (i % 2 ? "brk[1]/f" : "plain/f") + std::to_string(i) + ".dat", RandomBytes(3000 + i, i));
        Build();
    }
    void Build()
    {
        MakeFile(work.path(), "out/");
        RecorderView view;
        view.Folder = chosen;
        const TBuildResult result = BuildIn(work / "out", view);
        ASSERT_TRUE(view.Messages.empty() || view.Messages.back().find("Done") != std::string::npos)
            << view.Messages.back();
        (void)result;
    }
    TPublishReport Publish(TPublishOptions options = {}) { return tarnwick::Publish(upload, *target, options); }
    void ExpectServedIsTheSet()
    {
        const std::string list = ReadFileBytes(upload + kSep + "updates.lst");
        EXPECT_EQ(Place().Read("updates.lst", 1 << 20), list);
        for (const TListedArchive& line : ParseUpdateList(list).Archives) {
            std::string path = line.Path;
            std::replace(path.begin(), path.end(), '\\', '/');
            EXPECT_EQ(Place().Read(path + ".zip", 1 << 20), ReadFileBytes(upload + kSep + Native(path) + ".zip"))
                << path;
        }
        EXPECT_TRUE(Place().Leftovers({"", "plain", "brk[1]"}).empty());
    }

    std::string chosen = work / "client";
    std::string upload = (work / "out") + kSep + "Upload";
};

TEST_P(PublishContract, FirstUnchangedChangedAndPruned)
{
    EXPECT_EQ(Publish().Uploaded.size(), 9u);
    ExpectServedIsTheSet();

    TPublishReport again = Publish();
    EXPECT_TRUE(again.Uploaded.empty());
    EXPECT_EQ(again.Unchanged.size(), 9u);

    // Where the target keeps times, they alone tell an archive: the list may be gone.
    if (target->KeepsTimes()) {
        target->Remove("updates.lst");
        again = Publish();
        EXPECT_TRUE(again.Uploaded.empty());
        ExpectServedIsTheSet();
    }

    WriteFileBytes(chosen + kSep + Native("brk[1]/f1.dat"), "changed, and shorter");
    fs::remove(chosen + kSep + Native("plain/f0.dat"));
    Build();
    TPublishOptions prune;
    prune.Prune = true;
    const TPublishReport changed = Publish(prune);
    EXPECT_EQ(changed.Uploaded, (std::vector<std::string>{"brk[1]/f1.dat.zip"}));
    EXPECT_EQ(changed.Deleted, (std::vector<std::string>{"plain/f0.dat.zip"}));
    EXPECT_FALSE(target->Stat("plain/f0.dat.zip"));
    ExpectServedIsTheSet();
}

// Into a new target a first publish reads one listing, its own folder's: every folder below is
// known missing from it, and over a distant link each listing costs round trips. (FTP's
// listings do not tell folders.)
class SftpPublish : public PublishContract {};

TEST_P(SftpPublish, AFirstPublishListsOnlyTheTargetsOwnFolder)
{
    EXPECT_EQ(Publish().Uploaded.size(), 9u);
    std::vector<std::string> listed;
    for (const std::string& line : protocol)
        if (line.find("readdir") != std::string::npos && line.find("~tarnwick-lock") == std::string::npos)
            listed.push_back(line);
    EXPECT_EQ(listed.size(), 1u) << ::testing::PrintToString(listed);
    ExpectServedIsTheSet();
}

// A folder of the set that the server's administrator made a link is still read through: what
// it holds counts as there (only sending into it is refused, as before).
TEST_P(SftpPublish, AFolderThatIsALinkOnTheServerIsStillReadThrough)
{
    ASSERT_EQ(Publish().Uploaded.size(), 9u);
    fs::rename(served + "/plain", work / "elsewhere");
    fs::create_directory_symlink(work / "elsewhere", served + "/plain");
    place.reset();
    const TPublishReport again = Publish();
    EXPECT_TRUE(again.Uploaded.empty()) << ::testing::PrintToString(again.Uploaded);
    ExpectServedIsTheSet();
}

TEST_P(PublishContract, ASecondPublishStopsWhileTheFirstHoldsTheTarget)
{
    {
        const TTargetLock first(*target, Place(), false);
        try {
            Publish();
            ADD_FAILURE() << "a second publish went on";
        } catch (const ETargetError& e) {
            EXPECT_EQ(e.Fault(), TTargetFault::Busy);
            EXPECT_NE(std::string(e.what()).find("process " + std::to_string(ProcessId())), std::string::npos) << e.what();
        }
        EXPECT_FALSE(target->Stat("updates.lst"));
    }
    // Released: the next one publishes, and leaves no lock.
    EXPECT_EQ(Publish().Uploaded.size(), 9u);
    ExpectServedIsTheSet();
    EXPECT_FALSE(target->ListFiles(kTargetLockFolder));
}

const Kind kAllKinds[] = {Kind::Folder, Kind::Memory, Kind::SftpOnPipes, Kind::Ftp,
                          Kind::Ftpes,  Kind::Ftps,   Kind::Sftp,        Kind::VsftpdFtp, Kind::VsftpdFtpes};
INSTANTIATE_TEST_SUITE_P(Targets, TargetContract, ::testing::ValuesIn(kAllKinds), kindName);
INSTANTIATE_TEST_SUITE_P(Targets, PublishContract, ::testing::ValuesIn(kAllKinds), kindName);
INSTANTIATE_TEST_SUITE_P(Targets, SftpPublish, ::testing::Values(Kind::SftpOnPipes, Kind::Sftp), kindName);

#ifndef _WIN32
// The set of a real installation over SFTP with the default settings: four sessions at once
// over a thousand folders (a publish that waited on its own pipes once stopped here for good).
TEST(SftpPublish, ThousandsOfArchivesInAThousandFolders)
{
    const std::string server = sftpServerProgram();
    if (server.empty())
        GTEST_SKIP() << "OpenSSH's sftp-server is not installed";
    TempDir work;
    const std::string chosen = work / "client";
    MakeFile(chosen, "Fernpatch.exe", "updater");
    for (int i = 0; i < 3000; ++i)
        MakeFile(chosen, "d" + std::to_string(i % 1000) + "/f" + std::to_string(i) + ".dat", std::to_string(i));
    MakeFile(work.path(), "out/");
    RecorderView view;
    view.Folder = chosen;
    BuildIn(work / "out", view);
    const std::string program = work / "ssh-is-sftp-server";
    WriteFileBytes(program, "#!/bin/sh\nexec " + server + "\n");
    fs::permissions(program, fs::perms::owner_all);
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
// What a connection that cannot be made, or a scheme the server does not speak, is called.
TEST(FtpWords, RefusedConnectionsAndTlsMismatchesAreNamed)
{
    const auto opened = [](const std::string& address, const net::TNetworkOptions& options) -> std::string {
        std::string why;
        const auto url = net::ParseTargetUrl(address, why);
        if (!url)
            return "not a URL: " + why;
        try {
            net::OpenFtpTarget(*url, options);
        } catch (const ETargetError& e) {
            return e.what();
        }
        return "opened";
    };
    net::TNetworkOptions options;
    options.Login = {FtpServer::kUser, std::string(FtpServer::kPassword)};
    const int closed = FreePort();
    EXPECT_EQ(opened("ftp://127.0.0.1:" + std::to_string(closed) + "/x/", options),
              "ftp://127.0.0.1:" + std::to_string(closed) + "/x/: connection refused by 127.0.0.1:" +
                  std::to_string(closed) + " (no server listens there)");
    if (const std::string missing = FtpServerMissing(); missing.empty()) {
        // pure-ftpd speaks explicit TLS (AUTH TLS) on its port: an ftps:// handshake meets its
        // plain greeting.
        TempDir work;
        fs::create_directories(work / "served");
        FtpServer ftp(work / "served", false);
        options.Ftp.CaFile = ftp.CaFile();
        const std::string said = opened("ftps://127.0.0.1:" + std::to_string(ftp.Port()) + "/", options);
        EXPECT_NE(said.find("the server does not speak implicit TLS on this port: use ftpes://"), std::string::npos)
            << said;
    }
    if (const std::string missing = VsftpServerMissing(); missing.empty()) {
        // vsftpd requiring TLS for every login: a plain one is refused.
        TempDir work;
        fs::create_directories(work / "served");
        VsftpServer vsftpd(work / "served", true);
        net::TNetworkOptions anonymous;
        anonymous.Login = {VsftpServer::kUser, std::string(VsftpServer::kPassword)};
        const std::string said =
            opened("ftp://127.0.0.1:" + std::to_string(vsftpd.Port()) + "/" + vsftpd.UrlFolder(), anonymous);
        EXPECT_NE(said.find("the server requires TLS: use ftpes://"), std::string::npos) << said;
    }
}
#endif

}  // namespace
}  // namespace tarnwick::test
