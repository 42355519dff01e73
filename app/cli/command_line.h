// command_line.h -- what the three programs' command lines share: -q/--quiet, -v/--verbose,
// --json and --config; help wrapped to the terminal without the parser's leftovers; usage
// errors said as the program's other errors are, and as JSON under --json.
#pragma once

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace tarnwick::cli {

// The version of the JSON objects' shape; raised when a key changes meaning or goes.
inline constexpr int kJsonSchema = 1;

struct TCommonOptions {
    bool Quiet = false;
    bool Verbose = false;
    bool Json = false;
    std::string Config;  // --config FILE
};

// Sets the program's name for its messages and its help's look; adds -q, -v and --json, and
// --config when the program reads tarnwick.ini.
void SetUpCommandLine(CLI::App& app, TCommonOptions& options, const std::string& verboseText, bool readsSettings);
// Parses. Nothing when the program goes on; else its exit status: 0 after --help or --version,
// 2 after a usage error (said on standard error, and as JSON under --json).
std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv, TCommonOptions& options);

// A usage error found after parsing, said as ParseCommandLine says one; gives the exit status 2.
int UsageError(const TCommonOptions& options, const std::string& message, const std::string& file = {});
// What the environment lacks (credentials, a login): exit status 2 as a usage error, without the
// hint to read --help, which would not help.
int EnvironmentRefused(const TCommonOptions& options, const std::string& message);

// The object every report starts with: the schema and the result.
nlohmann::ordered_json JsonReport(const std::string& result);
// {"schema", "result" (usage, error), "message", "file" (when an error concerns one)}.
nlohmann::ordered_json JsonError(const std::string& result, const std::string& message, const std::string& file = {});
// Prints the object as one line on standard output.
void PrintJson(const nlohmann::ordered_json& object);

}  // namespace tarnwick::cli
