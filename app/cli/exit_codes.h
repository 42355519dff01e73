// exit_codes.h -- the exit statuses of the command-line programs: 0 success, 1 the outcome the
// program exists to report (updater not found, problems found, local set not sound), 2 a usage
// error, 3 an error while working.
#pragma once

namespace tarnwick::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFound = 1;  // tarnwick-build: updater not found; tarnwick-verify: problems found
inline constexpr int kExitUsage = 2;
inline constexpr int kExitError = 3;

}  // namespace tarnwick::cli
