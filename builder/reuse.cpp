// reuse.cpp -- why an archive on disk is not the one packing would write.
#include "builder/reuse.h"

#include <unordered_map>

#include "runtime/filesystem.h"
#include "updatelist/update_list_reader.h"

namespace tarnwick {

bool QuickCheckCurrent(const std::string& zipPath, const TPackedFacts& facts, std::int64_t fileStamp,
                       std::int32_t listedSize)
{
    char tail[orvzip::kOnlyEntryTail];
    const auto archive = ReadFileTail(zipPath, tail, sizeof tail);
    if (!archive || archive->Stamp != fileStamp || archive->Size != listedSize)
        return false;
    const auto recorded = orvzip::OnlyEntryFacts(tail, archive->Read, archive->Size);
    return recorded && recorded->EntryName == facts.EntryName && recorded->Size == facts.Size &&
           recorded->DosDateTime == facts.DosDateTime && recorded->Attributes == facts.Attributes &&
           recorded->Crc == facts.Crc;
}

void NoteListedArchives(TWalk& walk, const std::string& listPath)
{
    std::unordered_map<std::string, const TListedArchive*> byPath;
    TUpdateListContents list;
    try {
        if (!FileExists(listPath))
            return;
        list = ReadUpdateListFile(listPath);
    } catch (const std::exception&) {
        return;  // each archive is then checked in full
    }
    for (const TListedArchive& line : list.Archives)
        byPath.emplace(line.Path, &line);
    const auto note = [&](TPackItem& item) {
        const auto found = byPath.find(item.Listed);
        if (found == byPath.end() || found->second->Size < 0)
            return;
        item.InList = true;
        item.ListedSize = found->second->Size;
        item.ListedCrc = found->second->Crc;
    };
    note(walk.Updater);
    for (TPackItem& item : walk.Files)
        note(item);
}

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
