// settings_cli_test.cpp -- tarnwick.ini and the habits the programs share: the settings a CI job
// keeps in the file, the server players are sent to, -q and -v, the program's name on its
// messages, JSON for usage errors, and a build stopped by Ctrl-C.
#include <gtest/gtest.h>

#include <filesystem>

#include "publish/publish.h"
#include "builder/settings_file.h"
#include "builder_test_util.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace tarnwick::test {
namespace {

TEST(SettingsFile, ReadsWhatItMayHoldAndNamesTheLineOfWhatItMayNot)
{
    TempDir dir;
    const std::string path = dir / "tarnwick.ini";
    MakeFile(dir.path(), "tarnwick.ini",
             "\xEF\xBB\xBF# the publisher's settings\r\n"
             "[build]\r\n"
             "updater = Up.exe\r\n"
             "Server=\"patch.example.net\"\r\n"
             "; two patterns\r\n"
             "exclude = *.tmp\r\n"
             "exclude = logs/\r\n"
             "[publish]\r\n"
             "target = sftp://deploy@patch.example.net/srv/client/\r\n");
    const TSettingsFile file = TSettingsFile::Read(path);
    ASSERT_TRUE(file.Present());
    ASSERT_NE(file.Get("build", "updater"), nullptr);
    EXPECT_EQ(file.Get("build", "updater")->Value, "Up.exe");
    EXPECT_EQ(file.Get("build", "server")->Value, "patch.example.net");
    EXPECT_EQ(file.Get("build", "server")->Line, 4);
    EXPECT_EQ(file.All("build", "exclude"), (std::vector<std::string>{"*.tmp", "logs/"}));
    EXPECT_EQ(file.Get("publish", "target")->Value, "sftp://deploy@patch.example.net/srv/client/");
    EXPECT_EQ(file.Get("publish", "jobs"), nullptr);

    const struct {
        const char* text;
        const char* error;  // after "PATH:"
    } refused[] = {
        {"server = x\n", "1: \"server\" stands before any section; put it under [build] or [publish]"},
        {"[build]\nfrobnicate = 1\n", "2: unknown key \"frobnicate\" in [build]; the keys there are updater, server, "
                                      "codepage, exclude, jobs, max-memory, compression, follow-links, upload, checksum"},
        {"[deploy]\n", "1: unknown section [deploy]; the sections are [build] and [publish]"},
        {"[build\n", "1: a section is written [build] or [publish]"},
        {"[build]\njust words\n", "2: not a setting: \"just words\" (settings are written key = value)"},
        {"[build]\nserver = a\nserver = b\n", "3: server is given twice in [build] (first on line 2)"},
        {"[publish]\npassword = hunter2\n", "2: a password never belongs in tarnwick.ini (the file is shared, copied "
                                            "and committed); give it in TARNWICK_PASSWORD or the netrc file (password)"},
        {"[publish]\ntarget = ftp://deploy:hunter2@host/x/\n",
         "2: the target holds a password; a password never belongs in tarnwick.ini: give it in TARNWICK_PASSWORD or "
         "the netrc file"},
    };
    // Every form a target with a password is written in, mistyped ones included; and forms that
    // hold none.
    const struct {
        const char* target;
        bool refused;
    } targets[] = {
        {"ftp://deploy:hunter2@host/x/", true},   {"bob:Sekr3tPW@host:/srv/www", true},
        {"ftp:/bob:pw@host/x/", true},            {"ftp//bob:pw@host/x/", true},
        {"ftp://bob:pw/with/slash@host/x/", true}, {"sftp://deploy@host/srv/www/", false},
        {"ftp://host:2121/releases@2024/", false}, {"C:\\www\\releases@2024", false},
        {"/srv/www/a:b/c", false},
    };
    for (const auto& c : targets) {
        SCOPED_TRACE(c.target);
        MakeFile(dir.path(), "t.ini", std::string("[publish]\ntarget = ") + c.target + "\n");
        if (c.refused) {
            EXPECT_THROW(TSettingsFile::Read(dir / "t.ini"), ESettingsError);
        } else {
            EXPECT_EQ(TSettingsFile::Read(dir / "t.ini").Get("publish", "target")->Value, c.target);
        }
    }
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        MakeFile(dir.path(), "bad.ini", c.text);
        EXPECT_THROW_MSG(TSettingsFile::Read(dir / "bad.ini"), ESettingsError, (dir / "bad.ini") + ":" + c.error);
    }
    EXPECT_THROW_MSG(TSettingsFile::Find(dir / "missing.ini"), ESettingsError,
                     "--config: " + (dir / "missing.ini") + " is not a file");
    EXPECT_FALSE(TSettingsFile::Find({}).Present()) << "no tarnwick.ini in the working folder";
}

