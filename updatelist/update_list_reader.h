// update_list_reader.h -- reading updates.lst back in its exact format, for the checks of a
// set on disk or on a server and for what a build would remove. The list is read as a stream,
// one line at a time, and at most kKeptProblems problems are kept (all are counted), so that
// memory stays bounded whatever a list holds.
#pragma once

#include <cstdint>
#include <set>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "updatelist/kept_list.h"

namespace tarnwick {

// An archive that a line of the list names: the IAM line's or an F line's.
struct TListedArchive {
    int LineNumber = 0;
    std::string Path;  // as the list writes it: "\" between folders, the list's code page
    std::uint32_t Crc = 0;
    std::int32_t Size = 0;
    bool Updater = false;
};

struct TListProblem {
    std::int64_t LineNumber = 0;  // 0: the list as a whole
    std::string Text;
};

struct TUpdateListContents {
    // The updater's first, then the F lines in order; only lines in form whose path is a
    // relative path inside the set and named by no earlier line.
    std::vector<TListedArchive> Archives;
    // Lines out of form, a wrong fcount, numbers with gaps, paths that leave the set, a path
    // named twice.
    TKeptList<TListProblem> Problems;
    // The address of the Server= line, when the list has one in its place.
    std::optional<std::string> Server;
};

// Why a path of the list cannot name a file of the set, in words; empty when it can. It must
// be relative and stay inside: not empty, no "\" or "/" at its start, no drive or stream
// (":"), no control character, no empty, "." or ".." folder or name.
std::string ListedPathFault(const std::string& listedPath);

// Reads an update list fed in pieces. Every line must be as the builder writes it (the fixed
// lines in their order, CR LF at every line's end, numbers without signs or leading zeros);
// a line out of form is a problem with its number, and reading goes on with the next line.
class TUpdateListReader {
public:
    void Feed(const char* data, std::size_t size);
    TUpdateListContents Finish();

private:
    void takeLine(std::string line, bool endedByLf);
    void problem(std::int64_t line, std::string text) { contents_.Problems.push_back({line, std::move(text)}); }
    void addArchive(TListedArchive archive);

    TUpdateListContents contents_;
    std::string pending_;          // the line being read
    bool pendingTooLong_ = false;  // the line being read has gone past the longest a list holds
    std::int64_t lines_ = 0;
    std::uint64_t expectedNumber_ = 1;
    std::uint64_t fileLines_ = 0;
    bool fcountRead_ = false;
    std::uint64_t fcount_ = 0;
    std::unordered_map<std::string, std::int64_t> named_;  // folded paths and the line naming them
};

// Reads the bytes of an update list.
TUpdateListContents ParseUpdateList(const std::string& bytes);
// Reads the update list in the file at path, piece by piece; raises the stream's errors.
TUpdateListContents ReadUpdateListFile(const std::string& path);

// The paths of the archives that the list at listPath names (its IAM and F lines); empty when
// there is no list.
std::set<std::string> ListedArchives(const std::string& listPath);

}  // namespace tarnwick
