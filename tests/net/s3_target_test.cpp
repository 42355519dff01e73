// s3_target_test.cpp -- object storage as a target, against Ceph's object gateway on 127.0.0.1,
// which checks every request's signature (started once for the suite by scripts/ceph-gateway.sh,
// as a ctest fixture): the contract, then tarnwick-publish as a publisher runs it, each test in a
// bucket of its own.
#include "target_contract.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "builder_test_util.h"
#include "net/s3/s3_target.h"
#include "net/s3/s3_xml.h"
#include "net/s3/s3_credentials.h"
#include "updatelist/temporary_names.h"

namespace fs = std::filesystem;

namespace tarnwick::test {
namespace {

// The gateway the fixture started: where it answers and the user it made; or why it is not there.
struct Gateway {
    std::string SkipReason;
    std::string Endpoint;
    std::string AccessKey;
    std::string SecretKey;

    static const Gateway& Get()
    {
        static const Gateway gateway = [] {
            Gateway found;
#if defined(_WIN32) || !defined(TARNWICK_CEPH_GATEWAY)
            found.SkipReason = "the object gateway of these tests runs on Linux";
#else
            const std::string dir = TARNWICK_CEPH_GATEWAY;
            const auto line = [&](const std::string& name) {
                std::ifstream in(dir + "/" + name);
                std::string text;
                std::getline(in, text);
                return text;
            };
            if (const std::string skip = line("skip"); !skip.empty())
                found.SkipReason = skip;
            else if ((found.Endpoint = line("endpoint")).empty())
                found.SkipReason = "the object gateway is started by ctest's fixture CephGateway.Start "
                                   "(scripts/ceph-gateway.sh start " + dir + ")";
            found.AccessKey = line("access-key");
            found.SecretKey = line("secret-key");
#endif
            return found;
        }();
        return gateway;
    }

    // What s3_admin.py does, with the gateway's user: its output.
    CommandResult Admin(const std::string& args) const
    {
        return RunCommand("AWS_ACCESS_KEY_ID=" + AccessKey + " AWS_SECRET_ACCESS_KEY=" + SecretKey + " python3 " +
                          ShellQuote(std::string(TARNWICK_SOURCE_DIR) + "/tests/support/s3_admin.py") + " " + args +
                          " " + "2>&1");
    }

    // A new bucket of the test's own.
    std::string NewBucket() const
    {
        static int made = 0;
        const std::string bucket = "tw-" + std::to_string(ProcessIdOfTest()) + "-" + std::to_string(++made);
        const CommandResult result = Admin("make-bucket " + Endpoint + " " + bucket);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return bucket;
    }