// A "#" or ";" after a blank starts a comment; quotes keep one in a value.
TEST(SettingsFile, CommentsAfterAValueAreLeftOutAndQuotesKeepThem)
{
    TempDir dir;
    const struct {
        const char* written;  // after "server ="
        const char* value;
    } cases[] = {
        {" patch.example.net   # where players' updaters connect", "patch.example.net"},
        {" patch.example.net\t; the same", "patch.example.net"},
        {" a#b", "a#b"},
        {" \"a #b\"  # a quoted value keeps its #", "a #b"},
        {" \"\"", ""},
        {"   # nothing but a comment", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        MakeFile(dir.path(), "t.ini", std::string("[build]\nserver =") + c.written + "\n");
        EXPECT_EQ(TSettingsFile::Read(dir / "t.ini").Get("build", "server")->Value, c.value);
    }
    MakeFile(dir.path(), "t.ini", "[build]\nserver = \"a b\" c\n");
    EXPECT_THROW_MSG(TSettingsFile::Read(dir / "t.ini"), ESettingsError,
                     (dir / "t.ini") + ":2: after a value in quotes only a comment may follow (# or ;), not \"c\"");
    MakeFile(dir.path(), "t.ini", "[build]\nserver = \"a b\n");
    EXPECT_THROW_MSG(TSettingsFile::Read(dir / "t.ini"), ESettingsError,
                     (dir / "t.ini") + ":2: a value that starts with \" ends with one");
}

// A CI job as the README shows it: the settings in tarnwick.ini, the command lines short.
class SettingsCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeFile(chosen, "Fernpatch.exe", "updater");
        MakeFile(chosen, "a.dll", "a");
        MakeFile(chosen, "notes.tmp", "scratch");
        MakeFile(chosen, "logs/today.log", "log");
        MakeFile(work.path(), "www/");
        MakeFile(work.path(), "job/");
    }
    ToolRun Run(const std::string& program, const std::string& args) { return RunProgram(program, job, args); }

    TempDir work;
    const std::string chosen = work / "client";
    const std::string job = work / "job";
    const std::string www = work / "www";
};

TEST_F(SettingsCli, TheFileDrivesBuildAndPublishAndTheCommandLineWins)
{
    MakeFile(job, "tarnwick.ini",
             "[build]\nserver = patch.example.net\nexclude = *.tmp\nexclude = logs/\ncompression = fast\njobs = 2\n"
             "[publish]\ntarget = " + www + "\njobs = 2\n");
    ToolRun run = Run("tarnwick-build", ShellQuote(chosen));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "") << "a server was given: no warning";
    EXPECT_EQ(run.out, "Done! 2 files have been packed.\n2 files: 2 packed, 0 unchanged, 2 excluded\n");
    std::string list = ReadFileBytes(job + "/Upload/updates.lst");
    EXPECT_NE(list.find("\r\nServer=patch.example.net\r\n"), std::string::npos) << list;
    EXPECT_EQ(list.find("notes.tmp"), std::string::npos);

    run = Run("tarnwick-publish", "Upload");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFileBytes(www + "/updates.lst"), list);

    // The command line wins over the file.
    run = Run("tarnwick-build", "--server 10.1.2.3 --compression standard " + ShellQuote(chosen));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    list = ReadFileBytes(job + "/Upload/updates.lst");
    EXPECT_NE(list.find("\r\nServer=10.1.2.3\r\n"), std::string::npos) << list;

    // --config names another file; a bad value names its file and line, before anything runs.
    MakeFile(job, "other.ini", "[build]\n\njobs = many\n");
    run = Run("tarnwick-build", "--config other.ini --json " + ShellQuote(chosen));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "tarnwick-build: other.ini:3: jobs: a whole number from 1 to 256 is needed, not many\n"
                       "tarnwick-build: Run with --help for more information.\n");
    EXPECT_EQ(run.out, "{\"schema\":1,\"result\":\"usage\",\"message\":\"other.ini:3: jobs: a whole number from 1 to 256 "
                       "is needed, not many\"}\n");
    MakeFile(job, "other.ini", "[publish]\npassword = hunter2\n");
    run = Run("tarnwick-publish", "--config other.ini Upload");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("other.ini:2: a password never belongs in tarnwick.ini"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("hunter2"), std::string::npos) << "the password itself is never shown";
}

