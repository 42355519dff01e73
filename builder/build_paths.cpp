// build_paths.cpp -- the Upload folder of the working directory and the mirror paths under it.
#include "builder/build_paths.h"

#include "runtime/filesystem.h"
#include "runtime/names.h"

namespace tarnwick {

std::string UploadFolderPath() { return IncludeTrailingSeparator(GetCurrentDir()) + "Upload"; }

std::string MirrorPath(const std::string& path, const std::string& root)
{
    return UploadFolderPath() + kPathDelim + PathBelow(path, root);
}

}  // namespace tarnwick
