// main.cpp -- tarnwick-publish: a set built by Tarnwick onto the place players download from,
// the changed archives only, in an order that never shows players a mixed set.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <map>
#include <string>

#include "app/cli/command_line.h"
#include "app/cli/exit_codes.h"
#include "app/cli/json_output.h"
#include "app/cli/messages.h"
#include "builder/build_state.h"
#include "net/target_factory.h"
#include "app/cli/progress_bar.h"
#include "app/cli/setting_sources.h"
#include "net/http/remote_verify.h"
#include "net/url.h"
#include "app/cli/terminal.h"
#include "runtime/names.h"
#include "runtime/printable.h"
#include "publish/publish.h"
#include "updatelist/update_list.h"
#include "publish/target.h"
#include "builder/settings_file.h"
#include "runtime/codepage.h"
#include "runtime/filesystem.h"
#include "runtime/interruption.h"
#include "runtime/stream.h"

namespace {

using tarnwick::cli::kExitError;
using tarnwick::cli::kExitUsage;

// Shown by --help above the options. kFooter, below them, lists the target forms and exit
// statuses.
constexpr const char* kDescription =
    "Publishes UPLOAD, a set built by Tarnwick (a folder holding updates.lst), onto each TARGET players\n"
    "download from: the archives that changed under temporary names, renamed into place once all have\n"
    "arrived, the list last, so that players never read a mixed set. Nothing is sent while the local\n"
    "set has a problem; an archive the target holds already is not sent again.";

constexpr const char* kFooter =
    "TARGET: a folder, ftp:// (plain), ftpes:// (explicit TLS), ftps:// (implicit TLS) or\n"
    "sftp://[USER@]HOST[:PORT]/PATH/ (sftp://HOST/~/PATH/ below the login's home), s3://BUCKET/PREFIX/.\n"
    "Passwords come from TARNWICK_PASSWORD or the netrc file, never the command line; s3:// from\n"
    "AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY or ~/.aws/credentials.\n"
    "\n"
    "Examples:\n"
    "  tarnwick-publish Upload /var/www/client\n"
    "  tarnwick-publish Upload sftp://deploy@patch.example.net/srv/www/client/\n"
    "  tarnwick-publish --endpoint-url https://s3.example.net Upload s3://patches/client/\n"
    "\n"
    "Exit status: 0 published or nothing to do, 1 the local set has problems, 2 usage error,\n"
    "3 publishing failed, 130 interrupted. See tarnwick-publish(1) for the targets, logging in, the\n"
    "lock, interruptions, tarnwick.ini and the JSON report.";

// [publish] of tarnwick.ini, where the command line did not give the same: the target, the
// files ssh and TLS read, the transfers. The exit status of a usage error, or nothing.
// A setting [publish] gave for one kind of target, applied only when a target of that kind is
// among those given.
struct TKindSetting {
    // The [publish] key, such as "identity" or "region". SettingFitsTargets matches it against the
    // targets' kinds.
    std::string Key;
    std::string Where;  // FILE:LINE
    // Clears the field the setting filled, so a setting for an unused target kind has no effect.
    std::function<void()> Drop;
};

// Reads [publish] from tarnwick.ini. File values go only into fields the command line left unset.
// Settings tied to one kind of target are also recorded in kindSettings, so they can be dropped
// later.
std::optional<int> readSettingsFile(const CLI::App& app, const tarnwick::cli::TCommonOptions& common, std::vector<std::string>& targets,
                                    tarnwick::net::TNetworkOptions& network, tarnwick::TPublishOptions& options,
                                    tarnwick::TSettingsFile& file, std::vector<TKindSetting>& kindSettings)
{
    // An ESettingsError from finding the file, or from RaiseAbout on a bad value, becomes a usage
    // error.
    try {
        file = tarnwick::TSettingsFile::Find(common.Config);
        if (file.Present())
            tarnwick::cli::Detail("settings from " + file.Path());
        // Gives the same "FILE:LINE" form as TSettingSources::Where, used to point at the line a
        // dropped setting came from.
        const auto where = [&](const tarnwick::TSetting& setting) {
            return tarnwick::Printable(file.Path()) + ":" + std::to_string(setting.Line);
        };
        // A path of the file: ~/ expanded, and a file that must exist.
        const auto existingFile = [&](const char* key, const char* option, std::string& into) {
            const tarnwick::TSetting* setting = file.Get("publish", key);
            if (!setting || app.count(option) > 0)
                return;
            const std::string path = tarnwick::ExpandHome(setting->Value);
            if (!tarnwick::FileExists(path))
                file.RaiseAbout(*setting, std::string(key) + ": " + tarnwick::Printable(path) + " is not a file");
            into = path;
            // The Drop lambda holds a reference to the network field, which lives in main for the
            // whole run.
            kindSettings.push_back({key, where(*setting), [&into] { into.clear(); }});
        };
        const auto text = [&](const char* key, const char* option, std::string& into) {
            const tarnwick::TSetting* setting = file.Get("publish", key);
            if (!setting || app.count(option) > 0)
                return;
            into = setting->Value;
            kindSettings.push_back({key, where(*setting), [&into] { into.clear(); }});
        };
        // Targets come from the file only when the command line gave none. Every target line is
        // used, in file order.
        if (targets.empty())
            for (const std::string& target : file.All("publish", "target"))
                targets.push_back(tarnwick::ExpandHome(target));
        existingFile("identity", "--identity", network.Sftp.Identity);
        existingFile("known-hosts", "--known-hosts", network.Sftp.KnownHosts);
        existingFile("ca-file", "--ca-file", network.Ftp.CaFile);
        text("endpoint-url", "--endpoint-url", network.S3.EndpointUrl);
        text("region", "--region", network.S3.Region);
        // --jobs on the command line wins over jobs = in the file.
        if (const tarnwick::TSetting* setting = file.Get("publish", "jobs"); setting && app.count("--jobs") == 0) {
            std::size_t used = 0;
            int jobs = 0;
            try {
                // A stoi failure leaves used at 0, so the range check below refuses the value.
                jobs = std::stoi(setting->Value, &used);
            } catch (const std::exception&) {
            }
            // The whole text must be a number from 1 to 64. For example, "4x" stops after 1 of 2
            // characters, and "0" and "65" are out of range.
            if (used != setting->Value.size() || jobs < 1 || jobs > 64)
                file.RaiseAbout(*setting, "jobs: a whole number from 1 to 64 is needed, not " + setting->Value);
            options.Jobs = jobs;
        }
    } catch (const tarnwick::ESettingsError& e) {
        return tarnwick::cli::UsageError(common, e.what());
    }
    return std::nullopt;
}

// The file's settings for kinds of target that none of the targets is: ignored, and said so under
// -v (the command line's are refused by MisplacedOptions, since they were asked for).
void dropSettingsOfOtherKinds(const std::vector<TKindSetting>& kindSettings,
                              const std::vector<tarnwick::net::TTargetAddress>& addresses)
{
    // A setting that fits at least one target is kept. Any other is cleared and noted under -v.
    for (const TKindSetting& setting : kindSettings) {
        if (tarnwick::net::SettingFitsTargets(setting.Key, addresses))
            continue;
        setting.Drop();
        tarnwick::cli::Detail(setting.Where + ": " + setting.Key + " ignored: it is for " +
                              tarnwick::net::TargetKindOfSetting(setting.Key) + " targets, and none is published to");
    }
}

// -v: each setting in effect and where it came from.
void saySettings(const CLI::App& app, const tarnwick::TSettingsFile& file, const std::vector<std::string>& targets,
                 const tarnwick::net::TNetworkOptions& network, const tarnwick::TPublishOptions& options)
{
    tarnwick::cli::TSettingSources sources(app, file, "publish");
    // The index pairs each target with the i-th target line of [publish]. The positional TARGET
    // counts as the command line when it was given.
    for (std::size_t i = 0; i < targets.size(); ++i)
        sources.Note("target", "TARGET", targets[i], i);
    sources.Note("jobs", "--jobs", std::to_string(options.Jobs));
    // Optional settings left empty are not listed at all.
    const auto noteIf = [&](const char* key, const char* option, const std::string& value) {
        if (!value.empty())
            sources.Note(key, option, value);
    };
    noteIf("identity", "--identity", network.Sftp.Identity);
    noteIf("known-hosts", "--known-hosts", network.Sftp.KnownHosts);
    noteIf("ca-file", "--ca-file", network.Ftp.CaFile);
    noteIf("endpoint-url", "--endpoint-url", network.S3.EndpointUrl);
    noteIf("region", "--region", network.S3.Region);
    // connect-timeout has no [publish] key, so only the command line or the default can be its
    // source.
    sources.NoteOption("--connect-timeout", std::to_string(network.ConnectTimeoutSeconds) + " s");
    sources.SayAll();
}

// Whether the local list sends players to this machine, said as a problem of the local set.
bool refusedAsLocal(const std::string& upload, const tarnwick::TPublishOptions& options, bool jsonReport)
{
    try {
        // Only one problem is checked here, so the message says exactly 1 problem.
        const auto problem = tarnwick::LocalServerProblem(upload);
        if (!problem)
            return false;
        const std::string message = "The local set has 1 problem; nothing was sent.";
        if (jsonReport) {
            // The JSON has the same "problems" shape as reportLocalProblems, so a reader handles
            // both alike.
            auto report = tarnwick::cli::JsonReport("problems");
            report["dry_run"] = options.DryRun;
            report["message"] = message;
            report["problem_list"] = {{{"where", problem->Where}, {"problem", problem->Text}}};
            tarnwick::cli::PrintJson(report);
        } else {
            std::printf("%s: %s\n", problem->Where.c_str(), problem->Text.c_str());
            tarnwick::cli::Say(message);
        }
        // True tells main to stop with exit 1 before any target is opened.
        return true;
    } catch (const std::exception&) {
        // An unreadable list is the local check's to report, with the set's other problems.
        return false;
    }
}

// The problems of the local set, which stopped the publish before anything was sent.
int reportLocalProblems(const tarnwick::TPublishReport& done, const tarnwick::TPublishOptions& options, bool jsonReport,
                        nlohmann::ordered_json& report)
{
    nlohmann::ordered_json problems = nlohmann::ordered_json::array();
    // Each problem goes into the JSON list. Without JSON it is also printed as "WHERE: TEXT", made
    // printable.
    for (const tarnwick::TVerifyProblem& problem : done.LocalCheck.Problems) {
        problems.push_back({{"where", problem.Where}, {"problem", problem.Text}});
        if (!jsonReport)
            std::printf("%s: %s\n", tarnwick::Printable(problem.Where).c_str(), tarnwick::Printable(problem.Text).c_str());
    }
    const std::string message =
        "The local set has " + tarnwick::cli::Counted(done.LocalCheck.Problems.Total(), "problem") + "; nothing was sent.";
    // The report is rebuilt here, replacing the "error" placeholder main started with.
    report = tarnwick::cli::JsonReport("problems");
    report["dry_run"] = options.DryRun;
    report["message"] = message;
    report["problem_list"] = problems;
    if (!jsonReport)
        tarnwick::cli::Say(message);
    // Exit 1: the local set has problems.
    return tarnwick::cli::kExitFound;
}

// What was sent, left and deleted, and the closing line.
void reportPublished(const tarnwick::TPublishReport& done, const tarnwick::TPublishOptions& options, bool jsonReport,
                     bool linePerFile, nlohmann::ordered_json& report, const std::string& lead = {})
{
    // A dry run words every line as what would happen rather than what did.
    const char* verb = options.DryRun ? "would send " : "sent ";
    // Unchanged archives and removed leftovers appear only as detail lines. They are skipped by
    // default and appear under -v.
    for (const std::string& path : done.Unchanged)
        tarnwick::cli::Detail("unchanged " + path + " (the target holds it)");
    for (const std::string& path : done.LeftoversRemoved)
        tarnwick::cli::Detail("removed " + path + ", a temporary file of an interrupted publish");
    if (!jsonReport) {
        // On a terminal the bar was the transfer's output: the files sent are named after it
        // only with -v (a dry run names what it would send).
        if (!linePerFile && (options.DryRun || tarnwick::cli::IsVerbose()))
            for (const std::string& path : done.Uploaded)
                tarnwick::cli::Say(lead + verb + tarnwick::Printable(path));
        for (const std::string& path : done.Deleted)
            tarnwick::cli::Say(lead + (options.DryRun ? "would delete " : "deleted ") + tarnwick::Printable(path));
    }
    // Converted to a signed count for Counted and WithThousands, like BytesSent.
    const auto uploaded = static_cast<std::int64_t>(done.Uploaded.size());
    const auto deleted = static_cast<std::int64_t>(done.Deleted.size());
    const std::string message =
        std::string(options.DryRun ? "Dry run: " : "") + tarnwick::cli::Counted(uploaded, "archive") +
        (options.DryRun ? " to send (" : " sent (") + tarnwick::cli::Counted(done.BytesSent, "byte") + "), " +
        tarnwick::cli::WithThousands(static_cast<std::int64_t>(done.Unchanged.size())) + " unchanged, " +
        tarnwick::cli::WithThousands(deleted) + (options.DryRun ? " to delete; " : " deleted; ") +
        (options.DryRun ? "nothing was sent." : "the list is in place.");
    // "nothing-to-do" when no archive was sent and none deleted, whether or not this is a dry run.
    report = tarnwick::cli::JsonReport(done.Uploaded.empty() && done.Deleted.empty() ? "nothing-to-do" : "published");
    report["dry_run"] = options.DryRun;
    report["message"] = message;
    report["uploaded"] = uploaded;
    report["unchanged"] = done.Unchanged.size();
    report["deleted"] = deleted;
    report["bytes_sent"] = done.BytesSent;
    report["uploaded_list"] = done.Uploaded;
    report["deleted_list"] = done.Deleted;
    // lead is the target's "SHOWN: " prefix when several targets are reported one by one.
    if (!jsonReport)
        tarnwick::cli::Say(lead + message);
}

// --verify-url: what the web server serves must be this set, not one that merely agrees with
// itself: first its list, byte for byte, then every archive. The exit status.
int checkServedSet(const std::string& verifyUrl, const std::string& upload, const tarnwick::TPublishOptions& options,
                   nlohmann::ordered_json& report)
{
    tarnwick::TVerifyResult served;
    // Reads the published updates.lst so the served copy can be compared byte for byte.
    const std::string published =
        tarnwick::ReadWholeFile(tarnwick::IncludeTrailingSeparator(upload) + tarnwick::kUpdateListName);
    // A served list that differs skips the archive check. That single problem is reported alone.
    if (const auto stale = tarnwick::net::ServedListProblem(verifyUrl, published, {}))
        served.Problems.push_back(*stale);
    else
        served = tarnwick::net::VerifyRemoteSet(verifyUrl, options.CodePage, options.Jobs, {});
    nlohmann::ordered_json servedList = nlohmann::ordered_json::array();
    for (const tarnwick::TVerifyProblem& problem : served.Problems) {
        tarnwick::cli::Error(problem.Where + ": " + problem.Text);
        servedList.push_back({{"where", problem.Where}, {"problem", problem.Text}});
    }
    // The served-problem count and list are added to the given JSON object. With several targets
    // this is the target's own entry.
    report["served_problems"] = served.Problems.Total();
    report["served_problem_list"] = servedList;
    if (served.Problems.empty())
        return tarnwick::cli::kExitSuccess;
    // Published, but players are not served this set: not a success.
    const std::string said = "the set was published, but " + tarnwick::net::ShownUrl(verifyUrl) +
                             " does not serve it: " + tarnwick::cli::Counted(served.Problems.Total(), "problem");
    // Overrides the result reportPublished set, since the set is published but not served.
    report["result"] = "error";
    report["message"] = said;
    tarnwick::cli::Error(said);
    // Exit 3, even though every file reached the target.
    return kExitError;
}

// A publish onto several targets: a line (and an object under "targets") for each, then the
// whole. The exit status: the worst of them.
int reportTargets(const tarnwick::TPublishTogetherReport& done, const std::vector<tarnwick::net::TTargetAddress>& addresses,
                  const std::vector<std::string>& verifyUrls, const std::string& upload,
                  const tarnwick::TPublishOptions& options, bool jsonReport, bool linePerFile, nlohmann::ordered_json& report)
{
    // Starts as success. Any target error, or a failed served check, lowers it to exit 3.
    int status = tarnwick::cli::kExitSuccess;
    nlohmann::ordered_json each = nlohmann::ordered_json::array();
    std::vector<std::string> switched, notSwitched, failed;
    bool anyChange = false;
    for (std::size_t i = 0; i < done.Targets.size(); ++i) {
        const tarnwick::TTargetPublish& target = done.Targets[i];
        const std::string shown = tarnwick::net::ShownTarget(addresses[i]);
        nlohmann::ordered_json one;
        // The stored exception is rethrown only to read its message. A non-std exception would
        // leave said empty.
        if (target.Error) {
            std::string said;
            try {
                std::rethrow_exception(target.Error);
            } catch (const std::exception& e) {
                said = e.what();
            }
            tarnwick::cli::Error(said);
            one = tarnwick::cli::JsonError("error", said, shown);
            one["switched"] = target.Switched;
            (target.Switched ? switched : failed).push_back(shown);
            status = kExitError;
        } else if (!target.Switched && !options.DryRun) {
            const std::string said = shown + ": nothing was switched here, as another target failed; its players' set "
                                              "is the one it was";
            if (!jsonReport)
                tarnwick::cli::Say(said);
            one = tarnwick::cli::JsonReport("not-switched");
            one["message"] = said;
            one["switched"] = false;
            notSwitched.push_back(shown);
        } else {
            reportPublished(target.Report, options, jsonReport, linePerFile, one, shown + ": ");
            one["switched"] = !options.DryRun;
            anyChange = anyChange || !target.Report.Uploaded.empty() || !target.Report.Deleted.empty();
            // One URL applies only to the first target. Otherwise URL i goes with target i. For
            // example, 2 targets and 1 URL check only target 0. Main ensures a count other than 0
            // or 1 equals the targets' count.
            const std::string url = verifyUrls.size() == 1 ? (i == 0 ? verifyUrls[0] : "") : verifyUrls.empty() ? "" : verifyUrls[i];
            if (!url.empty() && !options.DryRun && checkServedSet(url, upload, options, one) != tarnwick::cli::kExitSuccess)
                status = kExitError;
            switched.push_back(shown);
        }
        // The target's own schema field is dropped, and "target" is put first in each entry.
        one.erase("schema");
        nlohmann::ordered_json entry{{"target", shown}};
        entry.update(one);
        each.push_back(entry);
    }
    const auto named = [](const std::vector<std::string>& list) {
        std::string text;
        for (const std::string& item : list)
            text += (text.empty() ? "" : ", ") + item;
        return text;
    };
    std::string message;
    // The success wording depends on whether this was a dry run, whether any target changed, or
    // whether each target already held the set.
    if (status == tarnwick::cli::kExitSuccess)
        message = options.DryRun ? "Dry run over " + std::to_string(done.Targets.size()) + " targets; nothing was sent."
                  : anyChange    ? "Published to " + std::to_string(done.Targets.size()) + " targets; every list is in place."
                                 : "Nothing to do on " + std::to_string(done.Targets.size()) +
                                    " targets: each holds this set already; nothing was sent.";
    else if (switched.empty())
        message = "Nothing was switched on any target; every target keeps the set it had.";
    else
        message = "Switched: " + named(switched) + "." + (failed.empty() ? "" : " Failed: " + named(failed) + ".") +
                  (notSwitched.empty() ? "" : " Not switched: " + named(notSwitched) + ".") +
                  " The next publish completes them.";
    // The overall result is "error" whenever any target failed or a served check did not match.
    report = tarnwick::cli::JsonReport(status != tarnwick::cli::kExitSuccess ? "error" : anyChange ? "published" : "nothing-to-do");
    report["dry_run"] = options.DryRun;
    report["message"] = message;
    report["targets"] = each;
    // An error goes to standard error even with --json. A success message is printed only without
    // JSON.
    if (status != tarnwick::cli::kExitSuccess)
        tarnwick::cli::Error(message);
    else if (!jsonReport)
        tarnwick::cli::Say(message);
    return status;
}

// The run ended as a whole (the lock, an interruption, a server gone) before each target had an
// outcome of its own: every target under "targets" with that one.
nlohmann::ordered_json eachTargetEndedAs(const std::vector<tarnwick::net::TTargetAddress>& addresses,
                                         const std::string& result, const std::string& message)
{
    // Every target gets the same result and message, since the run had no per-target outcome.
    nlohmann::ordered_json each = nlohmann::ordered_json::array();
    for (const auto& address : addresses)
        each.push_back({{"target", tarnwick::net::ShownTarget(address)}, {"result", result}, {"message", message}});
    return each;
}

}  // namespace

