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
constexpr int kExitDone = tarnwick::cli::kExitSuccess;
constexpr int kExitNotFound = tarnwick::cli::kExitFound;

constexpr const char* kDescription =
    "Builds the update set of a client installation: a mirror of FOLDER's sub-folders under Upload/\n"
    "in the current working directory (or under --upload DIR), one ZIP archive per file (deflated\n"
    "at level 9) beside them, and the index updates.lst that the updater client reads. It writes\n"
    "exactly what the window's Build button writes with the same settings. Nothing in the set is\n"
    "deleted (unless --prune is given); a later build replaces the same paths. The updater must\n"
    "lie at the top of FOLDER. Patterns in FOLDER/tarnwick.ignore (gitignore syntax) leave files\n"
    "out, as the window's build does.\n"
    "\n"
    "A build is all or nothing: new archives and the new list are written under temporary names\n"
    "and put in place only when every file is packed (the archives first, updates.lst last), so a\n"
    "build that fails leaves the previous set in Upload/ as it was. Everything a build refuses\n"
    "(names Windows cannot hold, files of 2 GiB or more, unreadable folders, links out of FOLDER)\n"
    "is refused before anything is written, and by --dry-run alike. One build at a time uses an\n"
    "Upload/ folder.";

constexpr const char* kFooter =
    "Output:\n"
    "  The closing message (\"Done! N files have been packed.\" or \"NAME was not found!\") is\n"
    "  printed as one line on standard output, then a line that splits the count (\"5,262\n"
    "  files: 1 packed, 5,261 unchanged, 3 excluded\"); errors and warnings go to standard\n"
    "  error, each line led by \"tarnwick-build:\". While it packs, its progress by bytes (with\n"
    "  the rate, the time left and the largest file in flight) is a bar on standard error when\n"
    "  that is a terminal, else a line every few seconds. -v first says where each setting came\n"
    "  from and then names each file packed and why. -q prints errors alone. With --json the\n"
    "  closing report is one\n"
    "  JSON object on standard output in place of the lines (see \"JSON reports\" in the README,\n"
    "  /usr/share/doc/tarnwick-cli/README.md.gz once installed):\n"
    "  schema, result (done, not-found, error, usage), message, files, packed, reused,\n"
    "  excluded, pruned, bytes_read, bytes_written, compression, seconds, pruned_list; an error\n"
    "  gives schema, result, message and, when it concerns one file, file.\n"
    "\n"
    "Settings file:\n"
    "  tarnwick.ini in the working folder (or --config FILE) gives what the command line would\n"
    "  otherwise repeat, under [build]: updater, server, codepage, exclude (one pattern per\n"
    "  line, as often as needed), jobs, max-memory, compression, follow-links, checksum (yes or\n"
    "  no), upload; as\n"
    "  \"key = value\" lines; a \"#\" or \";\" after a blank starts a comment (a value in double\n"
    "  quotes keeps one). The command line wins over the file, the file over the defaults\n"
    "  (--exclude patterns come after the file's). An unknown key or a bad value is an error\n"
    "  naming the file and line; a password is never read from it. Without a server on the\n"
    "  command line or in the file, the list sends players to 127.0.0.1 and the build says so;\n"
    "  an empty server, or one with a blank, is refused.\n"
    "\n"
    "Exclusions:\n"
    "  Patterns match the path below FOLDER with \"/\" between folders, ignoring letter case:\n"
    "  \"#\" comments, \"*\" and \"?\" within a name, \"**\" across folders, a trailing \"/\" for\n"
    "  folders only, a leading \"/\" to anchor at the top, \"!\" to include again. An excluded file\n"
    "  is not counted, packed or listed; an excluded folder is neither mirrored nor walked;\n"
    "  tarnwick.ignore itself is never packed. A pattern that would exclude the updater is an\n"
    "  error. --exclude patterns come after those of tarnwick.ignore.\n"
    "\n"
    "Exit status:\n"
    "  0  the update set was built\n"
    "  1  the updater was not found at the top of FOLDER; no list or archive was written\n"
    "  2  usage error (unknown option, missing or non-existent FOLDER, a bad tarnwick.ini)\n"
    "  3  the build ended with an error (another build using Upload/ among them); the previous\n"
    "     set in Upload/ is as it was\n"
    "  (With --dry-run: 0 when the updater was found, 1 when not, 3 for an error.)";

