// ftp_target_test.cpp -- FTP as a target, as root against real servers: plain FTP, explicit and
// implicit TLS against pure-ftpd, plain and explicit TLS against vsftpd; each joins the contract
// suite. Then what a connection that cannot be made is called.
#include "target_contract.h"

#include <filesystem>
#include <mutex>

#include "builder_test_util.h"
#include "local_servers.h"
#include "net/ftp/ftp_target.h"
#include "publish/publish.h"
#ifndef _WIN32
#include "publish_servers_util.h"
#endif

namespace fs = std::filesystem;

namespace tarnwick::test {
namespace {

enum class Server { PureFtpd, Vsftpd };

// A target of the scheme on a server of the kind serving world.Served.
std::function<std::unique_ptr<IPublishTarget>(TContractWorld&)> opener(Server kind, const char* scheme)
{
    return [kind, scheme](TContractWorld& world) -> std::unique_ptr<IPublishTarget> {
#ifdef _WIN32
        (void)kind;
        (void)scheme;
        world.SkipReason = "the servers of these tests run on Linux";
        return nullptr;
#else
        net::TNetworkOptions options;
        options.TimeoutSeconds = 60;
        options.OnProtocolLine = world.OnProtocolLine;
        const std::string schemeText = scheme;
        const bool tls = schemeText != "ftp";
        std::string address;
        if (kind == Server::Vsftpd) {
            if (const std::string missing = VsftpServerMissing(); !missing.empty()) {
                world.SkipReason = missing;
                return nullptr;
            }
            auto vsftpd = std::make_shared<VsftpServer>(world.Served, tls);
            world.Kept.push_back(vsftpd);
            options.Login = {VsftpServer::kUser, std::string(VsftpServer::kPassword)};
            if (tls)
                options.Ftp.CaFile = vsftpd->CaFile();
            address = schemeText + "://127.0.0.1:" + std::to_string(vsftpd->Port()) + "/" + vsftpd->UrlFolder();
        } else {
            if (const std::string missing = FtpServerMissing(); !missing.empty()) {
                world.SkipReason = missing;
                return nullptr;
            }
            auto ftp = std::make_shared<FtpServer>(world.Served, schemeText == "ftps");
            world.Kept.push_back(ftp);
            options.Login = {FtpServer::kUser, std::string(FtpServer::kPassword)};
            if (tls)
                options.Ftp.CaFile = ftp->CaFile();
            address = schemeText + "://127.0.0.1:" + std::to_string(ftp->Port()) + "/";
        }
        std::string why;
        return net::OpenFtpTarget(*net::ParseTargetUrl(address, why), options);
#endif
    };
}

TARNWICK_JOIN_CONTRACT(Ftp, TContractTarget{"Ftp", opener(Server::PureFtpd, "ftp")},
                       TContractTarget{"Ftpes", opener(Server::PureFtpd, "ftpes")},
                       TContractTarget{"Ftps", opener(Server::PureFtpd, "ftps")},
                       TContractTarget{"VsftpdFtp", opener(Server::Vsftpd, "ftp")},
                       TContractTarget{"VsftpdFtpes", opener(Server::Vsftpd, "ftpes")});

#ifndef _WIN32
// ftp://HOST/ with no path publishes into the folder the login starts in, and -v names it.
TEST(FtpWords, NoPathIsTheLoginsFolderAndVerboseNamesIt)
{
    if (const std::string missing = FtpServerMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    TempDir work;
    fs::create_directories(work / "served");
    FtpServer ftp(work / "served");
    std::vector<std::string> lines;
    std::mutex told;
    net::TNetworkOptions options;
    options.Login = {FtpServer::kUser, std::string(FtpServer::kPassword)};
    options.OnProtocolLine = [&](const std::string& line) {
        std::lock_guard guard(told);
        lines.push_back(line);
    };
    std::string why;
    const auto url = net::ParseTargetUrl("ftp://127.0.0.1:" + std::to_string(ftp.Port()) + "/", why);
    ASSERT_TRUE(url) << why;
    net::OpenFtpTarget(*url, options);
    bool named = false;
    for (const std::string& line : lines)
        named = named || line == "* no path given: publishing into the folder the login starts in, /";
    EXPECT_TRUE(named) << "no line names the login's folder";
}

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
    const RefusingPort refusing;
    const int closed = refusing.Port();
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
        EXPECT_EQ(said.find("Timeout"), std::string::npos) << "no library words that contradict it: " << said;
    }
}
#endif

#ifndef _WIN32
// Shared hosts allow a user a few connections, or one: a default publish (four at once) goes on
// over those the server allowed, and a server that is full when the publish starts (another
// client holds the one connection) is tried again until it lets the publish in.
TEST(FtpPublish, AServerThatAllowsOneConnectionPerClient)
{
    if (const std::string missing = VsftpServerMissing(); !missing.empty())
        GTEST_SKIP() << missing;
    TempDir work;
    const std::string chosen = work / "client";
    MakeFile(chosen, "Fernpatch.exe", "updater");
    for (int i = 0; i < 24; ++i)
        MakeFile(chosen, "d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".dat", RandomBytes(3000, i));
    MakeFile(work.path(), "out/");
    RecorderView view;
    view.Folder = chosen;
    BuildIn(work / "out", view);
    fs::create_directories(work / "top/served");
    VsftpServer vsftpd(work / "top/served", false, 1);

    // Another client holds the one connection for two seconds from its greeting on.
    const std::string holding = work / "holding";
    const CommandResult held = RunCommand(
        "python3 -c 'import socket,sys,time; s=socket.create_connection((\"127.0.0.1\", " +
        std::to_string(vsftpd.Port()) + ")); s.recv(100); open(sys.argv[1], \"w\").close(); time.sleep(2)' " +
        ShellQuote(holding) + " >/dev/null 2>&1 &");
    ASSERT_EQ(held.exitCode, 0);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(holding); })) << "the other client was not let in";

    std::vector<std::string> warnings;
    std::mutex told;
    net::TNetworkOptions options;
    options.TimeoutSeconds = 60;
    options.Login = {VsftpServer::kUser, std::string(VsftpServer::kPassword)};
    options.OnWarning = [&](const std::string& warning) {
        std::lock_guard guard(told);
        warnings.push_back(warning);
    };
    std::string why;
    const auto url = net::ParseTargetUrl("ftp://127.0.0.1:" + std::to_string(vsftpd.Port()) + "/" + vsftpd.UrlFolder(), why);
    ASSERT_TRUE(url) << why;
    const auto target = net::OpenFtpTarget(*url, options);
    EXPECT_EQ(Publish((work / "out") + "/Upload", *target, {}).Uploaded.size(), 25u);
    EXPECT_EQ(ReadFileBytes(work / "top/served/updates.lst"), ReadFileBytes(work / "out/Upload/updates.lst"));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("the server refused another connection (\"421 There are too many connections from your "
                               "internet address.\"); going on over those it allowed"),
              std::string::npos)
        << warnings[0];
    EXPECT_EQ(Publish((work / "out") + "/Upload", *target, {}).Uploaded.size(), 0u);
}
#endif

}  // namespace
}  // namespace tarnwick::test
