// upload_lock.h -- one build, dry run or prune at a time per Upload folder.
#pragma once

#include <memory>
#include <string>

namespace tarnwick {

class TFolderLock;

// Takes the Upload folder for this build, dry run or prune alone: nothing when the folder does
// not exist (and create is false), the lock otherwise. Raises EBuildError saying that another
// build is using it when one holds it.
std::unique_ptr<TFolderLock> LockUploadFolder(const std::string& upload, bool create);

}  // namespace tarnwick