// [build] of tarnwick.ini, checked as the options are; the command line wins where it gives a
// value, and its exclusions come after the file's. The exit status of a usage error, or nothing.
std::optional<int> readSettingsFile(const CLI::App& app, const tarnwick::cli::TCommonOptions& common,
                                    tarnwick::cli::TBuildSettings& settings, tarnwick::TBuildOptions& options,
                                    bool& serverGiven, tarnwick::TSettingsFile& file)
{
    try {
        file = tarnwick::TSettingsFile::Find(common.Config);
        tarnwick::TBuildFileSettings fromFile = tarnwick::ReadBuildSettings(file);
        if (fromFile.Updater && app.count("--updater") == 0)
            settings.UpdaterName = *fromFile.Updater;
        if (fromFile.Server && app.count("--server") == 0) {
            settings.ServerAddress = *fromFile.Server;
            serverGiven = true;
        }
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
    if (!std::filesystem::path(upload).is_absolute())
        upload = tarnwick::IncludeTrailingSeparator(tarnwick::GetCurrentDir()) + upload;
    while (upload.size() > 1 && (upload.back() == '/' || upload.back() == tarnwick::kPathDelim))
        upload.pop_back();
    if (tarnwick::EntryKindOf(upload) != tarnwick::TEntryKind::None && !tarnwick::DirectoryExists(upload))
        return "--upload: " + tarnwick::Printable(upload) + " is not a folder";
    const auto real = tarnwick::RealPath(upload);
    const auto chosen = tarnwick::RealPath(folder);
    if (real && chosen && tarnwick::PathWithin(*chosen, *real))
        return "--upload: " + tarnwick::Printable(upload) + " holds FOLDER " + tarnwick::Printable(folder) +
               "; the set goes beside the client folder or inside it";
    return std::nullopt;
}

// -v: each setting in effect and where it came from.
void saySettings(const CLI::App& app, const tarnwick::TSettingsFile& file, const tarnwick::cli::TBuildSettings& settings,
                 const tarnwick::TBuildOptions& options)
{
    if (file.Present())
        tarnwick::cli::Detail("settings from " + file.Path());
    tarnwick::cli::TSettingSources sources(app, file, "build");
    sources.Note("updater", "--updater", settings.UpdaterName);
    sources.Note("server", "--server", settings.ServerAddress);
    sources.Note("codepage", "--codepage", std::to_string(options.CodePage));
    sources.Note("jobs", "--jobs", options.Jobs > 0 ? std::to_string(options.Jobs) : "one per processor");
    sources.Note("max-memory", "--max-memory",
                 options.MaxMemory > 0 ? std::to_string(options.MaxMemory) + " bytes" : "a quarter of physical memory");
    sources.Note("compression", "--compression", tarnwick::CompressionModeName(options.Compression));
    sources.Note("follow-links", "--follow-links", options.FollowLinks ? "yes" : "no");
    sources.Note("checksum", "--checksum", options.Checksum ? "yes" : "no (the quick check)");
    sources.Note("upload", "--upload", options.Upload.empty() ? tarnwick::UploadFolderPath() : options.Upload);
    const std::vector<std::string> fromFile = file.All("build", "exclude");
    for (std::size_t i = 0; i < fromFile.size(); ++i)
        sources.Note("exclude", "", fromFile[i], i);
    for (std::size_t i = fromFile.size(); i < options.Exclude.size(); ++i)
        sources.NoteOption("--exclude", options.Exclude[i]);
    sources.SayAll();
}

// --dry-run: what a build would pack and why, printed or as JSON; the exit status.
int dryRunAndReport(tarnwick::cli::TTerminalView& view, const tarnwick::cli::TBuildSettings& settings,
                    const std::string& upload, const tarnwick::TBuildOptions& options, bool jsonReport, bool verbose,
                    double secondsSoFar)
{
    const tarnwick::TBuildPlan plan = tarnwick::PlanBuild(view, settings.Folder, upload, options);
    const std::string notFound = settings.UpdaterName + " was not found!";
    std::vector<std::string> pruned;
    for (const std::string& path : plan.Pruned)
        pruned.push_back(tarnwick::cli::PathInSet(path, upload));
    if (jsonReport) {
        tarnwick::cli::PrintJson(
            tarnwick::cli::DryRunJson(plan, pruned, plan.UpdaterFound ? "" : notFound, secondsSoFar));
    } else if (!plan.UpdaterFound) {
        tarnwick::cli::Say(tarnwick::Printable(notFound));
    } else {
        for (const std::string& line : tarnwick::cli::DryRunLines(plan, pruned, verbose))
            tarnwick::cli::Say(line);
    }
    return plan.UpdaterFound ? kExitDone : kExitNotFound;
}

}  // namespace