// Settings of one kind of target in the file stay out of the way of a target of another kind,
// and -v says where each setting in effect came from; given on the command line they are refused.
// Several targets come from the file; a folder target that is not there yet is made.
TEST_F(SettingsCli, SettingsFollowTheKindOfTarget)
{
    MakeFile(job, "deploy_key", "not used");
    MakeFile(job, "tarnwick.ini",
             "[build]\nserver = patch.example.net\njobs = 2\n[publish]\nidentity = deploy_key\nknown-hosts = deploy_key\n"
             "endpoint-url = https://s3.example.net\nregion = eu-central-1\ntarget = " + www + "/one\ntarget = " + www +
                 "/two/deeper\n");
    ToolRun run = Run("tarnwick-build", "-v " + ShellQuote(chosen));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* said : {"setting server = patch.example.net (tarnwick.ini:2)\n", "setting jobs = 2 (tarnwick.ini:3)\n",
                             "setting updater = Fernpatch.exe (default)\n", "setting compression = standard (default)\n"})
        EXPECT_NE(run.err.find(said), std::string::npos) << said << "\n" << run.err;
    EXPECT_NE(run.out.find("packed a.dll (new)\n"), std::string::npos) << "-v names each file packed: " << run.out;

    run = Run("tarnwick-publish", "-v Upload");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFileBytes(www + "/one/updates.lst"), ReadFileBytes(job + "/Upload/updates.lst"));
    EXPECT_EQ(ReadFileBytes(www + "/two/deeper/updates.lst"), ReadFileBytes(job + "/Upload/updates.lst"));
    for (const char* said : {"tarnwick.ini:5: identity ignored: it is for sftp:// targets, and none is published to\n",
                             "tarnwick.ini:7: endpoint-url ignored: it is for s3:// targets", "www/one (tarnwick.ini:9)\n",
                             "www/two/deeper (tarnwick.ini:10)\n", "setting jobs = 4 (default)\n"})
        EXPECT_NE(run.err.find(said), std::string::npos) << said << "\n" << run.err;

    // The command line's TARGET wins over the file's; an option of another kind given there is refused.
    run = Run("tarnwick-publish", "Upload " + ShellQuote(www + "/three"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::exists(www + "/three/updates.lst"));
    run = Run("tarnwick-publish", "--identity deploy_key Upload " + ShellQuote(www + "/three"));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("--identity, --known-hosts and --ssh are for sftp:// targets"), std::string::npos) << run.err;
    MakeFile(job, "afile", "x");
    run = Run("tarnwick-publish", "Upload afile/sub");
    EXPECT_NE(run.exitCode, 0) << "no folder can be made below a file";
    run = Run("tarnwick-publish", "Upload afile");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("afile is not a folder (something else stands there)"), std::string::npos) << run.err;
}

// --upload DIR (or upload = under [build]) writes the set there, with the same rules; a publish
// of DIR works; DIR may not hold the client folder.
TEST_F(SettingsCli, TheSetGoesWhereUploadSays)
{
    ToolRun run = Run("tarnwick-build", "--server patch.example.net --upload ../sets/v2 " + ShellQuote(chosen));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(fs::exists(job + "/Upload"));
    const std::string set = work / "sets/v2";
    EXPECT_TRUE(fs::exists(set + "/a.dll.zip"));
    ASSERT_EQ(Run("tarnwick-publish", ShellQuote(set) + " " + ShellQuote(www)).exitCode, 0);
    EXPECT_EQ(ReadFileBytes(www + "/updates.lst"), ReadFileBytes(set + "/updates.lst"));
    ASSERT_EQ(Run("tarnwick-build", "--server patch.example.net " + ShellQuote(chosen)).exitCode, 0);
    EXPECT_EQ(ReadFileBytes(job + "/Upload/updates.lst"), ReadFileBytes(set + "/updates.lst")) << "the same set";

    MakeFile(job, "tarnwick.ini", "[build]\nserver = patch.example.net\nupload = from-file\n");
    run = Run("tarnwick-build", "--json " + ShellQuote(chosen));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\"reused\":0"), std::string::npos) << "a new set: " << run.out;
    EXPECT_TRUE(fs::exists(job + "/from-file/updates.lst"));

    const TreeSnapshot before = SnapshotTree(work.path());
    run = Run("tarnwick-build", "--upload " + ShellQuote(work.path()) + " " + ShellQuote(chosen));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("holds FOLDER"), std::string::npos) << run.err;
    EXPECT_EQ(SnapshotTree(work.path()), before);
}

