// build_report.cpp -- the reports of tarnwick-build, as text lines and as JSON.
#include "app/cli/build_report.h"

#include "app/cli/command_line.h"
#include "app/cli/json_output.h"
#include "app/cli/messages.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "runtime/filesystem.h"
#include "runtime/names.h"
#include "runtime/printable.h"
#include "updatelist/list_paths.h"

namespace tarnwick::cli {
namespace {

using json = nlohmann::ordered_json;

// Names may hold bytes that are not UTF-8 (a code page's): those become U+FFFD, not an error.

std::string shown(const std::string& listPath) { return Printable(WithSlashes(listPath)); }

// Counts the planned files marked Pack, for example 3 of 10. The dry-run lines and the JSON both
// take "to pack" from this count and derive "unchanged" as FileCount minus it.
std::int32_t toPack(const TBuildPlan& plan)
{
    return static_cast<std::int32_t>(std::count_if(plan.Files.begin(), plan.Files.end(), [](const TPlannedFile& f) { return f.Pack; }));
}

}  // namespace

std::string PathInSet(const std::string& path, const std::string& upload)
{
    // Each kPathDelim in the part below upload becomes '/', so the prune list reads the same on
    // every platform.
    std::string below = PathBelow(path, upload);
    std::replace(below.begin(), below.end(), kPathDelim, '/');
    return below;
}

nlohmann::ordered_json ClosingReportJson(const TClosingReport& report)
{
    // Because the object is ordered, keys come out in the order assigned: schema and result first,
    // then the counts. The full pruned_list comes last, after the seconds.
    json object = JsonReport(report.Result);
    object["message"] = report.Message;
    object["files"] = report.Build.Files;
    object["packed"] = report.Build.Packed;
    object["reused"] = report.Build.Reused;
    object["excluded"] = report.Build.Excluded;
    // This is the count of pruned paths; the paths themselves go under pruned_list.
    object["pruned"] = report.Pruned.size();
    object["bytes_read"] = report.Build.BytesRead;
    object["bytes_written"] = report.Build.BytesWritten;
    object["compression"] = CompressionModeName(report.Build.Compression);
    object["seconds"] = report.Seconds;
    object["pruned_list"] = report.Pruned;
    return object;
}

std::string CountsLine(const TClosingReport& report)
{
    // Separate WithThousands calls keep each figure grouped, for example 1234 becomes "1,234
    // packed".
    std::string line = Counted(report.Build.Files, "file") + ": " + WithThousands(report.Build.Packed) + " packed, " +
                       WithThousands(report.Build.Reused) + " unchanged, " + WithThousands(report.Build.Excluded) +
                       " excluded";
    // The pruned count appears only when something was pruned, for example ", 2 pruned".
    if (!report.Pruned.empty())
        line += ", " + WithThousands(static_cast<std::int64_t>(report.Pruned.size())) + " pruned";
    return line;
}

std::vector<std::string> DryRunLines(const TBuildPlan& plan, const std::vector<std::string>& prune, bool verbose)
{
    std::vector<std::string> lines;
    // Each verb is padded to eight columns ("pack    ", "exclude ") so the paths line up.
    for (const TPlannedFile& file : plan.Files) {
        if (file.Pack)
            lines.push_back("pack    " + Printable(file.Path) + " (" + file.Reason + ")");
        else if (verbose)
            lines.push_back("keep    " + Printable(file.Path) + " (unchanged)");
    }
    if (verbose)
        for (const std::string& path : plan.Excluded)
            lines.push_back("exclude " + Printable(path));
    // Removed entries go through shown(), so their separators become "/". The other entries print
    // their path as it stands.
    for (const std::string& path : plan.Removed)
        lines.push_back("remove  " + shown(path) + " (no longer in the list)");
    for (const std::string& path : prune)
        lines.push_back("prune   " + Printable(path));
    // For example, FileCount 10 with 3 files to pack gives "3 to pack" and "7 unchanged". The
    // prune count appears only when prune is not empty.
    const std::int32_t packed = toPack(plan);
    lines.push_back("Dry run: " + Counted(plan.FileCount, "file") + ", " + WithThousands(packed) + " to pack (" +
                    Counted(plan.BytesToPack, "byte") + ", " + CompressionModeName(plan.Compression) +
                    " compression), " + WithThousands(plan.FileCount - packed) + " unchanged, " +
                    WithThousands(static_cast<std::int64_t>(plan.Excluded.size())) + " excluded, " +
                    WithThousands(static_cast<std::int64_t>(plan.Removed.size())) + " removed" +
                    (prune.empty() ? "" : ", " + WithThousands(static_cast<std::int64_t>(prune.size())) + " to prune") +
                    "; nothing was written.");
    return lines;
}

nlohmann::ordered_json DryRunJson(const TBuildPlan& plan, const std::vector<std::string>& prune,
                                  const std::string& message, double seconds)
{
    json packList = json::array();
    json unchanged = json::array();
    // Files to pack become objects with path, reason and size. Unchanged files are bare paths.
    for (const TPlannedFile& file : plan.Files) {
        if (file.Pack)
            packList.push_back({{"path", file.Path}, {"reason", file.Reason}, {"size", file.Size}});
        else
            unchanged.push_back(file.Path);
    }
    json removed = json::array();
    for (const std::string& path : plan.Removed)
        removed.push_back(WithSlashes(path));
    const std::int32_t packed = toPack(plan);
    // The result is "not-found" when the plan found no updater, and "done" otherwise, although
    // nothing is built either way.
    json object = JsonReport(plan.UpdaterFound ? "done" : "not-found");
    object["dry_run"] = true;
    object["message"] = message;
    object["files"] = plan.FileCount;
    object["packed"] = packed;
    object["reused"] = plan.FileCount - packed;
    object["excluded"] = plan.Excluded.size();
    object["removed"] = plan.Removed.size();
    object["pruned"] = prune.size();
    // These keys are fixed at zero so the object carries every key of the closing report plus the
    // dry run's own keys.
    object["bytes_read"] = 0;
    object["bytes_written"] = 0;
    object["bytes_to_pack"] = plan.BytesToPack;
    object["compression"] = CompressionModeName(plan.Compression);
    object["seconds"] = seconds;
    object["packed_list"] = packList;
    object["reused_list"] = unchanged;
    object["excluded_list"] = plan.Excluded;
    object["removed_list"] = removed;
    object["pruned_list"] = prune;
    return object;
}

}  // namespace tarnwick::cli
