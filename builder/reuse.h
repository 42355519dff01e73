// reuse.h -- whether the archive already at a file's mirror path is the archive that packing
// the file now would write, so that a build can leave it untouched. The archive component
// answers; the builder only says what the file is.
#pragma once

#include <cstdint>
#include <string>

#include "zip/inspection.h"

namespace tarnwick {

// What an archive of one file records of it: its bare name in the list's code page, size,
// DOS date-time, attributes and CRC.
using TPackedFacts = orvzip::TEntryFacts;

// True exactly when the file at zipPath is the archive packing would write for these facts.
// When in doubt (missing, unreadable, laid out otherwise), false: pack.
// scratch, when given, is kept from one check to the next (a packing worker's).
inline bool ArchiveIsCurrent(const std::string& zipPath, const TPackedFacts& facts, std::int64_t* archiveSize = nullptr,
                             orvzip::TInspectionScratch* scratch = nullptr)
{
    return orvzip::IsSingleEntryArchive(zipPath, facts, archiveSize, scratch);
}

using orvzip::TInspectionScratch;

// Why the archive at zipPath, which is not the one packing would write for these facts, differs
// from it: "archive damaged" (unreadable, another layout or entry), "content" (size or CRC),
// "time" or "attributes". Reads its directory only.
std::string WhyNotCurrent(const std::string& zipPath, const TPackedFacts& facts);

using orvzip::InspectArchive;
using orvzip::TArchiveInspection;

}  // namespace tarnwick
