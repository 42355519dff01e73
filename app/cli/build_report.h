// build_report.h -- what tarnwick-build prints after a build or a dry run: the lines of the dry
// run and of pruning, and the closing report as JSON for CI jobs.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "builder/build_command.h"
#include "builder/plan.h"

namespace tarnwick::cli {

// A path under the Upload folder (what prune deletes) as every list of the reports gives paths:
// relative to the set, "/" between folders.
std::string PathInSet(const std::string& path, const std::string& upload);

// The closing report of a build: result is "done", "not-found" or "error".
struct TClosingReport {
    std::string Result;
    std::string Message;
    TBuildReport Build;
    std::vector<std::string> Pruned;  // relative to the set
    double Seconds = 0;
};
nlohmann::ordered_json ClosingReportJson(const TClosingReport& report);
// The line after the closing message that splits its count: "5,262 files: 1 packed, 5,261
// unchanged, 3 excluded" (and the archives pruned).
std::string CountsLine(const TClosingReport& report);

// The dry run: one line per file packed anew (with verbose also the unchanged and excluded
// ones), one per archive the new list would no longer hold, the pruning it would do, and the
// counts; or the same as one JSON object.
std::vector<std::string> DryRunLines(const TBuildPlan& plan, const std::vector<std::string>& prune, bool verbose);
nlohmann::ordered_json DryRunJson(const TBuildPlan& plan, const std::vector<std::string>& prune, const std::string& message,
                       double seconds);

}  // namespace tarnwick::cli
