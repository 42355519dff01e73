// packing.h -- the packing passes: one archive per file and its line in updates.lst.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "builder/build_command.h"
#include "builder/pack_engine.h"

namespace tarnwick {

// Packs the updater's own file into uploadFolder/<name>.zip (or, with reuse, leaves the archive
// there when it is already the one packing would write) and appends the IAM line to
// uploadFolder/listName; advances the progress bar by one.
void PackUpdater(const TBuildState& state, IBuildView& view, orvzip::TOrvZip& zip, const std::string& updaterPath,
                 const std::string& uploadFolder, const std::string& listName, bool reuse = false);

// How the files are packed: reusing archives that are already what packing would write, and on
// how many workers within what memory budget (bytes of file data in flight).
struct TPackSettings {
    bool Reuse = false;
    int Jobs = 1;
    std::int64_t MemoryBudget = 0;
};

// Walks folder depth first in listing order and packs every file but those named like the
// updater into its mirror under target, appending one F line per file (flag "|c" or "|n") and
// advancing state.LineIndex and the progress bar. The Upload folder itself is never entered.
// With several jobs, files are packed on workers, and the lines, the progress and the first
// error are still those of the walk order.
void PackFolder(TBuildState& state, IBuildView& view, orvzip::TOrvZip& zip, const std::string& folder,
                const std::string& root, const std::string& target, const std::string& flag,
                const TPackSettings& settings = {});

// The pack walk: depth first in listing order, every file but those named like the updater and
// those left out, handed to onFile with its paths and names. Folders and names are checked as
// it goes. target is the Upload folder, which is never entered.
void WalkPackFiles(const TBuildState& state, IBuildView& view, const std::string& folder, const std::string& root,
                   const std::string& target, const std::function<void(TPackItem&&)>& onFile);

// Makes the archive zipPath holding sourcePath alone under entryName (its bare name, in the
// list's code page; the bare name itself when empty): create, open, add, close. The archive is
// closed again also when a step fails.
void MakeArchive(orvzip::TOrvZip& zip, const std::string& zipPath, const std::string& sourcePath,
                 const std::string& entryName = {});

// The size of the file at path, -1 when there is none or it is a folder. Raises ERangeError
// ("Erreur de vérification d'étendue") from 2 GiB on, since the list holds signed 32-bit sizes.
std::int32_t ProbeFileSize(const std::string& path);

}  // namespace tarnwick
