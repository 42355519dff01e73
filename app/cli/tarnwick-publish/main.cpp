// main.cpp -- tarnwick-publish: a set built by Tarnwick onto the place players download from,
// the changed archives only, in an order that never shows players a mixed set.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "app/cli/exit_codes.h"
#include "app/cli/json_output.h"
#include "app/cli/progress_bar.h"
#include "app/cli/remote_verify.h"
#include "app/cli/terminal.h"
#include "app/cli/transient_files.h"
#include "builder/build_paths.h"
#include "builder/publish.h"
#include "builder/publish_target.h"
#include "runtime/codepage.h"
#include "runtime/filesystem.h"

namespace {

using tarnwick::cli::kExitError;
using tarnwick::cli::kExitUsage;

constexpr const char* kDescription =
    "Publishes UPLOAD, a set built by Tarnwick (a folder holding updates.lst), onto TARGET, the place\n"
    "players download from. In this order: (1) the local set is checked as tarnwick-verify checks it\n"
    "on disk, and with any problem nothing is sent; (2) TARGET's updates.lst and its archives are\n"
    "looked at; (3) every archive TARGET lacks or holds differently (another size or modification\n"
    "time, or another CRC or size in TARGET's list) is sent under a temporary name in its final\n"
    "folder, several at once; (4) when all have arrived whole, each is renamed over its final name;\n"
    "(5) the new list is sent the same way and renamed over updates.lst, last, so that a player who\n"
    "reads it finds every archive it names. An archive TARGET already holds is not sent again, and\n"
    "every file sent gets the local archive's modification time.";

constexpr const char* kFooter =
    "TARGET:\n"
    "  a folder path (/var/www/client, D:\\www\\client, \\\\server\\share\\client): a folder on this\n"
    "  machine or a mounted share. A rename there replaces the old file in one step.\n"
    "  ftp://, ftpes://, ftps:// and sftp:// targets are not supported yet: publish to the folder\n"
    "  a mounted share gives, or copy with a tool of your own after publishing to a local folder.\n"
    "\n"
    "Interrupted:\n"
    "  A publish that fails or is stopped before the list is renamed leaves the players' set on\n"
    "  TARGET as it was (but for archives already renamed in step 4, which the old list names\n"
    "  with their old CRC: a player's updater then fetches them again); running it again\n"
    "  completes it and removes the temporary files of the interrupted run.\n"
    "\n"
    "Output:\n"
    "  One line per file sent and deleted, then a closing line; a progress bar (files and bytes)\n"
    "  on standard error when that is a terminal. With --json, one object: result (published,\n"
    "  nothing-to-do, problems, error), message, uploaded, unchanged, deleted, bytes_sent,\n"
    "  seconds.\n"
    "\n"
    "Exit status:\n"
    "  0  published, or nothing to do\n"
    "  1  the local set has problems; nothing was sent\n"
    "  2  usage error\n"
    "  3  an error while publishing; the players' set is as told above";

bool isUrl(const std::string& target, const char* scheme) { return target.rfind(scheme, 0) == 0; }

}  // namespace

