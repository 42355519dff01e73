// messages.h -- how the programs speak. Every line on standard error starts with the program's
// name ("tarnwick-build: ..."), so that a CI log says who said it. -q keeps errors alone, -v
// adds each decision. Counts agree with their nouns.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick::cli {

enum class TVerbosity { Quiet, Normal, Verbose };

// Set once at start: the name that leads every line on standard error, and how much is said.
void SetProgramName(const char* name);
const std::string& ProgramName();
void SetVerbosity(TVerbosity verbosity);
TVerbosity Verbosity();
inline bool IsQuiet() { return Verbosity() == TVerbosity::Quiet; }
inline bool IsVerbose() { return Verbosity() == TVerbosity::Verbose; }

// On standard error, led by the program's name: an error (always), a warning and a note (not
// with -q), a detail (with -v only). Texts are shown as Printable gives them, line by line.
void Error(const std::string& text);
void Warn(const std::string& text);
void Note(const std::string& text);
void Detail(const std::string& text);

// A line of the program's own output on standard output (not with -q).
void Say(const std::string& line);

// "1 archive", "2 archives", "1,234 files": the count with thousands separated, and the noun
// in the plural it needs (plural defaults to singular + "s").
std::string Counted(std::int64_t count, const std::string& singular, const std::string& plural = {});
// 5262 as "5,262".
std::string WithThousands(std::int64_t count);

}  // namespace tarnwick::cli