int main(int argc, char** argv)
{
    // ssh starts this program again to ask it for the password of an sftp:// target.
    if (tarnwick::net::RunAsPasswordHelper())
        return 0;
    tarnwick::cli::PrepareConsoleOutput();
    CLI::App app(kDescription, "tarnwick-publish");
    tarnwick::cli::TCommonOptions common;
    tarnwick::cli::SetUpCommandLine(app, common, "Say each step, and where each setting comes from", true);
    std::string upload;
    std::vector<std::string> targets;
    tarnwick::TPublishOptions options;
    std::vector<std::string> verifyUrls;
    bool allowLocalServer = false;
    tarnwick::net::TNetworkOptions network;
    // Options given on the command line are parsed straight into the publish and network options,
    // before the settings file is read.
    app.add_flag("--prune", options.Prune,
                 "Then delete the archives the previous list named and the new one does not");
    app.add_flag("--dry-run", options.DryRun, "Say what would be sent and deleted; send nothing");
    app.add_flag("--allow-local-server", allowLocalServer,
                 "Publish a list that sends players to 127.0.0.1 elsewhere");
    app.add_option("--jobs", options.Jobs,
                   "Transfers at once, 1 to 64 (default 4)")
        ->type_name("N")
        ->check(CLI::Range(1, 64).description(""));
    app.add_option("--codepage", options.CodePage,
                   "Code page of the list's names (default 1252)")
        ->type_name("N");
    app.add_flag("--break-lock", options.BreakLock,
                 "Remove the lock a killed publish left, then publish");
    app.add_option("--verify-url", verifyUrls,
                   "Then check that the web server at URL serves this set")
        ->type_name("URL")
        ->allow_extra_args(false);
    app.add_option("--identity", network.Sftp.Identity, "sftp://: the private key to log in with")
        ->type_name("FILE")
        ->check(CLI::Validator(CLI::ExistingFile).description(""));
    app.add_option("--known-hosts", network.Sftp.KnownHosts,
                   "sftp://: the known_hosts file with the server's key")
        ->type_name("FILE")
        ->check(CLI::Validator(CLI::ExistingFile).description(""));
    app.add_option("--ssh", network.Sftp.SshProgram,
                   "sftp://: the ssh program (default: ssh on PATH)")
        ->type_name("PROGRAM");
    app.add_option("--ca-file", network.Ftp.CaFile,
                   "ftpes://, ftps://: a certificate authority to trust")
        ->type_name("FILE")
        ->check(CLI::Validator(CLI::ExistingFile).description(""));
    app.add_option("--timeout", network.TimeoutSeconds,
                   "Longest time for one transfer (default 3600)")
        ->type_name("SECONDS")
        ->check(CLI::Range(1, 86400).description(""));
    app.add_option("--endpoint-url", network.S3.EndpointUrl,
                   "s3://: the store's address (default: AWS's)")
        ->type_name("URL");
    app.add_option("--region", network.S3.Region,
                   "s3://: the region to sign for (default us-east-1)")
        ->type_name("REGION");
    // Maps the two accepted words of --s3-addressing to their enum values. Any other word fails
    // parsing.
    std::map<std::string, tarnwick::net::TS3Addressing> addressings{{"path", tarnwick::net::TS3Addressing::Path},
                                                                     {"virtual", tarnwick::net::TS3Addressing::Virtual}};
    app.add_option("--s3-addressing", network.S3.Addressing,
                   "s3://: ENDPOINT/BUCKET/KEY or BUCKET.HOST/KEY")
        ->type_name("path|virtual")
        ->transform(CLI::CheckedTransformer(addressings).description(""));
    app.add_option("--list-cache-control", network.S3.ListCacheControl,
                   "s3://: the list's Cache-Control (default no-cache)")
        ->type_name("VALUE");
    app.add_option("--archive-cache-control", network.S3.ArchiveCacheControl,
                   "s3://: the archives' Cache-Control (no-cache)")
        ->type_name("VALUE");
    app.add_option("--connect-timeout", network.ConnectTimeoutSeconds,
                   "Longest time to connect and log in (default 30)")
        ->type_name("SECONDS")
        ->check(CLI::Range(1, 3600).description(""));
    app.add_option("UPLOAD", upload, "The set to publish (a folder holding updates.lst)")->required();
    // Optional here, because targets may also come from the settings file. An empty list is
    // refused after the file is read.
    app.add_option("TARGET", targets,
                   "Where players download from; several as one");
    app.footer(kFooter);
    if (const auto exit = tarnwick::cli::ParseCommandLine(app, argc, argv, common))
        return *exit;
    const bool jsonReport = common.Json;
    // Every check after parsing reports through UsageError, honouring --json.
    const auto usage = [&](const std::string& message) { return tarnwick::cli::UsageError(common, message); };
    tarnwick::TSettingsFile file;
    std::vector<TKindSetting> kindSettings;
    // Read before the checks below, because the file may supply the targets and the jobs count.
    if (const auto exit = readSettingsFile(app, common, targets, network, options, file, kindSettings))
        return *exit;
    if (targets.empty())
        return usage("TARGET is required (on the command line, or target = under [publish] in tarnwick.ini)");
    // Zero URLs, one URL, or exactly one per target are accepted. For example, 3 targets with 2
    // URLs is refused.
    if (verifyUrls.size() > 1 && verifyUrls.size() != targets.size())
        return usage("--verify-url: once for each TARGET (" + std::to_string(targets.size()) +
                     "), in their order, or once for the first; given " + std::to_string(verifyUrls.size()) + " times");
    // The code page is refused before any network work if this system cannot convert names in it.
    if (!tarnwick::CodePageSupported(options.CodePage))
        return usage("--codepage: code page " + std::to_string(options.CodePage) + " is not one this system can convert");
    // UPLOAD must already be a built set, a folder holding updates.lst.
    if (!tarnwick::DirectoryExists(upload) ||
        !tarnwick::FileExists(tarnwick::IncludeTrailingSeparator(upload) + "updates.lst"))
        return usage("UPLOAD: " + tarnwick::Printable(upload) + " is not a folder that holds updates.lst");
    std::vector<tarnwick::net::TTargetAddress> addresses;
    bool anyElsewhere = false;
    // Each target is parsed. A bad one stops with ReadTarget's reason.
    for (const std::string& target : targets) {
        std::string why;
        const std::optional<tarnwick::net::TTargetAddress> address = tarnwick::net::ReadTarget(target, why);
        if (!address)
            return usage("TARGET: " + why);
        // Duplicates are found by the shown form of the address. Two spellings that show the same
        // are refused.
        for (const auto& earlier : addresses)
            if (tarnwick::net::ShownTarget(earlier) == tarnwick::net::ShownTarget(*address))
                return usage("TARGET: " + tarnwick::net::ShownTarget(*address) + " is given twice");
        // Records whether any target is on another machine. Only then is a list aimed at this
        // machine refused.
        anyElsewhere = anyElsewhere || !tarnwick::net::IsOnThisMachine(*address);
        addresses.push_back(*address);
    }
    // File settings for unused kinds are dropped before MisplacedOptions runs, so only the command
    // line's own misplaced options are refused.
    dropSettingsOfOtherKinds(kindSettings, addresses);
    if (const auto misplaced = tarnwick::net::MisplacedOptions(addresses, network))
        return usage(*misplaced);
    if (tarnwick::cli::IsVerbose())
        saySettings(app, file, targets, network, options);
    // A list that sends players to this machine is refused for a target elsewhere, before
    // anything is asked of the target.
    if (!allowLocalServer && anyElsewhere)
        if (refusedAsLocal(upload, options, jsonReport))
            return tarnwick::cli::kExitFound;

    // The first Ctrl-C (or SIGTERM) stops the publish at its next step, which then removes its
    // temporary files and its lock on the target; a second one ends it at once.
    tarnwick::StopGentlyOnInterruption(nullptr);
    const auto started = std::chrono::steady_clock::now();
    const auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
    // Progress by bytes: on a terminal a bar while archives are checked and sent; in a log a
    // line every few seconds, and a line as each archive arrives.
    const bool onTerminal = tarnwick::cli::StderrIsTerminal();
    // Same rule as tarnwick-build: no progress under -q, or with JSON on a terminal.
    const auto show = tarnwick::cli::ProgressShowFor(common.Quiet || (jsonReport && onTerminal));
    tarnwick::cli::TStepProgress checking(show, "checking");
    tarnwick::cli::TStepProgress sending(show, "sending");
    // A step is done when all its files are done. That final update is forced past the interval,
    // so the bar ends full.
    options.OnProgress = [&](const std::string& step, const tarnwick::TProgressStep& progress) {
        const bool done = progress.FilesDone == progress.Files;
        if (step == "checking") {
            checking.Update(progress, done);
            // The checking bar is taken off once checking ends. The sending bar stays until
            // barsTakenOff.
            if (done)
                checking.Clear();
        } else {
            sending.Update(progress, done);
        }
    };
    // Clears both progress displays in one call. It runs before any report or error is printed, so
    // bars do not mix with those lines.
    struct TBarsTakenOff {
        tarnwick::cli::TStepProgress& A;
        tarnwick::cli::TStepProgress& B;
        void operator()() const
        {
            A.Clear();
            B.Clear();
        }
    } const barsTakenOff{checking, sending};
    // Per-file "sent" lines are for logs only: not on a terminal, not with JSON, and not in a dry
    // run.
    const bool linePerFile = !onTerminal && !jsonReport && !options.DryRun;
    // Starts as an "error" report. Each path below replaces it before it is printed.
    nlohmann::ordered_json report = tarnwick::cli::JsonReport("error");
    int status = tarnwick::cli::kExitSuccess;
    bool interrupted = false;
    try {
        // Uses one connection per concurrent transfer.
        network.Connections = options.Jobs;
        // Passwords can be asked for only when standard error is a terminal.
        network.CanAsk = onTerminal;
        if (tarnwick::cli::IsVerbose())
            network.OnProtocolLine = [](const std::string& line) { tarnwick::cli::Detail(line); };
        if (!jsonReport)
            network.OnWarning = [](const std::string& line) { tarnwick::cli::Warn(line); };
        // places owns the opened targets. publishTo holds pointers into it, valid while places
        // lives in this block.
        std::vector<std::unique_ptr<tarnwick::IPublishTarget>> places;
        std::vector<tarnwick::IPublishTarget*> publishTo;
        for (const auto& address : addresses) {
            try {
                places.push_back(tarnwick::net::OpenTarget(address, network, tarnwick::cli::AskPassword));
            } catch (const tarnwick::net::ELoginError& e) {
                // A login failure ends the run at once with EnvironmentRefused, before any target
                // receives a file.
                return tarnwick::cli::EnvironmentRefused(common, std::string(e.what()) + "; nothing was sent");
            }
            publishTo.push_back(places.back().get());
        }
        // PublishTogether runs the local check and then every target. The callback reports each
        // archive as it arrives.
        const tarnwick::TPublishTogetherReport done = tarnwick::PublishTogether(
            upload, publishTo, options,
            [&](const std::string& file, std::int64_t files, std::int64_t allFiles, std::int64_t, std::int64_t) {
                if (linePerFile)
                    tarnwick::cli::Say("sent " + tarnwick::Printable(file) + " (" + std::to_string(files) + " of " +
                                       std::to_string(allFiles) + ", under a temporary name until the switch)");
            });
        // Bars come off before any report line or JSON is printed.
        barsTakenOff();
        // Local problems take precedence. Nothing was sent, so only the problems are reported.
        if (!done.LocalCheck.Problems.empty()) {
            tarnwick::TPublishReport local;
            local.LocalCheck = done.LocalCheck;
            status = reportLocalProblems(local, options, jsonReport, report);
        } else if (done.Targets.size() == 1) {
            // One target: its report is the whole report, and its failure the program's.
            if (done.Targets[0].Error)
                std::rethrow_exception(done.Targets[0].Error);
            reportPublished(done.Targets[0].Report, options, jsonReport, linePerFile, report);
            // The target entry copies the report before the served check. The check's fields are
            // then copied over so the entry matches the final report.
            nlohmann::ordered_json one = report;
            one["target"] = tarnwick::net::ShownTarget(addresses[0]);
            if (!verifyUrls.empty() && !options.DryRun)
                status = checkServedSet(verifyUrls[0], upload, options, report);
            for (const char* key : {"result", "message", "served_problems", "served_problem_list"})
                if (report.contains(key))
                    one[key] = report[key];
            report["targets"] = nlohmann::ordered_json::array({one});
        } else {
            // Several targets use a per-target report. The exit status is the worst of them.
            status = reportTargets(done, addresses, verifyUrls, upload, options, jsonReport, linePerFile, report);
        }
    } catch (const tarnwick::EInterrupted& e) {
        barsTakenOff();
        tarnwick::cli::Error(e.what());
        // Replaces any earlier report, so an interruption is reported for every target alike.
        report = tarnwick::cli::JsonError("interrupted", e.what());
        report["targets"] = eachTargetEndedAs(addresses, "interrupted", e.what());
        interrupted = true;
    } catch (const std::exception& e) {
        barsTakenOff();
        tarnwick::cli::Error(e.what());
        // The file or URL the error concerns, in a field of its own.
        std::string concerns;
        // A target error names its file or URL. A build error names its path. Otherwise concerns
        // stays empty.
        if (const auto* target = dynamic_cast<const tarnwick::ETargetError*>(&e))
            concerns = target->Where();
        else if (const auto* about = dynamic_cast<const tarnwick::EBuildError*>(&e))
            concerns = about->Path();
        report = tarnwick::cli::JsonError("error", e.what(), concerns);
        report["targets"] = eachTargetEndedAs(addresses, "error", e.what());
        status = kExitError;
    }
    // The JSON object is printed once, after every outcome, with the elapsed time added.
    if (jsonReport) {
        report["seconds"] = seconds();
        tarnwick::cli::PrintJson(report);
    }
    if (interrupted) {
        // Standard output is flushed so the JSON report is written out before EndAsInterrupted.
        std::fflush(stdout);
        tarnwick::EndAsInterrupted();
    }
    return status;
}
