// staged_set.h -- the new set written beside the old one and switched into place at the end.
//
// Every archive a build writes and its new list are made as new files under temporary names
// in their final folders, so that a rename puts each in place in one step. Only when all are
// complete does Commit rename them over their final names: the archives first, in the order
// they were staged, the list last. Until then the previous set in the Upload folder is exactly
// as it was; a build that fails drops what it made (Rollback, also run by the destructor), and
// an interrupted one leaves temporary files that the next build removes.
//
// Everything is made, renamed and deleted through folder handles opened part by part from the
// Upload folder, never following a link: a folder of Upload swapped for a link while the build
// runs is met and refused, so nothing is ever written outside Upload.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "runtime/folder_handle.h"

namespace tarnwick {

// A new file under a temporary name, open for writing.
struct TTemporaryFile {
    std::string Path;
    std::unique_ptr<TFileStream> Stream;
};

class TStagedSet {
public:
    // Opens the Upload folder upload (it exists: its lock is held).
    explicit TStagedSet(std::string upload);
    ~TStagedSet();  // rolls back unless committed
    TStagedSet(const TStagedSet&) = delete;
    TStagedSet& operator=(const TStagedSet&) = delete;

    // Deletes the temporary files that interrupted builds left (as ScanUpload found them).
    void RemoveLeftovers(const std::vector<std::string>& leftovers);
    // Creates the mirror folder when it is missing, remembering it for the roll-back.
    void MakeFolder(const std::string& path);
    // A new, empty file under a temporary name in the folder of finalPath, created here and
    // never before; any thread may ask. Raises EBuildError naming finalPath when it cannot.
    TTemporaryFile NewTemporaryFile(const std::string& finalPath);
    // Closes a temporary file if it is still open, and deletes it at once (an attempt given up);
    // any thread. (Windows deletes no file that is open.)
    void Discard(TTemporaryFile& temporary);
    // Records that temporary goes to finalPath at the switch. Called in the order of the walk.
    void Stage(const std::string& temporary, const std::string& finalPath);
    // The switch: every staged file renamed over its final path, in the order staged. Raises
    // EBuildError naming the file that could not be put in place; the files not yet switched
    // are then dropped.
    void Commit();
    // Deletes every temporary file made and the mirror folders made (when empty again).
    void Rollback() noexcept;

private:
    // The handles from the Upload folder down to the folder of path, the last one that folder's
    // (all held where the system needs them, else the last alone); empty for Upload itself.
    using TFolderChain = std::vector<TFolderHandle>;
    TFolderChain openFolderOf(const std::string& path) const;
    // The file at path, when its folder is still reached from Upload; nothing otherwise.
    void deleteIfReached(const std::string& path) const noexcept;

    std::string upload_;
    TFolderHandle root_;
    std::mutex mutex_;
    std::vector<std::string> temporaries_;  // made and not yet switched or discarded
    std::vector<std::string> madeFolders_;
    std::vector<std::pair<std::string, std::string>> staged_;
    unsigned counter_ = 0;
    bool committed_ = false;
};

}  // namespace tarnwick