    static int ProcessIdOfTest();
};

int Gateway::ProcessIdOfTest()
{
    static const int id = static_cast<int>(std::random_device{}() % 1000000);
    return id;
}

std::unique_ptr<IPublishTarget> openOnGateway(TContractWorld& world)
{
    const Gateway& gateway = Gateway::Get();
    if (!gateway.SkipReason.empty()) {
        world.SkipReason = gateway.SkipReason;
        return nullptr;
    }
    net::TNetworkOptions options;
    options.TimeoutSeconds = 60;
    options.OnProtocolLine = world.OnProtocolLine;
    options.S3.EndpointUrl = gateway.Endpoint;
    std::string why;
    const auto url = net::ParseTargetUrl("s3://" + gateway.NewBucket() + "/served/", why);
    EXPECT_TRUE(url) << why;
    return net::OpenS3Target(*url, options, {gateway.AccessKey, gateway.SecretKey, "", "", "the test's gateway"});
}

const TContractTarget kS3{"S3", openOnGateway};
TARNWICK_JOIN_CONTRACT(S3, kS3);

// tarnwick-publish onto a bucket of the gateway as a publisher runs it.
class S3Publish : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!gateway.SkipReason.empty())
            GTEST_SKIP() << gateway.SkipReason;
        MakeFile(chosen, "Fernpatch.exe", "updater");
        for (int i = 0; i < 6; ++i)
            MakeFile(chosen, "d" + std::to_string(i % 2) + "/f" + std::to_string(i) + ".dat", RandomBytes(3000, i));
        MakeFile(work.path(), "out/");
        bucket = gateway.NewBucket();
    }
    void Build()
    {
        const ToolRun run = RunProgram("tarnwick-build", work / "out", "--server patch.example.net " + ShellQuote(chosen));
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    CommandResult Publish(const std::string& args, const std::string& secret = "")
    {
        return RunCommand("cd " + ShellQuote(work / "out") + " && AWS_ACCESS_KEY_ID=" + gateway.AccessKey +
                          " AWS_SECRET_ACCESS_KEY=" + (secret.empty() ? gateway.SecretKey : secret) +
                          " AWS_SHARED_CREDENTIALS_FILE=/nonexistent AWS_CONFIG_FILE=/nonexistent " +
                          ShellQuote(ProgramPath(TARNWICK_BIN_DIR, "tarnwick-publish")) + " --endpoint-url " +
                          gateway.Endpoint + " " + args + " Upload s3://" + bucket + "/game/ 2>&1");
    }
    std::vector<std::string> Keys()
    {
        std::vector<std::string> keys;
        std::istringstream lines(gateway.Admin("keys " + gateway.Endpoint + " " + bucket + " \"\"").output);
        for (std::string key; std::getline(lines, key);)
            keys.push_back(key);
        return keys;
    }
    // Every object below game/ is the file of Upload/ of its name, and nothing else is there.
    void ExpectServedIsTheSet()
    {
        ASSERT_EQ(gateway.Admin("public-read " + gateway.Endpoint + " " + bucket).exitCode, 0);
        // The list, the updater's archive and one archive for each file the list names.
        const std::string list = ReadFileBytes(work / "out/Upload/updates.lst");
        const std::size_t named = std::stoul(list.substr(list.find("fcount=") + 7));
        const std::vector<std::string> keys = Keys();
        EXPECT_EQ(keys.size(), named + 2) << ::testing::PrintToString(keys);
        for (const std::string& key : keys) {
            EXPECT_EQ(key.find("~tarnwick"), std::string::npos) << key << " left behind";
            ASSERT_EQ(key.rfind("game/", 0), 0u) << key;
        }
        const ToolRun verify = RunProgram("tarnwick-verify", work.path(), "--url " + gateway.Endpoint + "/" + bucket + "/game/");
        EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
        EXPECT_NE(verify.out.find(std::to_string(named + 1) + " archives verified, 0 problems"), std::string::npos)
            << verify.out;
    }

    const Gateway& gateway = Gateway::Get();
    TempDir work;
    std::string chosen = work / "client";
    std::string bucket;
};

// Names with a space, "#", "%", "[" and UTF-8 arrive under their keys, the list and the archives
// with their headers; an unchanged publish sends nothing, a change one archive, and --prune
// deletes the archive of a file removed. The bucket's public address then verifies as any web
// server's.
TEST_F(S3Publish, ASetArrivesUnderItsKeysAndIsServedAsItIs)
{
    MakeFile(chosen, "with space/a#b%c[1].txt", "odd");
    MakeFile(chosen, "Ärger.pak", "utf-8");
    Build();
    CommandResult run = Publish("");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("9 archives sent"), std::string::npos) << run.output;
    ExpectServedIsTheSet();
    const std::vector<std::string> keys = Keys();
    for (const char* key : {"game/with space/a#b%c[1].txt.zip", "game/Ärger.pak.zip", "game/updates.lst"})
        EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
    const std::string list = gateway.Admin("head " + gateway.Endpoint + " " + bucket + " game/updates.lst").output;
    EXPECT_NE(list.find("Cache-Control: no-cache"), std::string::npos) << list;
    EXPECT_NE(list.find("Content-Type: text/plain"), std::string::npos) << list;
    const std::string archive =
        gateway.Admin("head " + gateway.Endpoint + " " + bucket + " 'game/with space/a#b%c[1].txt.zip'").output;
    EXPECT_NE(archive.find("Content-Type: application/zip"), std::string::npos) << archive;

    run = Publish("--json");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.rfind("{\"schema\":1,\"result\":\"nothing-to-do\"", 0), 0u) << run.output;

    MakeFile(chosen, "d1/f1.dat", "changed");
    fs::remove(chosen + "/d0/f0.dat");
    Build();
    run = Publish("--prune");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("1 archive sent"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("deleted d0/f0.dat.zip"), std::string::npos) << run.output;
    ExpectServedIsTheSet();
}

