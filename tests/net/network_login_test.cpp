// network_login_test.cpp -- target URLs taken apart, and logins found in a netrc text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "net/credentials.h"
#include "net/http/http_fetch.h"
#include "net/http/remote_verify.h"
#include "net/ftp/ftp_target.h"
#include "net/sftp/sftp_target.h"
#include "net/target_factory.h"
#include "net/target_url.h"
#include "net/url.h"

namespace tarnwick::net {
namespace {

TEST(TargetUrl, PartsAsCurlReadsThem)
{
    struct Case {
        const char* Url;
        TTargetScheme Scheme;
        const char* User;
        const char* Host;
        int Port;
        const char* Folder;
        const char* Shown;
    };
    const Case cases[] = {
        {"ftp://example.net/client", TTargetScheme::Ftp, "", "example.net", 21, "client/", "ftp://example.net/client/"},
        {"ftpes://pub@example.net:2121/a%20b/", TTargetScheme::Ftpes, "pub", "example.net", 2121, "a b/",
         "ftpes://example.net:2121/a%20b/"},
        {"ftps://example.net/%2Fsrv/www/", TTargetScheme::Ftps, "", "example.net", 990, "/srv/www/", "ftps://example.net/%2Fsrv/www/"},
        {"ftp://example.net/", TTargetScheme::Ftp, "", "example.net", 21, "", "ftp://example.net/"},
        {"sftp://me%40home@[::1]:2222/srv/www/", TTargetScheme::Sftp, "me@home", "[::1]", 2222, "/srv/www/",
         "sftp://[::1]:2222/srv/www/"},
        {"sftp://example.net/~/www/", TTargetScheme::Sftp, "", "example.net", 22, "www/", "sftp://example.net/~/www/"},
        {"sftp://example.net/~", TTargetScheme::Sftp, "", "example.net", 22, "", "sftp://example.net/~/"},
    };
    for (const Case& c : cases) {
        std::string why;
        const auto url = ParseTargetUrl(c.Url, why);
        ASSERT_TRUE(url) << c.Url << ": " << why;
        EXPECT_EQ(url->Scheme, c.Scheme) << c.Url;
        EXPECT_EQ(url->User, c.User) << c.Url;
        EXPECT_EQ(url->Host, c.Host) << c.Url;
        EXPECT_EQ(url->Port, c.Port) << c.Url;
        EXPECT_EQ(url->Folder, c.Folder) << c.Url;
        EXPECT_EQ(DisplayUrl(*url), c.Shown) << c.Url;
    }
}

TEST(TargetUrl, RefusesWhatCannotBeAPublishingTarget)
{
    for (const char* text : {"ftp://user:secret@example.net/x/", "ftp:///x/", "ftp://example.net:0/", "ftp://example.net:70000/",
                             "ftp://example.net:21x/", "ftp://example.net/x?y", "ftp://example.net/a%0d%0aDELE%20x/",
                             "ftp://example.net/%zz/", "sftp://[::1/x/", "https://example.net/"}) {
        std::string why;
        EXPECT_FALSE(ParseTargetUrl(text, why)) << text;
        EXPECT_FALSE(why.empty()) << text;
        EXPECT_EQ(why.find("secret"), std::string::npos) << why;
    }
}

// An sftp:// target without a folder would publish into the server's root: refused, with the
// two forms that name a folder.
TEST(TargetUrl, AnSftpAddressWithoutAFolderIsRefused)
{
    for (const char* text : {"sftp://root@127.0.0.1:2222", "sftp://root@127.0.0.1:2222/", "sftp://root@127.0.0.1:2222//"}) {
        std::string why;
        EXPECT_FALSE(ParseTargetUrl(text, why)) << text;
        EXPECT_EQ(why, "the URL names no folder, and the server's root is no place for a set: publish to "
                       "sftp://root@127.0.0.1:2222/srv/www/patch/ (a folder from the server's root) or "
                       "sftp://root@127.0.0.1:2222/~/patch/ (below the login's home folder)")
            << text;
    }
}

TEST(Netrc, TheMachinesEntryElseTheDefault)
{
    const std::string netrc =
        "machine other.net login a password pa\n"
        "macdef init\ncd /x\nmachine example.net login evil password evil\n\n"
        "machine example.net\n  login pub\n  password secret\n"
        "machine example.net login second password second\n"
        "default login anonymous password me@\n";
    const auto found = NetrcLogin(netrc, "example.net", "");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->User, "pub") << "the first entry; a macro's body is no entry";
    EXPECT_EQ(found->Password, "secret");
    const auto forUser = NetrcLogin(netrc, "example.net", "second");
    ASSERT_TRUE(forUser);
    EXPECT_EQ(forUser->Password, "second");
    const auto fallback = NetrcLogin(netrc, "elsewhere.net", "");
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->User, "anonymous");
    EXPECT_FALSE(NetrcLogin("machine other.net login a password b\n", "example.net", ""));
}

