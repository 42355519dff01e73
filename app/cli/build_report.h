// build_report.h -- what tarnwick-build prints after a build or a dry run: the lines of the dry
// run and of pruning, and the closing report as JSON for CI jobs.
#pragma once

#include <string>
#include <vector>

#include "builder/build_command.h"
#include "builder/plan.h"

namespace tarnwick::cli {

// The closing report of a build: result is "done", "not-found" or "error".
struct TClosingReport {
    std::string Result;
    std::string Message;
    TBuildReport Build;
    std::vector<std::string> Pruned;
    double Seconds = 0;
};
std::string ClosingReportJson(const TClosingReport& report);

// The dry run: one line per file packed anew (with verbose also the unchanged and excluded
// ones), one per archive the new list would no longer hold, the pruning it would do, and the
// counts; or the same as one JSON object.
std::vector<std::string> DryRunLines(const TBuildPlan& plan, const std::vector<std::string>& prune, bool verbose);
std::string DryRunJson(const TBuildPlan& plan, const std::vector<std::string>& prune, const std::string& message,
                       double seconds);

}  // namespace tarnwick::cli
