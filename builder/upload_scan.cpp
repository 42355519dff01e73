// upload_scan.cpp -- the Upload folder as it stands.
#include "builder/upload_scan.h"

#include "updatelist/temporary_names.h"

namespace tarnwick {

// Kinds holds only what the scan listed, so a path it never saw reports None. That includes
// anything inside a folder reached through a link, which scanFolder does not enter.
TEntryKind TUploadScan::KindOf(const std::string& path) const
{
    const auto found = Kinds.find(path);
    return found == Kinds.end() ? TEntryKind::None : found->second;
}

namespace {

void scanFolder(const std::string& folder, TUploadScan& scan)
{
    // A folder that cannot be listed is skipped without complaint, so everything under it reads as
    // None.
    const auto names = ListNames(folder);
    if (!names)
        return;
    for (const auto& [name, kind] : *names) {
        const std::string path = folder + kPathDelim + name;
        scan.Kinds.emplace(path, kind);
        // Only a real folder is descended into. A link is recorded with its own kind and not
        // followed.
        if (kind == TEntryKind::Folder)
            scanFolder(path, scan);
        else if (kind == TEntryKind::File && IsTemporaryName(name))
            scan.Leftovers.push_back(path);
    }
}

}  // namespace

TUploadScan ScanUpload(const std::string& upload)
{
    TUploadScan scan;
    // A missing Upload folder leaves both Kinds and Leftovers empty.
    if (EntryKindOf(upload) != TEntryKind::None)
        scanFolder(upload, scan);
    return scan;
}

}  // namespace tarnwick