// The README's own tarnwick.ini, a comment on every setting: the list says what the comments
// mean, the excluded files are left out. A server the updaters could not connect to is refused
// before anything is written, from the file (naming its line) and from the command line.
TEST_F(SettingsCli, TheReadmesSettingsFileWithCommentsBuildsTheListItMeans)
{
    MakeFile(chosen, "game.pdb", "symbols");
    MakeFile(job, "tarnwick.ini",
             "# tarnwick.ini\n[build]\nupdater = Fernpatch.exe\n"
             "server = patch.example.net      # where players' updaters connect; never 127.0.0.1 by accident\n"
             "exclude = *.pdb                 # one pattern a line, as often as needed\n"
             "exclude = logs/   ; the other kind of comment\n"
             "compression = fast  # libdeflate\njobs = 4\n[publish]\ntarget = " + www + "   # a folder here\n");
    ToolRun run = Run("tarnwick-build", ShellQuote(chosen));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string list = ReadFileBytes(job + "/Upload/updates.lst");
    EXPECT_NE(list.find("\r\nServer=patch.example.net\r\n"), std::string::npos) << list;
    EXPECT_EQ(list.find("game.pdb"), std::string::npos) << list;
    EXPECT_EQ(list.find("today.log"), std::string::npos) << list;
    run = Run("tarnwick-publish", "Upload");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFileBytes(www + "/updates.lst"), list);

    const TreeSnapshot before = SnapshotTree(job + "/Upload");
    MakeFile(job, "tarnwick.ini", "[build]\nserver =     # to be filled in\n");
    run = Run("tarnwick-build", ShellQuote(chosen));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("tarnwick.ini:2: server: The server address is empty"), std::string::npos) << run.err;
    const struct {
        const char* server;
        const char* said;
    } refused[] = {
        {"", "--server: The server address is empty"},
        {"patch example.net", "--server: The server address \"patch example.net\" holds a blank"},
    };
    MakeFile(job, "tarnwick.ini", "");
    for (const auto& c : refused) {
        run = Run("tarnwick-build", "--server " + ShellQuote(c.server) + " " + ShellQuote(chosen));
        EXPECT_EQ(run.exitCode, 2) << c.server;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
    EXPECT_EQ(SnapshotTree(job + "/Upload"), before) << "nothing was written";
}

// A target mistyped is shown as typed (less a password) with the form to use.
TEST_F(SettingsCli, AMistypedTargetIsShownAsTypedWithTheFormToUse)
{
    ASSERT_EQ(Run("tarnwick-build", "--server patch.example.net " + ShellQuote(chosen)).exitCode, 0);
    const struct {
        const char* Typed;
        const char* Said;
    } cases[] = {
        {"sftp:/u@h:22/x", "TARGET: sftp:/u@h:22/x: a URL has two slashes after its scheme: sftp://u@h:22/x\n"},
        {"s3:/b/p/", "TARGET: s3:/b/p/: a URL has two slashes after its scheme: s3://b/p/\n"},
        {"u@h:/x", "TARGET: u@h:/x is written as scp writes a target: publish to sftp://u@h/x/ (a password goes in "
                   "TARNWICK_PASSWORD or the netrc file)\n"},
        {"u:Sekr3t@h:x", "TARGET: u@h:x is written as scp writes a target: publish to sftp://u@h/~/x/ (a password "
                         "goes in TARNWICK_PASSWORD or the netrc file)\n"},
    };
    for (const auto& c : cases) {
        const ToolRun run = Run("tarnwick-publish", "Upload " + ShellQuote(c.Typed));
        EXPECT_EQ(run.exitCode, 2) << c.Typed;
        EXPECT_NE(run.err.find(std::string("tarnwick-publish: ") + c.Said), std::string::npos) << run.err;
    }
}

