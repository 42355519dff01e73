// update_list_reader.h -- reading updates.lst back in its exact format, for the checks of a
// set on disk or on a server and for what a build would remove.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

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
    int LineNumber = 0;  // 0: the list as a whole
    std::string Text;
};

struct TUpdateListContents {
    std::vector<TListedArchive> Archives;  // the updater's first, then the F lines in order
    std::vector<TListProblem> Problems;    // lines out of form, a wrong fcount, numbers with gaps
};

// Reads the bytes of an update list. Every line must be as the builder writes it (the fixed
// lines in their order, CR LF at every line's end, numbers without signs or leading zeros);
// a line out of form is a problem with its number, and reading goes on with the next line.
TUpdateListContents ParseUpdateList(const std::string& bytes);

// The paths of the archives that the list at listPath names (its IAM and F lines); empty when
// there is no list.
std::set<std::string> ListedArchives(const std::string& listPath);

}  // namespace tarnwick
