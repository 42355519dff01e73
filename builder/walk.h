// walk.h -- the one walk of the chosen folder that the build, the dry run and prune share. It
// applies every rule about the input before anything is written: exclusions, names, path
// lengths, links, unreadable entries, sizes, the updater, and what stands at the paths the
// build will write under the Upload folder. So whatever refuses a build refuses its dry run,
// with the same message.
#pragma once

#include <string>
#include <vector>

#include "builder/build_state.h"
#include "builder/pack_item.h"

namespace tarnwick {

class IBuildView;
struct TUploadScan;

struct TWalk {
    std::vector<std::string> Folders;  // mirror folders under the Upload folder, each after its parent
    std::vector<TPackItem> Files;      // in pack order (depth first, listing order), without the updater
    TPackItem Updater;                 // the updater at the top, when state.UpdaterFound
};

// Walks the chosen folder root (not empty), never entering upload (the Upload folder being
// written). Counts the files into state.FileCount, the updater at the top included, and sets
// state.UpdaterFound; a file named like the updater deeper down is neither counted nor packed.
// Reports what the exclusions leave out in state.Report. Raises EBuildError naming the entry
// for: a name a Windows client cannot hold (also two in one folder that differ only in letter
// case), a name the list's code page cannot hold, a path too long, a folder that cannot be
// listed or an entry that cannot be examined, a link that leads out of root (unless
// followLinks), a folder reached a second time, a file of 2 GiB or more, and a link or a file
// where the build would write a mirror folder, a folder where it would write an archive.
// uploadScan is what stands under upload (ScanUpload).
TWalk WalkChosenFolder(TBuildState& state, IBuildView& view, const std::string& root, const std::string& upload,
                       const TUploadScan& uploadScan, bool followLinks,
                       const std::string& followLinksHow = TBuildOptions().FollowLinksHow);

// Everything a build checks before it writes, in the order the build does it: the updater name
// and the server address (no line breaks; the address in the list's code page, given back in
// *listedServer), the exclusions (state.Exclusions), the chosen folder outside the Upload
// folder, then the walk. An empty chosen folder is not walked: the updater is not found.
TWalk CheckAndWalk(TBuildState& state, IBuildView& view, const std::string& chosen, const std::string& upload,
                   const TUploadScan& uploadScan, const std::string& serverAddress, const TBuildOptions& options,
                   std::string* listedServer);

}  // namespace tarnwick
