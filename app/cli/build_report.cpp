// build_report.cpp -- the reports of tarnwick-build, as text lines and as JSON.
#include "app/cli/build_report.h"

#include "app/cli/json_output.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "builder/build_paths.h"

namespace tarnwick::cli {
namespace {

using json = nlohmann::ordered_json;

// Names may hold bytes that are not UTF-8 (a code page's): those become U+FFFD, not an error.

std::string shown(const std::string& listPath) { return Printable(WithSlashes(listPath)); }

std::int32_t toPack(const TBuildPlan& plan)
{
    return static_cast<std::int32_t>(std::count_if(plan.Files.begin(), plan.Files.end(), [](const TPlannedFile& f) { return f.Pack; }));
}

}  // namespace

std::string ClosingReportJson(const TClosingReport& report)
{
    json object{
        {"result", report.Result},
        {"message", report.Message},
        {"files", report.Build.Files},
        {"packed", report.Build.Packed},
        {"reused", report.Build.Reused},
        {"excluded", report.Build.Excluded},
        {"pruned", report.Pruned.size()},
        {"bytes_read", report.Build.BytesRead},
        {"bytes_written", report.Build.BytesWritten},
        {"compression", CompressionModeName(report.Build.Compression)},
        {"seconds", report.Seconds},
    };
    if (!report.Pruned.empty())
        object["pruned_paths"] = report.Pruned;
    return JsonText(object);
}

std::vector<std::string> DryRunLines(const TBuildPlan& plan, const std::vector<std::string>& prune, bool verbose)
{
    std::vector<std::string> lines;
    for (const TPlannedFile& file : plan.Files) {
        if (file.Pack)
            lines.push_back("pack    " + Printable(file.Path) + " (" + file.Reason + ")");
        else if (verbose)
            lines.push_back("keep    " + Printable(file.Path) + " (unchanged)");
    }
    if (verbose)
        for (const std::string& path : plan.Excluded)
            lines.push_back("exclude " + Printable(path));
    for (const std::string& path : plan.Removed)
        lines.push_back("remove  " + shown(path) + " (no longer in the list)");
    for (const std::string& path : prune)
        lines.push_back("prune   " + Printable(path));
    const std::int32_t packed = toPack(plan);
    lines.push_back("Dry run: " + std::to_string(plan.FileCount) + " files, " + std::to_string(packed) +
                    " to pack (" + std::to_string(plan.BytesToPack) + " bytes, " +
                    CompressionModeName(plan.Compression) + " compression), " +
                    std::to_string(plan.FileCount - packed) + " unchanged, " + std::to_string(plan.Excluded.size()) +
                    " excluded, " + std::to_string(plan.Removed.size()) + " removed" +
                    (prune.empty() ? "" : ", " + std::to_string(prune.size()) + " to prune") + "; nothing was written.");
    return lines;
}

std::string DryRunJson(const TBuildPlan& plan, const std::vector<std::string>& prune, const std::string& message,
                       double seconds)
{
    json packList = json::array();
    json unchanged = json::array();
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
    json object{
        {"result", plan.UpdaterFound ? "done" : "not-found"},
        {"dry_run", true},
        {"message", message},
        {"files", plan.FileCount},
        {"packed", packed},
        {"reused", plan.FileCount - packed},
        {"excluded", plan.Excluded.size()},
        {"pruned", prune.size()},
        {"bytes_read", 0},
        {"bytes_written", 0},
        {"bytes_to_pack", plan.BytesToPack},
        {"compression", CompressionModeName(plan.Compression)},
        {"seconds", seconds},
        {"to_pack", packList},
        {"unchanged", unchanged},
        {"excluded_paths", plan.Excluded},
        {"removed", removed},
        {"prune", prune},
    };
    return JsonText(object);
}

}  // namespace tarnwick::cli
