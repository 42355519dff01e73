// main.cpp -- tarnwick-verify: checks an update set on disk, or as a web server serves it.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "runtime/printable.h"
#include "verify/set_verify.h"
#include "updatelist/update_list.h"
#include "net/http/http_fetch.h"
#include "net/http/remote_verify.h"
#include "app/cli/command_line.h"
#include "app/cli/json_output.h"
#include "app/cli/messages.h"
#include "app/cli/progress_bar.h"
#include "app/cli/exit_codes.h"
#include "app/cli/terminal.h"
#include "runtime/codepage.h"
#include "runtime/interruption.h"
#include "runtime/filesystem.h"

namespace {

using tarnwick::cli::kExitUsage;
// Exit statuses under names that say what 0 and 1 mean here: sound when no problem was found,
// problems when at least one was.
constexpr int kExitSound = tarnwick::cli::kExitSuccess;
constexpr int kExitProblems = tarnwick::cli::kExitFound;
// The most transfers at once with --url.
constexpr int kMaxTransfers = 64;

// Heads the help text; kFooter, below, follows the options list through app.footer.
constexpr const char* kDescription =
    "Checks an update set: reads UPLOAD/updates.lst in its exact format (a line out of form, an\n"
    "fcount that disagrees with the F lines and numbers with gaps are problems naming their line)\n"
    "and checks the archive of every IAM and F line: present, its size as listed, one entry named\n"
    "the file's bare name, the listed CRC, data inflating to the entry's size with that CRC.\n"
    "Archives under UPLOAD that no line names are noted as stale. With --url, the same checks\n"
    "against a web server that serves the Upload folder's contents at URL.";

constexpr const char* kFooter =
    "Output:\n"
    "  One line per problem, naming the archive (or the URL, or the list's line), then notes on\n"
    "  stale archives, then \"N archives verified, M problems\". The first 1000 problems are\n"
    "  printed, then \"... and N more problems\" (M counts them all). Progress by bytes (with the\n"
    "  rate and the time left) is a bar on standard error when that is a terminal, else a line\n"
    "  every few seconds; errors there are led by \"tarnwick-verify:\". -q prints the problems\n"
    "  alone; -v also names each archive as it is checked on disk. With --json,\n"
    "  one JSON object on standard output (see \"JSON reports\" in the README,\n"
    "  /usr/share/doc/tarnwick-cli/README.md.gz once installed): schema, result\n"
    "  (ok, problems, error, usage), archives, problems, stale, seconds, problem_list\n"
    "  [{where, problem}] (the first 1000), stale_list.\n"
    "\n"
    "Paths in the list:\n"
    "  A path that is absolute, names a drive, or has an empty, \".\" or \"..\" part is a problem of\n"
    "  its line, and so is a path named by an earlier line (letters compared without case): such\n"
    "  a file is never opened and its URL never asked for.\n"
    "\n"
    "Bounds with --url:\n"
    "  The list is read up to 64 MiB, each archive up to its listed size (a longer body is cut\n"
    "  off and is a problem). A server has 10 s to answer; a transfer slower than 1 KiB/s for\n"
    "  30 s, or longer than --timeout, is a problem naming its URL; after 5 transfers in a row\n"
    "  left unanswered the rest are reported as one problem. Archives are checked as they\n"
    "  arrive, at most --jobs at once, in memory: nothing is written anywhere.\n"
    "\n"
    "Examples:\n"
    "  tarnwick-verify Upload\n"
    "  tarnwick-verify --url https://patch.example.net/client/\n"
    "\n"
    "Exit status:\n"
    "  0  no problem\n"
    "  1  problems were found\n"
    "  2  usage error (unknown option, UPLOAD is no folder)\n"
    "  3  verify itself failed: out of memory, a file it cannot read, or with --url no server\n"
    "     answers at all (nothing could be checked)";

}  // namespace

