// reuse.h -- whether the archive already at a file's mirror path is the archive that packing
// the file now would write, so that a build can leave it untouched. The archive component
// answers; the builder only says what the file is.
#pragma once

#include <cstdint>
#include <string>

#include "builder/walk.h"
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

// The quick check, which reads neither the file nor the archive's data: the archive is current
// when it carries exactly the file's modification time (fileStamp; a build gives each archive it
// writes its file's time), has the size and the CRC the set's list gives it (listedSize,
// facts.Crc), and its one entry records facts (its name, the file's size, DOS date-time and
// attributes) in its directory, read from its last bytes. What it cannot see: a change to the
// file that keeps its size and its modification time.
bool QuickCheckCurrent(const std::string& zipPath, const TPackedFacts& facts, std::int64_t fileStamp,
                       std::int32_t listedSize);

// Marks each file of the walk whose archive the set's current list (at listPath) names, with the
// size and CRC the list gives it, for the quick check; a list that cannot be read marks none.
void NoteListedArchives(TWalk& walk, const std::string& listPath);

// Why the archive at zipPath, which is not the one packing would write for these facts, differs
// from it: "archive damaged" (unreadable, another layout or entry), "content" (size or CRC),
// "time" or "attributes". Reads its directory only.
std::string WhyNotCurrent(const std::string& zipPath, const TPackedFacts& facts);

using orvzip::InspectArchive;
using orvzip::TArchiveInspection;

}  // namespace tarnwick
