// names.h -- the parts of a path and the names in it: the folder's separator, the last part,
// the part below a root, and names compared as a Windows folder compares ASCII letters.
#pragma once

#include <string>

namespace tarnwick {

// The folder with one native separator at its end; an empty folder stays empty.
std::string IncludeTrailingSeparator(const std::string& folder);
// What follows the path's last separator.
std::string ExtractFileName(const std::string& path);

// The part of path below root: root may end in a separator or not ("/" included). path is
// expected to start with root, as the walks build it; otherwise it is given back whole.
std::string PathBelow(const std::string& path, const std::string& root);

// The name with its ASCII letters in lower case: two names a Windows folder cannot hold side by
// side fold to the same.
std::string FoldedName(std::string name);
// Whether two names are the same when ASCII letters are compared without their case.
bool SameNameIgnoringCase(const std::string& a, const std::string& b);

}  // namespace tarnwick