TEST(Netrc, QuotedWordsAndCommentsAsCurlReadsThem)
{
    const std::string netrc = "# deploy logins\n"
                              "machine example.net login \"pub user\" password \"quoted pw\\\"x\\\\y\" # the CI one\n"
                              "machine other.net login a password \"tab\\there\"\n";
    const auto found = NetrcLogin(netrc, "example.net", "");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->User, "pub user");
    EXPECT_EQ(found->Password, "quoted pw\"x\\y");
    const auto other = NetrcLogin(netrc, "other.net", "");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->Password, "tab\there") << "an escape that is no letter of a control character stands for itself";
}

#ifndef _WIN32
TEST(Netrc, APasswordOthersCanReadIsRefusedNamingTheFileAndTheFix)
{
    const std::string file = (std::filesystem::temp_directory_path() / "tarnwick-netrc-test").string();
    const auto write = [&](const std::string& text, std::filesystem::perms perms) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        std::filesystem::permissions(file, perms);
    };
    setenv("NETRC", file.c_str(), 1);
    unsetenv("TARNWICK_PASSWORD");
    using P = std::filesystem::perms;
    write("machine example.net login pub password secret\n", P::owner_read | P::owner_write | P::group_read);
    try {
        FindLogin("example.net", "", {});
        ADD_FAILURE() << "a netrc that the group can read was used";
    } catch (const ELoginError& e) {
        const std::string why = e.what();
        EXPECT_NE(why.find(file), std::string::npos) << why;
        EXPECT_NE(why.find("chmod 600"), std::string::npos) << why;
        EXPECT_EQ(why.find("secret"), std::string::npos) << why;
    }
    write("machine example.net login pub password secret\n", P::owner_read | P::owner_write);
    EXPECT_EQ(FindLogin("example.net", "", {}).Password, "secret");
    write("machine example.net login pub\n", P::owner_read | P::owner_write | P::others_read);
    EXPECT_EQ(FindLogin("example.net", "", {}).User, "pub") << "a login without a password is no secret";
    std::filesystem::remove(file);
    unsetenv("NETRC");
}
#endif

}  // namespace
}  // namespace tarnwick::net

namespace tarnwick::net {
namespace {

TEST(Login, AControlCharacterInTheUserOrThePasswordIsRefused)
{
    EXPECT_TRUE(LoginIsClean({"deploy", std::string("p@ss word:/")}));
    EXPECT_TRUE(LoginIsClean({"", std::nullopt}));
    EXPECT_FALSE(LoginIsClean({"a\r\nDELE x", std::nullopt}));
    EXPECT_FALSE(LoginIsClean({"deploy", std::string("pw\nDELE injected")}));
    EXPECT_FALSE(LoginIsClean({"deploy", std::string("tab\there")}));
    TTargetUrl url;
    url.Scheme = TTargetScheme::Sftp;
    url.Host = "127.0.0.1";
    url.Port = 1;
    TNetworkOptions options;
    options.Login = {"deploy", std::string("pw\r\nDELE injected")};
    try {
        OpenSftpTarget(url, options);
        ADD_FAILURE() << "a password with a line break was taken";
    } catch (const ETargetError& e) {
        EXPECT_EQ(e.Fault(), TTargetFault::LoginRefused);
        EXPECT_EQ(std::string(e.what()).find("DELE"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace tarnwick::net

namespace tarnwick::net {
namespace {

TEST(ShownUrl, NeverHoldsThePassword)
{
    const struct {
        const char* url;
        const char* shown;
    } cases[] = {
        {"http://deploy:TopSecret9@host/client/", "http://host/client/"},
        {"https://u:p@ss@host:8443/x", "https://host:8443/x"},
        {"http://host/a@b/", "http://host/a@b/"},
        {"http://host", "http://host"},
        {"http://u:pw@host?q=1", "http://host?q=1"},
        {"ftp://example.invalid/releases@2024/?x=1", "ftp://example.invalid/releases@2024/?x=1"},
        {"sftp://bob:Sekr3tPW@host/srv/www/", "sftp://host/srv/www/"},
        {"ftp://rtu:ser:sec/secret@127.0.0.1/x/", "ftp://127.0.0.1/x/"},
        {"ftp://host:2121/releases@2024/", "ftp://host:2121/releases@2024/"},
        // Mistyped targets: scp's form, a slash too few, no colon.
        {"bob:Sekr3tPW@host:/srv/www", "host:/srv/www"},
        {"ftp:/bob:pw@host/x/", "host/x/"},
        {"ftp//bob:pw@host/x/", "host/x/"},
        {"/srv/www/releases@2024/", "/srv/www/releases@2024/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShownUrl(c.url), c.shown) << c.url;

    // A server that is not there: verify's own failure names the URL, without the password.
    THttpLimits limits;
    limits.ConnectSeconds = 5;
    try {
        VerifyRemoteSet("http://deploy:TopSecret9@127.0.0.1:1/", 1252, 1, limits);
        ADD_FAILURE() << "no error for a server that is not there";
    } catch (const ETargetError& e) {
        EXPECT_EQ(e.Fault(), TTargetFault::Unreachable);
        EXPECT_EQ(std::string(e.what()).find("TopSecret9"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("http://127.0.0.1:1/updates.lst: connection refused by 127.0.0.1:1"),
                  std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace tarnwick::net
