// build_paths.h -- where a build writes: the Upload folder and the mirror of a path under it.
#pragma once

#include <string>

namespace tarnwick {

// The folder Upload of the current working directory, which is read afresh on every call.
std::string UploadFolderPath();

// Where a path under the chosen folder root lies under the Upload folder.
std::string MirrorPath(const std::string& path, const std::string& root);

}  // namespace tarnwick