int main(int argc, char** argv)
{
    tarnwick::cli::PrepareConsoleOutput();
    tarnwick::cli::TBuildSettings settings;
    CLI::App app(kDescription, "tarnwick-build");
    tarnwick::cli::TCommonOptions common;
    tarnwick::cli::SetUpCommandLine(
        app, common, "Say the compression mode and where each setting comes from first; with --dry-run, also print "
                     "the unchanged and the excluded files",
        true);
    app.add_option("--updater", settings.UpdaterName,
                   "File name of the updater itself, at the top of FOLDER (default Fernpatch.exe)")
        ->type_name("NAME")
        ->check(CLI::Validator(
            [](std::string& text) { return tarnwick::UpdaterNameFault(text); }, ""));
    app.add_option("--server", settings.ServerAddress,
                   "Server address written into the list, the one players' updaters connect to (default "
                   "127.0.0.1, which reaches no player: give yours here or in tarnwick.ini)")
        ->type_name("ADDRESS");
    app.add_flag("--critical", settings.Critical, "Mark every file as a critical update (flag c, else n)");
    app.add_flag("--modify-host", settings.ModifyHost, "Have the updater modify the hosts file (ModifyHost=1)");
    tarnwick::TBuildOptions options;
    app.add_option("--codepage", options.CodePage,
                   "Windows code page the updater reads the list in; names that are not ASCII are written "
                   "in it, and a name it cannot hold stops the build before the list is touched "
                   "(default: 1252 on Linux, the ANSI code page on Windows)")
        ->type_name("N")
        ->check(CLI::Validator([](std::string& text) { return tarnwick::CodePageFault(text); }, ""));
    app.add_flag("--repack", options.Repack,
                 "Pack every file anew; by default an archive that is already what packing the file would write "
                 "is left untouched (see --checksum)");
    app.add_flag("--checksum", options.Checksum,
                 "Judge an archive current by reading the file and the archive through (the file's CRC, data that "
                 "inflates to it, name, size, time, attributes). By default the quick check decides without reading "
                 "either: the archive carries the file's exact modification time (a build gives each archive it "
                 "writes its file's time), the size and CRC the list gives it, and an entry recording the file's "
                 "name, size, time and attributes. It cannot see a change that keeps a file's size and time");
    app.add_option("--jobs", options.Jobs,
                   "Files packed at once, from 1 to " + std::to_string(tarnwick::kMaxJobs) +
                       " (default: one per processor; 1 packs one at a time); a number outside that range is a "
                       "usage error")
        ->type_name("N")
        ->check(CLI::Validator([](std::string& text) { return tarnwick::JobsFault(text); }, ""));
    std::string compression = "standard";
    app.add_option("--compression", compression,
                   "How archives are deflated: standard (zlib level 9, the default), fast (libdeflate level 7: "
                   "about the same size in a fraction of the time) or smallest (libdeflate level 12: fewer bytes "
                   "for every player, slower). Every updater reads each; an archive already in Upload/ that holds "
                   "the file is reused whichever mode wrote it (--repack rewrites all in this mode)")
        ->type_name("MODE")
        ->check(CLI::Validator([](std::string& text) { return tarnwick::CompressionFault(text); }, ""));
    std::string maxMemory;
    app.add_option("--max-memory", maxMemory,
                   "Most file data held in memory at once, such as 512M or 2G (default: a quarter of physical "
                   "memory); a larger file is packed alone")
        ->type_name("SIZE")
        ->check(CLI::Validator([](std::string& text) { return tarnwick::MemorySizeFault(text); }, ""));
    app.add_option("--exclude", options.Exclude,
                   "Leave out what PATTERN matches (gitignore syntax, see below); may be given more than once")
        ->type_name("PATTERN")
        ->allow_extra_args(false);
    app.add_flag("--follow-links", options.FollowLinks,
                 "Pack what links that lead out of FOLDER point at (by default such a link stops the build, naming "
                 "it); links that stay inside FOLDER are always followed, and a folder reached a second way stops "
                 "the build either way");
    app.add_option("--upload", options.Upload,
                   "Write the update set into DIR (made with its parents when missing) in place of Upload/ in the "
                   "working folder; DIR must not hold FOLDER")
        ->type_name("DIR");
    bool dryRun = false;
    bool prune = false;
    app.add_flag("--dry-run", dryRun,
                 "Write nothing at all: print each file that would be packed anew and why (new, content, time, "
                 "attributes, archive missing or damaged), each archive the new list would no longer hold, then "
                 "the counts and the bytes to pack");
    app.add_flag("--prune", prune,
                 "After a successful build, delete the archives under Upload/ that the new list does not name and "
                 "the mirror folders left empty whose source folder is gone, printing each path; nothing else is "
                 "deleted. With --dry-run, show what it would delete");
    app.add_option("FOLDER", settings.Folder, "Root folder of the client installation")
        ->required()
        ->check(CLI::ExistingDirectory);
    app.footer(kFooter);

    if (const auto exit = tarnwick::cli::ParseCommandLine(app, argc, argv, common))
        return *exit;
    const bool jsonReport = common.Json;
    const bool verbose = common.Verbose;
    bool serverGiven = app.count("--server") > 0;
    tarnwick::TSettingsFile file;
    if (const auto exit = readSettingsFile(app, common, settings, options, serverGiven, file))
        return *exit;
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
    if (!serverGiven)
        tarnwick::cli::Warn("no server given (--server, or server = in tarnwick.ini): the list sends players to " +
                            settings.ServerAddress + ", which only reaches this machine");

    if (app.count("--max-memory") > 0)
        options.MaxMemory = tarnwick::ParseByteSize(maxMemory);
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
    view.SetQuiet(jsonReport || common.Quiet);
    const auto started = std::chrono::steady_clock::now();
    const auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
    tarnwick::cli::TClosingReport report;
    const auto printLine = [](const std::string& line) { tarnwick::cli::Say(line); };
    try {
        const std::string upload = options.Upload.empty() ? tarnwick::UploadFolderPath() : options.Upload;
        options.Prune = prune;
        if (verbose && !jsonReport)
            options.OnPacked = [&](const std::string& source, const std::string& why) {
                printLine("packed " + tarnwick::Printable(tarnwick::cli::PathInSet(source, settings.Folder)) + " (" +
                          why + ")");
            };
        if (dryRun)
            return dryRunAndReport(view, settings, upload, options, jsonReport, verbose, seconds());
        orvzip::TOrvZip zip(nullptr);
        tarnwick::ConfigureOrvZip1(zip);
        tarnwick::TBuildState state;
        options.OnPruned = [&](const std::string& path) {
            report.Pruned.push_back(tarnwick::cli::PathInSet(path, upload));
            if (!jsonReport)
                printLine("pruned " + tarnwick::Printable(report.Pruned.back()));
        };
        if (verbose && !jsonReport)
            printLine(std::string("Compression: ") + tarnwick::CompressionModeName(options.Compression) + " (" +
                      tarnwick::CompressionModeDetail(options.Compression) + ")");
        const auto result = tarnwick::RunBuildCommand(view, zip, state, options, &report.Build);
        if (jsonReport) {
            report.Result = result == tarnwick::TBuildResult::brDone ? "done" : "not-found";
            report.Message = view.LastMessage();
            report.Seconds = seconds();
            tarnwick::cli::PrintJson(tarnwick::cli::ClosingReportJson(report));
        } else if (result == tarnwick::TBuildResult::brDone) {
            printLine(tarnwick::cli::CountsLine(report));
        }
        return result == tarnwick::TBuildResult::brDone ? kExitDone : kExitNotFound;
    } catch (const tarnwick::EInterrupted&) {
        view.ClearProgress();
        const std::string message = "interrupted: nothing was switched in; the set in Upload/ is the one it was, and "
                                    "this build's temporary files are removed";
        tarnwick::cli::Error(message);
        if (jsonReport) {
            auto error = tarnwick::cli::JsonError("interrupted", message);
            error["seconds"] = seconds();
            tarnwick::cli::PrintJson(error);
        }
        tarnwick::EndAsInterrupted();
    } catch (const std::exception& e) {
        view.ClearProgress();
        tarnwick::cli::Error(e.what());
        if (jsonReport) {
            const auto* about = dynamic_cast<const tarnwick::EBuildError*>(&e);
            auto error = tarnwick::cli::JsonError("error", e.what(), about ? about->Path() : std::string());
            error["seconds"] = seconds();
            tarnwick::cli::PrintJson(error);
        }
        return kExitError;
    }
}
