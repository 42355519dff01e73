// sftp_target_test.cpp -- SFTP as a target: against OpenSSH's sftp-server run directly on pipes
// (no sshd, no root) and, as root, through sshd; both join the contract suite.
#include "target_contract.h"

#include <filesystem>

#include "builder_test_util.h"
#include "net/sftp/sftp_target.h"
#include "runtime/filesystem.h"
#ifndef _WIN32
#include "publish_servers_util.h"
#endif

namespace fs = std::filesystem;

namespace tarnwick::test {
namespace {

// sftp-server in place of ssh: it takes no arguments of ssh's, and serves this machine's files
// on its standard input and output as ssh would relay them.
std::unique_ptr<IPublishTarget> openOnPipes(TContractWorld& world)
{
#ifdef _WIN32
    world.SkipReason = "the servers of these tests run on Linux";
    return nullptr;
#else
    const std::string server = SftpServerProgram();
    if (server.empty()) {
        world.SkipReason = "OpenSSH's sftp-server is not installed";
        return nullptr;
    }
    const std::string program = world.Work + "/ssh-is-sftp-server";
    WriteFileBytes(program, "#!/bin/sh\nexec " + server + "\n");
    fs::permissions(program, fs::perms::owner_all);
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
// A target whose folder is a file, or lies below one, is called what it is, not "no such file".
TEST(SftpTarget, ARootThatIsAFileIsSaidToBeOne)
{
    const std::string server = SftpServerProgram();
    if (server.empty())
        GTEST_SKIP() << "OpenSSH's sftp-server is not installed";
    TempDir work;
    const std::string program = work / "ssh-is-sftp-server";
    WriteFileBytes(program, "#!/bin/sh\nexec " + server + "\n");
    fs::permissions(program, fs::perms::owner_all);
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
    const std::string server = SftpServerProgram();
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


}  // namespace
}  // namespace tarnwick::test