// A target mistyped or written as scp writes it: the usage error never shows its password, on
// the command line or from the file (which refuses it as a password).
TEST_F(SettingsCli, NoPasswordInAnyMessageWhateverTheTargetsForm)
{
    ASSERT_EQ(Run("tarnwick-build", "--server patch.example.net " + ShellQuote(chosen)).exitCode, 0);
    for (const std::string target : {"bob:Sekr3tPW@host:/srv/www", "ftp:/bob:Sekr3tPW@host/x/",
                                     "ftp//bob:Sekr3tPW@host/x/", "ftp://bob:Sekr3tPW@host/x/",
                                     "ftp://bob:Sekr3t/PW@host/x/", "gopher://bob:Sekr3tPW@host/x/"}) {
        SCOPED_TRACE(target);
        ToolRun run = Run("tarnwick-publish", "--json Upload " + ShellQuote(target));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ((run.out + run.err).find("Sekr3t"), std::string::npos) << run.out << run.err;
        MakeFile(job, "other.ini", "[publish]\ntarget = " + target + "\n");
        run = Run("tarnwick-publish", "--config other.ini Upload");
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ((run.out + run.err).find("Sekr3t"), std::string::npos) << run.out << run.err;
        EXPECT_NE(run.err.find("other.ini:2: the target holds a password"), std::string::npos) << run.err;
    }
}

TEST(LocalServer, LoopbackHostsAreThisMachine)
{
    for (const char* host : {"127.0.0.1", "127.1.2.3", "localhost", "LOCALHOST.", "app.localhost", "::1", "[::1]",
                             "0.0.0.0"})
        EXPECT_TRUE(IsLoopbackHost(host)) << host;
    for (const char* host : {"192.0.2.1", "patch.example.net", "127.0.0.1.example.net", "127.0.0", "127..0.1",
                             "1270.0.0.1", "localhost.example.net", "10.0.0.1", ""})
        EXPECT_FALSE(IsLoopbackHost(host)) << host;
}

TEST_F(SettingsCli, AListThatSendsPlayersToThisMachineIsRefusedForATargetElsewhere)
{
    ToolRun run = Run("tarnwick-build", ShellQuote(chosen));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "tarnwick-build: warning: no server given (--server, or server = in tarnwick.ini): the list "
                       "sends players to 127.0.0.1, which only reaches this machine\n");
    // 192.0.2.1 is reserved for documentation: nothing is asked of it, the refusal comes first.
    run = Run("tarnwick-publish", "Upload ftp://192.0.2.1/client/");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "updates.lst: the list sends players to the server 127.0.0.1, which is their own machine, not "
                       "this set's server: build again with --server ADDRESS (or server = ADDRESS under [build] in "
                       "tarnwick.ini); --allow-local-server publishes it as it is\n"
                       "The local set has 1 problem; nothing was sent.\n");
    // A target on this machine takes it, and so does one elsewhere when asked.
    run = Run("tarnwick-publish", "Upload " + ShellQuote(www));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    run = Run("tarnwick-publish", "--allow-local-server --json --dry-run Upload ftp://192.0.2.1:1/client/");
    EXPECT_NE(run.exitCode, 1) << run.out;
}

