// list_paths.h -- the forms a path takes in and around the update list: "\" between folders as
// the updater client reads it, the native separator on disk, "/" as the tools show it.
#pragma once

#include <string>

namespace tarnwick {

// A path below the chosen folder as the update list writes it: "\" between folders, since the
// updater client reads Windows paths.
std::string ListPath(const std::string& pathBelow);

// A path below the chosen folder as the list writes it, with the native separator again.
std::string NativeFromList(std::string listPath);

// A path as the list writes it, with "/" between folders, as the tools show it.
std::string WithSlashes(std::string listPath);

}  // namespace tarnwick
