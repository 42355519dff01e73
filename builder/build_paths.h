// build_paths.h -- paths of a build: the Upload folder, the mirror of a path under it, the
// form a path takes in the update list, and the names that a Windows client cannot hold.
#pragma once

#include <cstddef>
#include <string>

namespace tarnwick {

// A build (and a publish) writes each new file first under a temporary name in its final
// folder: "~tarnwick-", 8 hex digits, ".tmp", this many bytes.
inline constexpr std::size_t kTemporaryNameLength = 22;
// The temporary name of that number.
std::string TemporaryName(unsigned number);
// Whether name is one of the temporary names.
bool IsTemporaryName(const std::string& name);

// The folder with one native separator at its end; an empty folder stays empty.
std::string IncludeTrailingSeparator(const std::string& folder);
// What follows the path's last separator.
std::string ExtractFileName(const std::string& path);

// The folder Upload of the current working directory, which is read afresh on every call.
std::string UploadFolderPath();

// The part of path below root: root may end in a separator or not ("/" included). path is
// expected to start with root, as the walks build it; otherwise it is given back whole.
std::string PathBelow(const std::string& path, const std::string& root);
// Where a path under the chosen folder root lies under the Upload folder.
std::string MirrorPath(const std::string& path, const std::string& root);
// A path below the chosen folder as the update list writes it: "\" between folders, since the
// updater client reads Windows paths.
std::string ListPath(const std::string& pathBelow);

// A path below the chosen folder as the list writes it, with the native separator again.
std::string NativeFromList(std::string listPath);

// A path as the list writes it, with "/" between folders, as the tools show it.
std::string WithSlashes(std::string listPath);

// The name with its ASCII letters in lower case: two names a Windows folder cannot hold side by
// side fold to the same.
std::string FoldedName(std::string name);
// Whether two names are the same when ASCII letters are compared without their case.
bool SameNameIgnoringCase(const std::string& a, const std::string& b);

// Why a Windows file system cannot hold this one name (a control character, one of
// \ / : * ? " < > |, a trailing space or dot, a device's name), in words; empty when it can.
std::string WindowsNameFault(const std::string& name);

// The text with its control characters written as escapes (\n, \r, \t, \xHH), so that a name
// shown in a message stays on one line.
std::string Printable(const std::string& text);

}  // namespace tarnwick
