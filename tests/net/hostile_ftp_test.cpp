// hostile_ftp_test.cpp -- tarnwick-publish against an FTP server that answers with endless
// listings, endless replies, sizes no file has, or stores nothing: each run ends with exit 3
// and a message naming the URL, its memory bounded, and nothing is switched on the server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "builder_test_util.h"
#include "local_servers.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace tarnwick::test {
namespace {

#ifndef _WIN32
#ifdef __SANITIZE_ADDRESS__
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif

TEST(HostileFtpServer, EveryBoundHoldsAndNothingIsSwitched)
{
    SKIP_WITHOUT_PEERS();
    TempDir work;
    MakeFile(work / "client", "Fernpatch.exe", "updater");
    MakeFile(work / "client", "sub/a.dat", RandomBytes(5000, 1));
    MakeFile(work.path(), "out/");
    RecorderView view;
    view.Folder = work / "client";
    BuildIn(work / "out", view);
    const std::string upload = (work / "out") + kSep + "Upload";

    const std::string script = std::string(TARNWICK_SOURCE_DIR) + "/tests/net/hostile_ftp_server.py";
    struct Case {
        const char* Mode;
        const char* Said;  // a part of the message, after the URL
    };
    const Case cases[] = {
        {"endless-listing", "/www/: the folder's listing is larger than 67108864 bytes"},
        {"absurd-size", ": the server's listing gives it a size that no file can have"},
        {"endless-reply", "/www/: "},
        {"stores-nothing", ": the server holds 0 bytes of the"},  // whichever file is checked first
        // A listing that fails is an error of its own, never a folder that is not there.
        {"stalled-listing", "/www/: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mode);
        const std::string log = work / (std::string(c.Mode) + ".log");
        LocalServer server("python3 " + ShellQuote(script) + " %PORT% " + ShellQuote(log) + " " + c.Mode);
        ASSERT_TRUE(server.Up());
        const std::string url = "ftp://u@127.0.0.1:" + std::to_string(server.Port()) + "/www/";
        // ulimit -v bounds the run's memory (not under a sanitizer, which reserves much more);
        // timeout(1) only guards the test.
        const std::string bound = kUnderSanitizer ? "" : "ulimit -v 1000000; ";
        const CommandResult r = RunCommand(bound + "TARNWICK_PASSWORD=x NETRC=/nonexistent timeout 120 " +
                                           ShellQuote(ProgramPath(TARNWICK_BIN_DIR, "tarnwick-publish")) +
                                           " --timeout 5 " + ShellQuote(upload) + " " + ShellQuote(url) + " 2>&1");
        EXPECT_EQ(r.exitCode, 3) << r.output;
        EXPECT_NE(r.output.find("ftp://127.0.0.1:" + std::to_string(server.Port()) + "/www/"), std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find(c.Said), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("is not there and cannot be made"), std::string::npos) << r.output;
        std::ifstream commands(log);
        std::stringstream seen;
        seen << commands.rdbuf();
        EXPECT_EQ(seen.str().find("RNTO"), std::string::npos) << "something was switched:\n" << seen.str();
    }
}
#endif

}  // namespace
}  // namespace tarnwick::test
