// upload_scan.h -- what stands under the Upload folder before a build writes there: one
// listing per folder, without following links, from which the walk learns where a mirror
// folder or an archive already stands (and whether it is a link), and which temporary files
// an interrupted build left behind.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/filesystem.h"

namespace tarnwick {

struct TUploadScan {
    std::unordered_map<std::string, TEntryKind> Kinds;  // full paths; a folder behind a link is not entered
    std::vector<std::string> Leftovers;                 // temporary files of interrupted builds

    // What stands at path (a full path under the Upload folder); None when nothing does.
    TEntryKind KindOf(const std::string& path) const;
};

// Scans upload; an Upload folder that does not exist gives an empty scan.
TUploadScan ScanUpload(const std::string& upload);

}  // namespace tarnwick
