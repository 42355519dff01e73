// reuse.cpp -- why an archive on disk is not the one packing would write.
#include "builder/reuse.h"

namespace tarnwick {

std::string WhyNotCurrent(const std::string& zipPath, const TPackedFacts& facts)
{
    const TArchiveInspection inside = InspectArchive(zipPath, false);
    if (!inside.Readable || inside.Entries != 1 || inside.Entry.EntryName != facts.EntryName)
        return "archive damaged";
    if (inside.Entry.Size != facts.Size || inside.Entry.Crc != facts.Crc)
        return "content";
    if (inside.Entry.DosDateTime != facts.DosDateTime)
        return "time";
    if (inside.Entry.Attributes != facts.Attributes)
        return "attributes";
    return "archive damaged";
}

}  // namespace tarnwick