// Options are parsed and checked first, then one of the two verify paths runs with a shared
// progress callback, and the result is turned into either a JSON object or text lines plus an exit
// status.
int main(int argc, char** argv)
{
    // Runs before anything can be printed, help and usage errors included.
    tarnwick::cli::PrepareConsoleOutput();
    CLI::App app(kDescription, "tarnwick-verify");
    tarnwick::cli::TCommonOptions common;
    tarnwick::cli::SetUpCommandLine(app, common, "Name each archive as it is checked", false);
    // The default folder is joined with the platform's path separator, so it is "." then that
    // separator then "Upload".
    std::string upload = std::string(".") + tarnwick::kPathDelim + "Upload";
    std::string url;
    // These defaults stand unless the matching option is given; CLI11 writes a parsed value over
    // them.
    int codePage = tarnwick::DefaultListCodePage();
    int parallel = 4;
    tarnwick::net::THttpLimits limits;
    app.add_option("--url", url, "Check the set that the web server at URL serves (http:// or https://)")
        ->type_name("URL")
        ->check(CLI::Validator(
            [](std::string& text) {
                return text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0
                           ? std::string()
                           : "not an http:// or https:// URL: " + text;
            },
            ""));
    // CLI::Range rejects 0 or 65 before verify starts; the empty description keeps the help from
    // repeating the range already in the text.
    app.add_option("--jobs", parallel,
                   "Transfers at once with --url, from 1 to " + std::to_string(kMaxTransfers) +
                       " (default 4)")
        ->type_name("N")
        ->check(CLI::Range(1, kMaxTransfers).description(""));
    // The help text reads ConnectSeconds and SlowSeconds from limits before parsing, so it shows
    // their default values; only TransferSeconds can be set.
    app.add_option("--timeout", limits.TransferSeconds,
                   "With --url, the longest one transfer may take, in seconds, from 1 to 86400 (default 300); a "
                   "server is also given " + std::to_string(limits.ConnectSeconds) +
                       " s to answer, and a transfer slower than 1 KiB/s for " + std::to_string(limits.SlowSeconds) +
                       " s is given up on")
        ->type_name("SECONDS")
        ->check(CLI::Range(1L, 86400L).description(""));
    app.add_option("--codepage", codePage,
                   "Code page the list's names are written in (default: 1252 on Linux, the ANSI code page on "
                   "Windows), to find the archives on disk and in URLs")
        ->type_name("N");
    // Parsed even with --url, but then ignored: the folder test below and VerifyLocalSet run only
    // when url is empty.
    app.add_option("UPLOAD", upload, "The Upload folder of the set (default ./Upload); not read with --url");
    app.footer(kFooter);
    // A returned value means parsing already ended the run (help, or a bad option), and its status
    // is passed on unchanged.
    if (const auto exit = tarnwick::cli::ParseCommandLine(app, argc, argv, common))
        return *exit;
    const bool jsonReport = common.Json;
    // Nothing is written while verifying: an interruption may end it at once.
    tarnwick::EndOnInterruption();
    // Checked before any folder or server is touched, so an unusable code page is a usage error
    // rather than a verify failure.
    if (!tarnwick::CodePageSupported(codePage))
        return tarnwick::cli::UsageError(common, "--codepage: code page " + std::to_string(codePage) +
                                                     " is not one this system can convert");
    // With --url the folder is never read, so a missing one is no error then.
    if (url.empty() && !tarnwick::DirectoryExists(upload))
        return tarnwick::cli::UsageError(common, "UPLOAD: " + tarnwick::Printable(upload) + " is not a folder", upload);

    // steady_clock, so a change of the wall clock during a long run cannot skew the reported
    // seconds.
    const auto started = std::chrono::steady_clock::now();
    // By bytes: a bar on a terminal, a line every few seconds in a log.
    tarnwick::cli::TStepProgress progress(
        tarnwick::cli::ProgressShowFor(common.Quiet || (jsonReport && tarnwick::cli::StderrIsTerminal())),
        url.empty() ? "checking" : "fetching");
    // Remembers the last name printed, so an archive reported by several progress steps is named
    // once.
    std::string lastNamed;
    const auto onArchive = [&](const tarnwick::TProgressStep& step) {
        // The second argument is true only on the last step, e.g. FilesDone 12 of Files 12.
        progress.Update(step, step.FilesDone == step.Files);
        // Names archives only on disk; with --url no archive is named, whatever -v says.
        if (tarnwick::cli::IsVerbose() && url.empty() && step.Current != lastNamed) {
            lastNamed = step.Current;
            // The bar is cleared first so the detail line does not land on top of it.
            progress.Clear();
            tarnwick::cli::Detail("checked " + step.Current);
        }
    };
    tarnwick::TVerifyResult result;
    // Any exception from either path means verify itself failed, not that the set has problems.
    try {
        if (url.empty())
            result = tarnwick::VerifyLocalSet(upload, codePage, onArchive);
        else
            result = tarnwick::net::VerifyRemoteSet(url, codePage, parallel, limits, onArchive);
    } catch (const std::exception& e) {
        // Clears the bar so the error message starts on a fresh line of standard error.
        progress.Clear();
        tarnwick::cli::Error(e.what());
        if (jsonReport) {
            auto error = tarnwick::cli::JsonError("error", e.what());
            // The elapsed time is reported even for a failed run.
            error["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            tarnwick::cli::PrintJson(error);
        }
        return tarnwick::cli::kExitError;
    }
    // Cleared once both paths are done, so the report below never shares a line with the bar.
    progress.Clear();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    if (jsonReport) {
        // Started as empty arrays so problem_list and stale_list are [] rather than null when
        // nothing was found; ordered_json keeps the keys in the order set.
        nlohmann::ordered_json problems = nlohmann::ordered_json::array();
        for (const tarnwick::TVerifyProblem& problem : result.Problems)
            problems.push_back({{"where", problem.Where}, {"problem", problem.Text}});
        nlohmann::ordered_json stale = nlohmann::ordered_json::array();
        for (const std::string& path : result.Stale)
            stale.push_back(path);
        // Only problems decide the result: stale archives alone still give "ok".
        nlohmann::ordered_json report = tarnwick::cli::JsonReport(result.Problems.empty() ? "ok" : "problems");
        report["archives"] = result.Verified;
        // Total counts every problem, while problem_list holds only those the container iterates
        // over, so the two can differ.
        report["problems"] = result.Problems.Total();
        report["stale"] = result.Stale.Total();
        report["seconds"] = seconds;
        report["problem_list"] = problems;
        report["stale_list"] = stale;
        tarnwick::cli::PrintJson(report);
    } else {
        // The problems are what verify exists to say: printed also with -q.
        for (const tarnwick::TVerifyProblem& problem : result.Problems)
            std::printf("%s: %s\n", tarnwick::Printable(problem.Where).c_str(),
                        tarnwick::Printable(problem.Text).c_str());
        // LeftOut counts the problems not kept for printing: with 1500 problems of which 1000 are
        // kept, this prints "... and 500 more problems".
        if (result.Problems.LeftOut() > 0)
            std::printf("... and %s\n", tarnwick::cli::Counted(result.Problems.LeftOut(), "more problem").c_str());
        // Notes and the summary go through Say, unlike the problems printed with printf above.
        for (const std::string& stale : result.Stale)
            tarnwick::cli::Say("note: " + stale + " is stale: no line of the list names it");
        if (result.Stale.LeftOut() > 0)
            tarnwick::cli::Say("note: ... and " + tarnwick::cli::Counted(result.Stale.LeftOut(), "more stale archive"));
        tarnwick::cli::Say(tarnwick::cli::Counted(result.Verified, "archive") + " verified, " +
                           tarnwick::cli::Counted(result.Problems.Total(), "problem"));
    }
    // Stale archives do not change the status: a set with stale archives and no problem exits with
    // kExitSound.
    return result.Problems.empty() ? kExitSound : kExitProblems;
}