// A wrong secret is refused by its signature before anything changes; a lock another machine
// holds is named until --break-lock.
TEST_F(S3Publish, AWrongSecretOrAnotherPublishesLockChangesNothing)
{
    Build();
    CommandResult run = Publish("", "not-the-secret");
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_NE(run.output.find("SignatureDoesNotMatch"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("a wrong secret key"), std::string::npos) << run.output;
    EXPECT_TRUE(Keys().empty());

    const std::string holder = work / "holder";
    MakeFile(work.path(), "holder", "ci on build-7, process 42, since 2026-12-13 10:00:00 UTC\n");
    MakeFile(work.path(), "empty", "");
    ASSERT_EQ(gateway.Admin("put " + gateway.Endpoint + " " + bucket + " game/~tarnwick-lock/ " + ShellQuote(work / "empty")).exitCode, 0);
    ASSERT_EQ(gateway.Admin("put " + gateway.Endpoint + " " + bucket + " game/~tarnwick-lock/holder " + ShellQuote(holder)).exitCode, 0);
    run = Publish("");
    EXPECT_EQ(run.exitCode, 3) << run.output;
    EXPECT_NE(run.output.find("held by ci on build-7, process 42"), std::string::npos) << run.output;
    EXPECT_EQ(Keys().size(), 2u) << "only the lock";
    run = Publish("--break-lock");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ExpectServedIsTheSet();
}

// More archives than one page of a listing (1,000 keys): all arrive, and a second publish finds
// every one unchanged.
TEST_F(S3Publish, MoreArchivesThanOneListingPage)
{
    for (int i = 0; i < 1200; ++i)
        MakeFile(chosen, "many/f" + std::to_string(i) + ".dat", std::to_string(i));
    Build();
    CommandResult run = Publish("--jobs 8");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    run = Publish("--json");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.rfind("{\"schema\":1,\"result\":\"nothing-to-do\"", 0), 0u) << run.output.substr(0, 300);
    EXPECT_NE(run.output.find("\"unchanged\":1207"), std::string::npos) << run.output.substr(0, 300);
}

// The answers of the store read by hand: entities, quoted ETags, pages and their tokens.
TEST(S3Xml, ListingPagesAndErrors)
{
    const net::TS3ListPage page = net::ParseS3ListPage(
        "<?xml version=\"1.0\"?><ListBucketResult><IsTruncated>true</IsTruncated><Contents><Key>game/a&amp;b &lt;1&gt;.zip</Key>"
        "<Size>12</Size><ETag>&quot;abc&quot;</ETag></Contents><Contents><Key>game/&#xC4;rger.pak.zip</Key><Size>3</Size>"
        "</Contents><CommonPrefixes><Prefix>game/d/</Prefix></CommonPrefixes>"
        "<NextContinuationToken>t/1+=</NextContinuationToken></ListBucketResult>");
    ASSERT_EQ(page.Objects.size(), 2u);
    EXPECT_EQ(page.Objects[0].Key, "game/a&b <1>.zip");
    EXPECT_EQ(page.Objects[0].Size, 12);
    EXPECT_EQ(page.Objects[0].ETag, "abc");
    EXPECT_EQ(page.Objects[1].Key, "game/\xC3\x84rger.pak.zip");
    EXPECT_EQ(page.Prefixes, std::vector<std::string>{"game/d/"});
    EXPECT_TRUE(page.Truncated);
    EXPECT_EQ(page.NextToken, "t/1+=");
    const net::TS3Error error = net::ParseS3Error(
        "<Error><Code>SignatureDoesNotMatch</Code><Message>no &amp; match</Message></Error>");
    EXPECT_EQ(error.Code, "SignatureDoesNotMatch");
    EXPECT_EQ(error.Message, "no & match");
    EXPECT_TRUE(net::ParseS3Error("<ListBucketResult/>").Code.empty());
}

// Credentials as the AWS tools find them: a profile's section of an INI text.
TEST(S3Credentials, AProfilesSectionOfTheSharedFiles)
{
    const std::string text = "[default]\naws_access_key_id = AKIADEFAULT\n# a comment\n[ci]\n"
                             "aws_access_key_id=AKIACI\naws_secret_access_key = s3cr:et \n"
                             "[profile ci]\nregion = eu-central-1\n";
    EXPECT_EQ(net::AwsIniValue(text, "default", "aws_access_key_id"), "AKIADEFAULT");
    EXPECT_EQ(net::AwsIniValue(text, "ci", "aws_secret_access_key"), "s3cr:et");
    EXPECT_EQ(net::AwsIniValue(text, "profile ci", "region"), "eu-central-1");
    EXPECT_EQ(net::AwsIniValue(text, "ci", "region"), "");
}

}  // namespace
}  // namespace tarnwick::test
