// main.cpp -- tarnwick-build: one build of a folder, as the window's Build button runs it.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "builder/build_checks.h"
#include "builder/build_command.h"
#include "builder/build_settings.h"
#include "runtime/names.h"
#include "runtime/printable.h"
#include "builder/build_paths.h"
#include "builder/orvzip1.h"
#include "builder/plan.h"
#include "builder/settings_file.h"
#include "updatelist/update_list.h"
#include "app/cli/build_report.h"
#include "runtime/byte_size.h"
#include "app/cli/command_line.h"
#include "app/cli/exit_codes.h"
#include "app/cli/messages.h"
#include "app/cli/setting_sources.h"
#include "app/cli/terminal.h"
#include "app/cli/terminal_view.h"
#include "runtime/filesystem.h"
#include "runtime/interruption.h"
#include "zip/OrvZip.h"

namespace {

using tarnwick::cli::kExitError;
using tarnwick::cli::kExitUsage;
// Exit 0 of the footer: the update set was built, or a dry run found the updater.
constexpr int kExitDone = tarnwick::cli::kExitSuccess;
// Exit 1 of the footer: the updater was not found at the top of FOLDER.
constexpr int kExitNotFound = tarnwick::cli::kExitFound;

// Shown by --help above the options, with kFooter below them.
constexpr const char* kDescription =
    "Builds the update set of the client installation in FOLDER: a mirror of its folders under Upload/\n"
    "(or --upload DIR), one ZIP archive per file and the index updates.lst the updater client reads,\n"
    "as the window's Build writes them. All or nothing: the new archives and the list are put in\n"
    "place only when every file is packed, the list last; an unchanged archive is left as it is.";

constexpr const char* kFooter =
    "Output: the closing message on standard output (one JSON object with --json); errors and a\n"
    "progress bar (a line every few seconds when standard error is no terminal) on standard error.\n"
    "Settings: tarnwick.ini in the working folder, under [build]; patterns in FOLDER/tarnwick.ignore.\n"
    "\n"
    "Examples:\n"
    "  tarnwick-build --server patch.example.net /srv/client\n"
    "  tarnwick-build --dry-run --exclude '*.log' /srv/client\n"
    "  tarnwick-build --compression fast --prune --upload /srv/www/patch /srv/client\n"
    "\n"
    "Exit status:\n"
    "  0  the update set was built\n"
    "  1  the updater was not found at the top of FOLDER; nothing was written\n"
    "  2  usage error\n"
    "  3  the build ended with an error; the previous set in Upload/ is as it was\n"
    "See tarnwick-build(1) for the quick check, exclusions, tarnwick.ini and the JSON report.";

// [build] of tarnwick.ini, checked as the options are; the command line wins where it gives a
// value, and its exclusions come after the file's. The exit status of a usage error, or nothing.
std::optional<int> readSettingsFile(const CLI::App& app, const tarnwick::cli::TCommonOptions& common,
                                    tarnwick::cli::TBuildSettings& settings, tarnwick::TBuildOptions& options,
                                    bool& serverGiven, tarnwick::TSettingsFile& file)
{
    // Any ESettingsError, whether from finding, reading or applying the file, becomes a usage
    // error with the file's message.
    try {
        file = tarnwick::TSettingsFile::Find(common.Config);
        tarnwick::TBuildFileSettings fromFile = tarnwick::ReadBuildSettings(file);
        // A file value is copied only where the command line left the option out, so the command
        // line wins.
        if (fromFile.Updater && app.count("--updater") == 0)
            settings.UpdaterName = *fromFile.Updater;
        if (fromFile.Server && app.count("--server") == 0) {
            settings.ServerAddress = *fromFile.Server;
            // Marks the server as given, so the later warning about the default address is not
            // issued.
            serverGiven = true;
        }
        // These resets clear each file value the command line also gave. ApplyBuildSettings then
        // writes into options only the fields the command line left alone, keeping the values
        // CLI11 parsed.
        if (app.count("--codepage") > 0)
            fromFile.CodePage.reset();
        if (app.count("--jobs") > 0)
            fromFile.Jobs.reset();
        if (app.count("--max-memory") > 0)
            fromFile.MaxMemory.reset();
        if (app.count("--compression") > 0)
            fromFile.Compression.reset();
        if (app.count("--follow-links") > 0)
            fromFile.FollowLinks.reset();
        if (app.count("--upload") > 0)
            fromFile.Upload.reset();
        if (app.count("--checksum") > 0)
            fromFile.Checksum.reset();
        tarnwick::ApplyBuildSettings(fromFile, options);
    } catch (const tarnwick::ESettingsError& e) {
        return tarnwick::cli::UsageError(common, e.what());
    }
    return std::nullopt;
}

// --upload DIR (or upload = under [build]) made absolute; why it cannot hold the set, when it
// cannot: the walk never enters the set, so a set around FOLDER would leave nothing to pack.
std::optional<std::string> uploadFault(std::string& upload, const std::string& folder)
{
    // A relative DIR is resolved against the working folder. For example, "out" in /home/x becomes
    // "/home/x/out".
    if (!std::filesystem::path(upload).is_absolute())
        upload = tarnwick::IncludeTrailingSeparator(tarnwick::GetCurrentDir()) + upload;
    // Drops trailing separators but keeps a lone "/". For example, "/srv/www//" becomes
    // "/srv/www".
    while (upload.size() > 1 && (upload.back() == '/' || upload.back() == tarnwick::kPathDelim))
        upload.pop_back();
    // A path that does not exist yet passes here. Only an existing entry that is not a folder is
    // refused.
    if (tarnwick::EntryKindOf(upload) != tarnwick::TEntryKind::None && !tarnwick::DirectoryExists(upload))
        return "--upload: " + tarnwick::Printable(upload) + " is not a folder";
    // If either path cannot be resolved, such as an Upload folder not yet created, the containment
    // test is skipped.
    const auto real = tarnwick::RealPath(upload);
    const auto chosen = tarnwick::RealPath(folder);
    // Refuses when FOLDER lies inside the set. For example, --upload /srv with FOLDER /srv/client
    // fails, while /srv/client/Upload passes.
    if (real && chosen && tarnwick::PathWithin(*chosen, *real))
        return "--upload: " + tarnwick::Printable(upload) + " holds FOLDER " + tarnwick::Printable(folder) +
               "; the set goes beside the client folder or inside it";
    return std::nullopt;
}

// -v: each setting in effect and where it came from.
void saySettings(const CLI::App& app, const tarnwick::TSettingsFile& file, const tarnwick::cli::TBuildSettings& settings,
                 const tarnwick::TBuildOptions& options)
{
    // Names the settings file only when one was found.
    if (file.Present())
        tarnwick::cli::Detail("settings from " + file.Path());
    tarnwick::cli::TSettingSources sources(app, file, "build");
    sources.Note("updater", "--updater", settings.UpdaterName);
    sources.Note("server", "--server", settings.ServerAddress);
    sources.Note("codepage", "--codepage", std::to_string(options.CodePage));
    // A value of 0 stands for the default. It is shown in words rather than as the number.
    sources.Note("jobs", "--jobs", options.Jobs > 0 ? std::to_string(options.Jobs) : "one per processor");
    sources.Note("max-memory", "--max-memory",
                 options.MaxMemory > 0 ? std::to_string(options.MaxMemory) + " bytes" : "a quarter of physical memory");
    sources.Note("compression", "--compression", tarnwick::CompressionModeName(options.Compression));
    sources.Note("follow-links", "--follow-links", options.FollowLinks ? "yes" : "no");
    sources.Note("checksum", "--checksum", options.Checksum ? "yes" : "no (the quick check)");
    // Shows the folder the build will actually write, the default Upload path when no DIR was
    // given.
    sources.Note("upload", "--upload", options.Upload.empty() ? tarnwick::UploadFolderPath() : options.Upload);
    // The file's exclusions are noted with their own line numbers. The index picks the i-th
    // "exclude" line of [build].
    const std::vector<std::string> fromFile = file.All("build", "exclude");
    for (std::size_t i = 0; i < fromFile.size(); ++i)
        sources.Note("exclude", "", fromFile[i], i);
    // The entries of options.Exclude past the file's count are treated as the command line's. This
    // relies on the file's exclusions coming first.
    for (std::size_t i = fromFile.size(); i < options.Exclude.size(); ++i)
        sources.NoteOption("--exclude", options.Exclude[i]);
    sources.SayAll();
}

// --dry-run: what a build would pack and why, printed or as JSON; the exit status.
int dryRunAndReport(tarnwick::cli::TTerminalView& view, const tarnwick::cli::TBuildSettings& settings,
                    const std::string& upload, const tarnwick::TBuildOptions& options, bool jsonReport, bool verbose,
                    double secondsSoFar)
{
    // Plans with the same options and upload folder a real build would use, so the report matches
    // what the build would pack.
    const tarnwick::TBuildPlan plan = tarnwick::PlanBuild(view, settings.Folder, upload, options);
    const std::string notFound = settings.UpdaterName + " was not found!";
    std::vector<std::string> pruned;
    // Pruned paths are shown relative to the set's folder.
    for (const std::string& path : plan.Pruned)
        pruned.push_back(tarnwick::cli::PathInSet(path, upload));
    if (jsonReport) {
        // In JSON, the not-found message goes in the report's error text. It is empty when the
        // updater was found.
        tarnwick::cli::PrintJson(
            tarnwick::cli::DryRunJson(plan, pruned, plan.UpdaterFound ? "" : notFound, secondsSoFar));
    } else if (!plan.UpdaterFound) {
        tarnwick::cli::Say(tarnwick::Printable(notFound));
    } else {
        for (const std::string& line : tarnwick::cli::DryRunLines(plan, pruned, verbose))
            tarnwick::cli::Say(line);
    }
    // The dry run's exit status follows the same rule as a real build: 0 when the updater is
    // present, 1 when it is not.
    return plan.UpdaterFound ? kExitDone : kExitNotFound;
}

}  // namespace

