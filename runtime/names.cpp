// names.cpp -- path parts and names compared without ASCII case.
#include "runtime/names.h"

#include "runtime/compare.h"
#include "runtime/filesystem.h"

namespace tarnwick {

std::string IncludeTrailingSeparator(const std::string& folder)
{
    // An empty folder stays empty, so PathBelow with an empty root hands path back whole; "/" is
    // not doubled.
    if (folder.empty() || folder.back() == kPathDelim)
        return folder;
    return folder + kPathDelim;
}

std::string ExtractFileName(const std::string& path)
{
    const auto sep = path.find_last_of(kPathDelim);
    // No separator gives the whole path; a path ending in a separator gives an empty name.
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string PathBelow(const std::string& path, const std::string& root)
{
    const std::string prefix = IncludeTrailingSeparator(root);
    // Byte-exact and case-sensitive: under root "/data/a" the path "/data/ab" is not cut, since
    // the prefix is "/data/a/".
    if (path.compare(0, prefix.size(), prefix) != 0)
        return path;
    return path.substr(prefix.size());
}

std::string FoldedName(std::string name) { return AsciiLowerCase(std::move(name)); }

bool SameNameIgnoringCase(const std::string& a, const std::string& b)
{
    // Names of unequal length answer false before either is folded.
    return a.size() == b.size() && FoldedName(a) == FoldedName(b);
}

}  // namespace tarnwick