TEST_F(SettingsCli, QuietVerboseTheProgramsNameAndJsonForUsageErrors)
{
    ToolRun run = Run("tarnwick-build", "-q --server 10.1.2.3 " + ShellQuote(chosen));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    run = Run("tarnwick-verify", "-q Upload");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out + run.err, "");
    MakeFile(job, "tarnwick.ini", "[build]\nserver = 10.1.2.3\n");
    run = Run("tarnwick-build", "-v " + ShellQuote(chosen));
    EXPECT_NE(run.err.find("tarnwick-build: settings from tarnwick.ini\n"), std::string::npos) << run.err;
    run = Run("tarnwick-verify", "-v Upload");
    EXPECT_NE(run.err.find("tarnwick-verify: checked a.dll.zip\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "4 archives verified, 0 problems\n");
    fs::remove(job + "/Upload/a.dll.zip");
    run = Run("tarnwick-verify", "-q Upload");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "a.dll.zip: missing\n") << "-q keeps the problems, which are verify's answer";

    // Every usage error, on every program, in words led by its name and as JSON with --json.
    for (const char* program : {"tarnwick-build", "tarnwick-verify", "tarnwick-publish"}) {
        SCOPED_TRACE(program);
        run = Run(program, "--json --no-such-option");
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err.rfind(std::string(program) + ": ", 0), 0u) << run.err;
        EXPECT_EQ(run.out.rfind("{\"schema\":1,\"result\":\"usage\",\"message\":", 0), 0u) << run.out;
        run = Run(program, "-q -v");
        EXPECT_EQ(run.exitCode, 2);
        run = Run(program, "--help");
        EXPECT_EQ(run.exitCode, 0);
        for (const char* leftover : {"N=1252", " TEXT", "N:CODEPAGE", "SIZE:SIZE", "URL:URL", "ADDRESS=127.0.0.1",
                                     "NAME=Fernpatch.exe", "UPLOAD=", "N=4"})
            EXPECT_EQ(run.out.find(leftover), std::string::npos) << leftover << " in\n" << run.out;
    }
}

#ifndef _WIN32
TEST(Window, HelpAndVersionWithoutADisplay)
{
    TempDir dir;
    for (const char* args : {"--help", "--version"}) {
        const CommandResult run = RunCommand("cd " + ShellQuote(dir.path()) + " && env -u DISPLAY -u WAYLAND_DISPLAY " +
                                             ShellQuote(ProgramPath(TARNWICK_BIN_DIR, "tarnwick")) + " " + args);
        EXPECT_EQ(run.exitCode, 0) << args << ": " << run.output;
        EXPECT_NE(run.output.find(std::string(args) == "--help" ? "tarnwick-build" : "4.6"), std::string::npos)
            << run.output;
    }
}

// Ctrl-C while a build packs: it stops at its next file, drops its temporary files and the
// folders it made, leaves the previous set as it was, and ends as the interruption would.
TEST_F(SettingsCli, ABuildStoppedByCtrlCLeavesNoTemporaryFile)
{
    SKIP_WITHOUT_PEERS();
    // Enough random data that packing it takes seconds: level 9 deflates such bytes slowly.
    for (int i = 0; i < 200; ++i)
        MakeFile(chosen, "more/m" + std::to_string(i) + ".dat", RandomBytes(400000, i));
    ASSERT_EQ(Run("tarnwick-build", "-q --server 10.1.2.3 --exclude more/ " + ShellQuote(chosen)).exitCode, 0);
    const TreeSnapshot before = SnapshotTree(job + "/Upload");
    // The build pauses once an archive is packed under its temporary name; Ctrl-C comes then.
    const std::string paused = job + "/paused";
    const std::string script =
        "cd " + ShellQuote(job) + "; TARNWICK_PAUSE_AT=packed:" + ShellQuote(paused) + " " +
        ShellQuote(ProgramPath(TARNWICK_BIN_DIR, "tarnwick-build")) + " -q --server 10.1.2.3 --jobs 2 --repack " +
        ShellQuote(chosen) + " & pid=$!; i=0; until [ -e " + ShellQuote(paused) +
        " ] || [ $i -ge 6000 ]; do sleep 0.01; i=$((i+1)); done; find Upload -name '~tarnwick-*' | grep -q . && "
        "echo packing; kill -INT $pid; wait $pid; echo rc=$?; rm -f " + ShellQuote(paused);
    const CommandResult run = RunCommand("sh -c " + ShellQuote(script) + " 2>&1");
    EXPECT_EQ(run.output.rfind("packing\n", 0), 0u) << "no archive under its temporary name: " << run.output;
    EXPECT_NE(run.output.find("rc=130"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("tarnwick-build: interrupted: nothing was switched in"), std::string::npos) << run.output;
    EXPECT_EQ(SnapshotTree(job + "/Upload"), before) << "temporary files or new folders left behind";
}
#endif

}  // namespace
}  // namespace tarnwick::test