int main(int argc, char** argv)
{
    // Console output is prepared before anything, including --help, is printed.
    tarnwick::cli::PrepareConsoleOutput();
    tarnwick::cli::TBuildSettings settings;
    CLI::App app(kDescription, "tarnwick-build");
    tarnwick::cli::TCommonOptions common;
    // Adds the options shared with the other programs, such as -v, -q, --json and the config file,
    // with this program's text for -v.
    tarnwick::cli::SetUpCommandLine(
        app, common, "Say where each setting comes from, and each file packed and why",
        true);
    // CLI11 treats an empty string from the validator as valid. Any other text is the error shown
    // for --updater.
    app.add_option("--updater", settings.UpdaterName,
                   "The updater, at the top of FOLDER (default Fernpatch.exe)")
        ->type_name("NAME")
        ->check(CLI::Validator(
            [](std::string& text) { return tarnwick::UpdaterNameFault(text); }, ""));
    app.add_option("--server", settings.ServerAddress,
                   "The server players' updaters connect to (default 127.0.0.1)")
        ->type_name("ADDRESS");
    app.add_flag("--critical", settings.Critical, "Mark every file as a critical update");
    app.add_flag("--modify-host", settings.ModifyHost, "Have the updater modify the hosts file");
    tarnwick::TBuildOptions options;
    app.add_option("--codepage", options.CodePage,
                   "Code page the updater reads names in (default 1252)")
        ->type_name("N")
        ->check(CLI::Validator([](std::string& text) { return tarnwick::CodePageFault(text); }, ""));
    app.add_flag("--repack", options.Repack,
                 "Pack every file anew, unchanged ones too");
    app.add_flag("--checksum", options.Checksum,
                 "Read files and archives through to judge them unchanged");
    // JobsFault bounds the value between 1 and kMaxJobs. A value of 0 is kept as the default, one
    // job per processor.
    app.add_option("--jobs", options.Jobs,
                   "Files packed at once, from 1 to " + std::to_string(tarnwick::kMaxJobs) +
                       " (default: one per processor)")
        ->type_name("N")
        ->check(CLI::Validator([](std::string& text) { return tarnwick::JobsFault(text); }, ""));
    // Kept as text and checked by CompressionFault. It is turned into a mode only after the
    // settings file is read.
    std::string compression = "standard";
    app.add_option("--compression", compression,
                   "standard (zlib level 9, the default), fast or smallest")
        ->type_name("MODE")
        ->check(CLI::Validator([](std::string& text) { return tarnwick::CompressionFault(text); }, ""));
    // Kept as text such as "512M" and parsed into bytes after the settings file is read.
    std::string maxMemory;
    app.add_option("--max-memory", maxMemory,
                   "Most file data in memory at once, such as 512M")
        ->type_name("SIZE")
        ->check(CLI::Validator([](std::string& text) { return tarnwick::MemorySizeFault(text); }, ""));
    // Each --exclude takes exactly one pattern, so a following FOLDER is not swallowed as a second
    // pattern.
    app.add_option("--exclude", options.Exclude,
                   "Leave out what PATTERN matches (gitignore syntax)")
        ->type_name("PATTERN")
        ->allow_extra_args(false);
    app.add_flag("--follow-links", options.FollowLinks,
                 "Pack what links leading out of FOLDER point at");
    app.add_option("--upload", options.Upload,
                   "Write the set into DIR in place of ./Upload/")
        ->type_name("DIR");
    bool dryRun = false;
    bool prune = false;
    app.add_flag("--dry-run", dryRun,
                 "Say what would be packed and why; write nothing");
    app.add_flag("--prune", prune,
                 "Then delete the archives the new list does not name");
    // FOLDER must exist as a directory, or parsing fails with a usage error.
    app.add_option("FOLDER", settings.Folder, "Root folder of the client installation")
        ->required()
        ->check(CLI::ExistingDirectory);
    app.footer(kFooter);

    // A returned value means the program ends now, as after --help or a usage error, with that
    // exit status.
    if (const auto exit = tarnwick::cli::ParseCommandLine(app, argc, argv, common))
        return *exit;
    const bool jsonReport = common.Json;
    const bool verbose = common.Verbose;
    // Starts as whether --server was on the command line. readSettingsFile sets it too when the
    // file supplies a server.
    bool serverGiven = app.count("--server") > 0;
    tarnwick::TSettingsFile file;
    // The file is read after parsing because app.count is needed to let the command line win.
    if (const auto exit = readSettingsFile(app, common, settings, options, serverGiven, file))
        return *exit;
    // Checked only after the file is read, since upload = in [build] can also set the folder.
    if (!options.Upload.empty()) {
        if (const auto problem = uploadFault(options.Upload, settings.Folder))
            return tarnwick::cli::UsageError(common, *problem);
    }
    if (verbose)
        saySettings(app, file, settings, options);
    // An address no updater can connect to is refused before anything is written.
    if (const std::string fault = tarnwick::ServerAddressFault(settings.ServerAddress);
        app.count("--server") > 0 && !fault.empty())
        return tarnwick::cli::UsageError(common, "--server: " + fault);
    // Without a server from either source, the default address stays in the list. Players'
    // updaters would then connect only to this machine.
    if (!serverGiven)
        tarnwick::cli::Warn("no server given (--server, or server = in tarnwick.ini): the list sends players to " +
                            settings.ServerAddress + ", which only reaches this machine");

    // Applied after ApplyBuildSettings, so a --max-memory value overrides any from the file.
    if (app.count("--max-memory") > 0)
        options.MaxMemory = tarnwick::ParseByteSize(maxMemory);
    // The dereference relies on CompressionFault having accepted the name during parsing.
    if (app.count("--compression") > 0)
        options.Compression = *tarnwick::CompressionModeNamed(compression);
    // The first Ctrl-C (or SIGTERM) stops the build at its next file; it then drops its temporary
    // files and mirror folders as a failed build does. A second one ends it at once (the next
    // build removes what it left).
    tarnwick::StopGentlyOnInterruption(nullptr);
    // Progress by bytes: a bar on a terminal, a line every few seconds in a log; none for a dry
    // run, -q, or JSON on a terminal (where the report is the output).
    tarnwick::cli::TTerminalView view(
        settings, dryRun ? tarnwick::cli::TProgressShow::Nothing
                         : tarnwick::cli::ProgressShowFor(common.Quiet ||
                                                          (jsonReport && tarnwick::cli::StderrIsTerminal())));
    // Messages are silenced for JSON as well as -q, so that standard output carries only the JSON
    // object.
    view.SetQuiet(jsonReport || common.Quiet);
    const auto started = std::chrono::steady_clock::now();
    // Elapsed wall time since just after option handling, reported as "seconds" in JSON.
    const auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
    tarnwick::cli::TClosingReport report;
    const auto printLine = [](const std::string& line) { tarnwick::cli::Say(line); };
    try {
        // The same choice as in saySettings: DIR, or the default Upload path.
        const std::string upload = options.Upload.empty() ? tarnwick::UploadFolderPath() : options.Upload;
        options.Prune = prune;
        // Per-file "packed" lines appear only under -v and never mix into JSON output.
        if (verbose && !jsonReport)
            options.OnPacked = [&](const std::string& source, const std::string& why) {
                printLine("packed " + tarnwick::Printable(tarnwick::cli::PathInSet(source, settings.Folder)) + " (" +
                          why + ")");
            };
        // Returns before an archiver is created, so a dry run never packs.
        if (dryRun)
            return dryRunAndReport(view, settings, upload, options, jsonReport, verbose, seconds());
        // The archiver is configured once and used by RunBuildCommand for every file.
        orvzip::TOrvZip zip(nullptr);
        tarnwick::ConfigureOrvZip1(zip);
        tarnwick::TBuildState state;
        // Pruned paths are always collected for the report. They are printed as lines only without
        // JSON.
        options.OnPruned = [&](const std::string& path) {
            report.Pruned.push_back(tarnwick::cli::PathInSet(path, upload));
            if (!jsonReport)
                printLine("pruned " + tarnwick::Printable(report.Pruned.back()));
        };
        if (verbose && !jsonReport)
            printLine(std::string("Compression: ") + tarnwick::CompressionModeName(options.Compression) + " (" +
                      tarnwick::CompressionModeDetail(options.Compression) + ")");
        // RunBuildCommand fills report.Build with the counts that CountsLine and the JSON report
        // read.
        const auto result = tarnwick::RunBuildCommand(view, zip, state, options, &report.Build);
        if (jsonReport) {
            // Any result other than brDone is reported as "not-found", matching exit 1.
            report.Result = result == tarnwick::TBuildResult::brDone ? "done" : "not-found";
            report.Message = view.LastMessage();
            report.Seconds = seconds();
            tarnwick::cli::PrintJson(tarnwick::cli::ClosingReportJson(report));
        } else if (result == tarnwick::TBuildResult::brDone) {
            // On success without JSON, the closing counts line is printed. The not-found case
            // prints nothing more here.
            printLine(tarnwick::cli::CountsLine(report));
        }
        return result == tarnwick::TBuildResult::brDone ? kExitDone : kExitNotFound;
    } catch (const tarnwick::EInterrupted&) {
        // The progress bar comes off before the error, so the message is not drawn over by the
        // bar's line.
        view.ClearProgress();
        const std::string message = "interrupted: nothing was switched in; the set in Upload/ is the one it was, and "
                                    "this build's temporary files are removed";
        tarnwick::cli::Error(message);
        // In JSON mode the error also goes to standard output as an "interrupted" object, after
        // the message on standard error.
        if (jsonReport) {
            auto error = tarnwick::cli::JsonError("interrupted", message);
            error["seconds"] = seconds();
            tarnwick::cli::PrintJson(error);
        }
        // The interrupted ending comes from EndAsInterrupted rather than from a return value here.
        tarnwick::EndAsInterrupted();
    } catch (const std::exception& e) {
        view.ClearProgress();
        tarnwick::cli::Error(e.what());
        if (jsonReport) {
            // Only an EBuildError carries a path. Other exceptions get an empty path in the JSON
            // error.
            const auto* about = dynamic_cast<const tarnwick::EBuildError*>(&e);
            auto error = tarnwick::cli::JsonError("error", e.what(), about ? about->Path() : std::string());
            error["seconds"] = seconds();
            tarnwick::cli::PrintJson(error);
        }
        // Exit 3 of the footer: the build ended with an error.
        return kExitError;
    }
}