int main(int argc, char** argv)
{
    tarnwick::cli::PrepareConsoleOutput();
    CLI::App app(kDescription, "tarnwick-publish");
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.set_version_flag("--version", "4.6", "Print the version (4.6) and exit");
    app.allow_windows_style_options(false);
    std::string upload;
    std::string target;
    tarnwick::TPublishOptions options;
    bool jsonReport = false;
    std::string verifyUrl;
    app.add_flag("--prune", options.Prune,
                 "After the list is in place, delete from TARGET the archives its previous list named and the new "
                 "one does not (nothing else), then the mirror folders left empty");
    app.add_flag("--dry-run", options.DryRun, "Print what would be sent, switched and deleted, with the bytes; send nothing");
    app.add_flag("--json", jsonReport, "Print the report as one JSON object (for CI jobs)");
    app.add_option("--jobs", options.Jobs, "Transfers at once, from 1 to 64 (default 4)")
        ->type_name("N")
        ->check(CLI::Range(1, 64).description(""));
    app.add_option("--codepage", options.CodePage,
                   "Code page the list's names are written in (default: 1252 on Linux, the ANSI code page on Windows)")
        ->type_name("N");
    app.add_option("--verify-url", verifyUrl,
                   "After the switch, check the set that the web server at URL serves, as tarnwick-verify --url does")
        ->type_name("URL");
    app.add_option("UPLOAD", upload, "The set to publish (a folder holding updates.lst)")->required();
    app.add_option("TARGET", target, "Where players download from (see below)")->required();
    app.footer(kFooter);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int rc = app.exit(e);
        return rc == 0 ? tarnwick::cli::kExitSuccess : kExitUsage;
    }
    if (!tarnwick::CodePageSupported(options.CodePage)) {
        std::fprintf(stderr, "--codepage: code page %d is not one this system can convert\n", options.CodePage);
        return kExitUsage;
    }
    if (!tarnwick::DirectoryExists(upload) ||
        !tarnwick::FileExists(tarnwick::IncludeTrailingSeparator(upload) + "updates.lst")) {
        std::fprintf(stderr, "UPLOAD: %s is not a folder that holds updates.lst\n", tarnwick::Printable(upload).c_str());
        return kExitUsage;
    }
    for (const char* scheme : {"ftp://", "ftpes://", "ftps://", "sftp://"}) {
        if (isUrl(target, scheme)) {
            std::fprintf(stderr, "TARGET: %s targets are not supported yet; publish to a folder (a mounted share) for now.\n",
                         scheme);
            return kExitError;
        }
    }
    if (target.find("://") != std::string::npos) {
        std::fprintf(stderr, "TARGET: %s is neither a folder nor an ftp://, ftpes://, ftps:// or sftp:// URL\n",
                     tarnwick::Printable(target).c_str());
        return kExitUsage;
    }
    if (!tarnwick::DirectoryExists(target)) {
        std::fprintf(stderr, "TARGET: %s is not a folder\n", tarnwick::Printable(target).c_str());
        return kExitUsage;
    }

    tarnwick::cli::RemoveTransientFilesWhenInterrupted();
    const auto started = std::chrono::steady_clock::now();
    const auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
    tarnwick::cli::TProgressBar bar(tarnwick::cli::StderrIsTerminal() && !jsonReport, 20, std::chrono::milliseconds(100));
    nlohmann::ordered_json report{{"result", "error"}};
    int status = tarnwick::cli::kExitSuccess;
    try {
        tarnwick::TFolderTarget folder(target);
        const tarnwick::TPublishReport done = tarnwick::Publish(
            upload, folder, options,
            [&](const std::string& file, std::int64_t files, std::int64_t allFiles, std::int64_t bytes, std::int64_t allBytes) {
                bar.Draw(files, allFiles, file + " (" + std::to_string(bytes >> 10) + " of " +
                                              std::to_string(allBytes >> 10) + " KiB)",
                         files == allFiles);
            });
        bar.Clear();
        if (!done.LocalCheck.Problems.empty()) {
            for (const tarnwick::TVerifyProblem& problem : done.LocalCheck.Problems)
                if (!jsonReport)
                    std::printf("%s: %s\n", tarnwick::Printable(problem.Where).c_str(),
                                tarnwick::Printable(problem.Text).c_str());
            const std::string message = "The local set has " + std::to_string(done.LocalCheck.Problems.Total()) +
                                        " problems; nothing was sent.";
            report = {{"result", "problems"}, {"message", message}};
            if (!jsonReport)
                std::printf("%s\n", message.c_str());
            status = tarnwick::cli::kExitFound;
        } else {
            const char* verb = options.DryRun ? "would send " : "sent ";
            if (!jsonReport) {
                for (const std::string& path : done.Uploaded)
                    std::printf("%s%s\n", verb, tarnwick::Printable(path).c_str());
                for (const std::string& path : done.Deleted)
                    std::printf("%s%s\n", options.DryRun ? "would delete " : "deleted ", tarnwick::Printable(path).c_str());
            }
            const std::string message =
                std::string(options.DryRun ? "Dry run: " : "") + std::to_string(done.Uploaded.size()) +
                (options.DryRun ? " archives to send (" : " archives sent (") + std::to_string(done.BytesSent) +
                " bytes), " + std::to_string(done.Unchanged.size()) + " unchanged, " +
                std::to_string(done.Deleted.size()) + (options.DryRun ? " to delete; " : " deleted; ") +
                (options.DryRun ? "nothing was sent." : "the list is in place.");
            report = {{"result", done.Uploaded.empty() && done.Deleted.empty() ? "nothing-to-do" : "published"},
                      {"message", message},
                      {"uploaded", done.Uploaded},
                      {"unchanged", done.Unchanged.size()},
                      {"deleted", done.Deleted},
                      {"bytes_sent", done.BytesSent}};
            if (!jsonReport)
                std::printf("%s\n", message.c_str());
            if (!verifyUrl.empty() && !options.DryRun) {
                const tarnwick::TVerifyResult served =
                    tarnwick::cli::VerifyRemoteSet(verifyUrl, options.CodePage, options.Jobs, {});
                for (const tarnwick::TVerifyProblem& problem : served.Problems)
                    std::fprintf(stderr, "%s: %s\n", tarnwick::Printable(problem.Where).c_str(),
                                 tarnwick::Printable(problem.Text).c_str());
                report["served_problems"] = served.Problems.Total();
                if (!served.Problems.empty())
                    status = kExitError;
            }
        }
    } catch (const std::exception& e) {
        bar.Clear();
        std::fprintf(stderr, "%s\n", e.what());
        report = {{"result", "error"}, {"message", e.what()}};
        status = kExitError;
    }
    if (jsonReport) {
        report["seconds"] = seconds();
        std::printf("%s\n", tarnwick::cli::JsonText(report).c_str());
    }
    return status;
}
