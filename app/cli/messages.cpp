// messages.cpp -- the programs' lines on standard error and standard output.
#include "app/cli/messages.h"

#include <atomic>
#include <cstdio>

#include "runtime/printable.h"

namespace tarnwick::cli {
namespace {

// This is a function-local static, so the default name is already in place for any message said
// before SetProgramName.
std::string& programName()
{
    static std::string name = "tarnwick";
    return name;
}

// Kept atomic so that threads other than the one that set it can read the level.
std::atomic<TVerbosity> verbosity{TVerbosity::Normal};

// Each line of text led by the name, so that a message of several lines reads as one speaker's.
void toStderr(const std::string& lead, const std::string& text)
{
    // Flushing stdout first keeps earlier output ahead of the error when both streams go to the
    // same terminal or log.
    std::fflush(stdout);
    std::string out;
    std::size_t start = 0;
    const std::string shown = text;
    do {
        const std::size_t end = shown.find('\n', start);
        const std::string line = shown.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Only the first line gets the lead. For example, Warn("a\nb") prints "NAME: warning: a"
        // then "NAME: b".
        out += programName() + ": " + (start == 0 ? lead : std::string()) + Printable(line) + "\n";
        start = end == std::string::npos ? std::string::npos : end + 1;
    } while (start != std::string::npos && start < shown.size());
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

void SetProgramName(const char* name) { programName() = name; }
const std::string& ProgramName() { return programName(); }
void SetVerbosity(TVerbosity value) { verbosity = value; }
TVerbosity Verbosity() { return verbosity; }

void Error(const std::string& text) { toStderr("", text); }

void Warn(const std::string& text)
{
    if (!IsQuiet())
        toStderr("warning: ", text);
}

void Note(const std::string& text)
{
    if (!IsQuiet())
        toStderr("", text);
}

void Detail(const std::string& text)
{
    if (IsVerbose())
        toStderr("", text);
}

void Say(const std::string& line)
{
    if (IsQuiet())
        return;
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

std::string WithThousands(std::int64_t count)
{
    // Commas are inserted every three digits from the right. 1234567 becomes "1234,567" at
    // position 4, then "1,234,567" at position 1.
    std::string digits = std::to_string(count < 0 ? -count : count);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return count < 0 ? "-" + digits : digits;
}

std::string Counted(std::int64_t count, const std::string& singular, const std::string& plural)
{
    // Only a count of exactly 1 takes the singular, so 0 gives "0 files".
    return WithThousands(count) + " " + (count == 1 ? singular : plural.empty() ? singular + "s" : plural);
}

}  // namespace tarnwick::cli
