// command_line.cpp -- the shared options, the help's formatter and usage errors.
#include "app/cli/command_line.h"

#include "version.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "app/cli/exit_codes.h"
#include "app/cli/json_output.h"
#include "app/cli/messages.h"
#include "app/cli/terminal.h"

namespace tarnwick::cli {
namespace {

// Words of text laid out in lines of at most width columns, each line after the first indented
// by indent spaces. A word longer than a line stands alone.
std::string wrapped(const std::string& text, std::size_t width, std::size_t indent)
{
    std::istringstream words(text);
    std::string out, line, word;
    while (words >> word) {
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n" + std::string(indent, ' ');
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return out + line;
}

// The help of an option: its names and the kind of value it takes (no defaults or checks the
// parser would add: each description says its default), then the description wrapped to the
// terminal, beside the names or under them when they are long.
class TWrappingFormatter : public CLI::Formatter {
public:
    std::string make_option_opts(const CLI::Option* option) const override
    {
        if (option->get_type_size() == 0)
            return {};
        std::string type = option->get_type_name();
        type = type.substr(0, type.find(':'));  // a check's own name may follow the type's
        return type.empty() ? std::string() : " " + type;
    }

    std::string make_option(const CLI::Option* option, bool positional) const override
    {
        const std::size_t column = get_column_width();
        const std::size_t width = static_cast<std::size_t>(std::max(TerminalColumns(), 40));
        const std::string names =
            "  " + make_option_name(option, positional) + (positional ? std::string() : make_option_opts(option));
        const std::string description = make_option_desc(option);
        if (description.empty())
            return names + "\n";
        const std::string text = wrapped(description, width > column + 20 ? width - column - 1 : 20, column);
        if (names.size() + 1 <= column)
            return names + std::string(column - names.size(), ' ') + text + "\n";
        return names + "\n" + std::string(column, ' ') + text + "\n";
    }
};

bool askedForJson(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], "--json") == 0)
            return true;
    }
    return false;
}

}  // namespace

void SetUpCommandLine(CLI::App& app, TCommonOptions& options, const std::string& verboseText, bool readsSettings)
{
    SetProgramName(app.get_name().c_str());
    auto formatter = std::make_shared<TWrappingFormatter>();
    formatter->column_width(30);
    app.formatter(formatter);
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.set_version_flag("--version", TARNWICK_VERSION, "Print the version (" TARNWICK_VERSION ") and exit");
    app.allow_windows_style_options(false);  // "/folder" is a path, also on Windows
    app.add_flag("-q,--quiet", options.Quiet, "Print errors alone (the JSON report of --json still)");
    app.add_flag("-v,--verbose", options.Verbose, verboseText);
    app.add_flag("--json", options.Json, "Print the report as one JSON object on standard output (for CI jobs)");
    if (readsSettings)
        app.add_option("--config", options.Config,
                       "Read the settings from FILE instead of tarnwick.ini in the working folder")
            ->type_name("FILE");
}

std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv, TCommonOptions& options)
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e) == 0 ? kExitSuccess : kExitUsage;
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e) == 0 ? kExitSuccess : kExitUsage;
    } catch (const CLI::ParseError& e) {
        options.Json = askedForJson(argc, argv);
        return UsageError(options, e.what());
    }
    if (options.Quiet && options.Verbose)
        return UsageError(options, "-q and -v ask for opposite things; give one");
    SetVerbosity(options.Quiet ? TVerbosity::Quiet : options.Verbose ? TVerbosity::Verbose : TVerbosity::Normal);
    return std::nullopt;
}

int UsageError(const TCommonOptions& options, const std::string& message, const std::string& file)
{
    Error(message);
    Error("Run with --help for more information.");
    if (options.Json)
        PrintJson(JsonError("usage", message, file));
    return kExitUsage;
}

int EnvironmentRefused(const TCommonOptions& options, const std::string& message)
{
    Error(message);
    if (options.Json)
        PrintJson(JsonError("usage", message));
    return kExitUsage;
}

nlohmann::ordered_json JsonReport(const std::string& result)
{
    return nlohmann::ordered_json{{"schema", kJsonSchema}, {"result", result}};
}

nlohmann::ordered_json JsonError(const std::string& result, const std::string& message, const std::string& file)
{
    nlohmann::ordered_json object = JsonReport(result);
    object["message"] = message;
    if (!file.empty())
        object["file"] = file;
    return object;
}

void PrintJson(const nlohmann::ordered_json& object)
{
    std::printf("%s\n", JsonText(object).c_str());
    std::fflush(stdout);
}

}  // namespace tarnwick::cli
