// pack_item.cpp -- one file's archive.
#include "builder/pack_item.h"

#include <limits>
#include <optional>

#include "builder/build_checks.h"
#include "runtime/step_pause.h"
#include "runtime/printable.h"
#include "builder/crc.h"
#include "builder/reuse.h"
#include "builder/staged_set.h"
#include "runtime/filesystem.h"
#include "runtime/interruption.h"
#include "zip/OrvZip.h"

namespace tarnwick {
namespace {

struct TFileFacts {
    std::int64_t Size = 0;
    TDateTime Time;
    std::uint16_t Attr = 0;
    std::int64_t Stamp = 0;
    bool operator==(const TFileFacts& other) const
    {
        return Size == other.Size && Time == other.Time && Stamp == other.Stamp;
    }
};

std::optional<TFileFacts> lookUp(const std::string& path)
{
    const auto found = FindPath(path);
    if (!found || found->IsFolder())
        return std::nullopt;
    return TFileFacts{found->Size, found->Time, found->Attr, found->Stamp};
}

// The file is gone: the runtime's "file not found", about it.
[[noreturn]] void raiseGone(const std::string& source)
{
    RaiseAbout(source, EInOutError(errcode::kFileNotFound));
}

}  // namespace

std::int32_t ProbeFileSize(const std::string& path)
{
    const auto entry = FindPath(path);
    if (!entry || entry->IsFolder())
        return -1;
    // Every size from 2 GiB on is refused, not only those whose low 32 bits read as negative.
    if (entry->Size > std::numeric_limits<std::int32_t>::max())
        throw ERangeError();
    return static_cast<std::int32_t>(entry->Size);
}

namespace {

// The source could not be opened as the file the walk met: when a link stands there now, the
// build stops naming it (the walk judges links, and it met a file); else the open's error.
[[noreturn]] void raiseUnopened(const TPackItem& item, const std::string& opened, const std::exception& error)
{
    if (EntryKindOf(opened) == TEntryKind::Link)
        throw EBuildError("\"" + Printable(item.Source) + "\" became a link while the build ran (the walk met a file "
                          "there); nothing was read through it. Build again.");
    RaiseAbout(item.Source, error);
}

// The archive of the file at sourcePath written into temporary, opened without following a link
// there and only when it is still the file whose CRC was read (identity): nothing when it is not.
// Gives the entry's CRC and the archive's size.
std::optional<std::pair<std::uint32_t, std::int64_t>> packOpened(orvzip::TOrvZip& zip, TTemporaryFile& temporary,
                                                                 const std::string& sourcePath,
                                                                 const std::string& entryName,
                                                                 const TFileFacts& facts, const TFileId& identity)
{
    TFileStream source(sourcePath, FileMode::OpenReadNoLink);
    if (source.Identity() != identity)
        return std::nullopt;
    TFileStream* archive = temporary.Stream.get();
    try {
        zip.WriteEmptyArchive(*archive);
        zip.OpenArchiveStream(std::move(temporary.Stream));
        // The last-write time at the two-second resolution of the archive's date-time, as an
        // add from a file's path takes it.
        const TDateTime date = DosDateTimeToDateTime(DateTimeToDosDateTime(facts.Time));
        const auto* added = zip.Entries().AddStreamEntry(entryName, facts.Attr, source, date);
        const std::uint32_t crc = added->CentralRecord.Crc32;
        const std::int64_t size = archive->Size();
        archive->Close();  // a failing flush is reported here
        zip.CloseArchive();
        return std::make_pair(crc, size);
    } catch (...) {
        try {
            zip.CloseArchive();
        } catch (...) {
        }
        throw;
    }
}

}  // namespace

bool QuickCheckItem(const TPackItem& item)
{
    if (!item.Listing || !item.ArchiveThere || !item.InList)
        return false;
    // Looked up once more, so that a file gone or changed since the walk is met as a full check
    // meets it.
    const auto now = lookUp(item.Source);
    return now && now->Size == item.Size && now->Time == item.Time && now->Stamp == item.Stamp &&
           now->Size <= std::numeric_limits<std::int32_t>::max() &&
           QuickCheckCurrent(item.ZipPath,
                             {item.EntryName, static_cast<std::uint32_t>(now->Size), DateTimeToDosDateTime(now->Time),
                              now->Attr, item.ListedCrc},
                             now->Stamp, item.ListedSize);
}

TPackOutcome PackItem(orvzip::TOrvZip& zip, const TPackItem& item, TReuseCheck reuse, TStagedSet& staged)
{
    // A stop asked for (tarnwick-build's Ctrl-C) is taken between files; the build then unwinds
    // and drops what it made.
    ThrowIfInterrupted();
    // A file the walk met is read where it met it, never through a link that took its place.
    const std::string& opened = item.Open.empty() ? item.Source : item.Open;
    std::optional<TFileFacts> before;
    if (item.Listing)
        before = TFileFacts{item.Size, item.Time, item.Attr, item.Stamp};
    // The quick check (unless it ran already): neither the file nor the archive's data is read.
    if (item.Quick == TPackItem::TQuick::Current)
        return QuickReused(item);
    if (reuse == TReuseCheck::Quick && item.Quick == TPackItem::TQuick::NotAsked && QuickCheckItem(item))
        return QuickReused(item);
    for (int attempt = 0; attempt < kPackAttempts; ++attempt) {
        if (!before && !(before = lookUp(item.Source)))
            raiseGone(item.Source);
        std::uint32_t crc = 0;
        TFileId identity;
        try {
            crc = FileCrc32NoLink(opened, identity);
        } catch (const std::exception& e) {
            raiseUnopened(item, opened, e);
        }
        std::string why = reuse == TReuseCheck::None ? "repack" : "new";
        if (reuse != TReuseCheck::None && item.ArchiveThere && before->Size <= std::numeric_limits<std::int32_t>::max()) {
            const TPackedFacts facts{item.EntryName, static_cast<std::uint32_t>(before->Size),
                                     DateTimeToDosDateTime(before->Time), before->Attr, crc};
            std::int64_t archiveSize = 0;
            if (ArchiveIsCurrent(item.ZipPath, facts, &archiveSize, &zip.InspectionScratch())) {
                const auto after = lookUp(item.Source);
                if (after && *after == *before)
                    return {crc, static_cast<std::int32_t>(archiveSize), true, {}, {}};
                before = after;
                continue;
            }
            why = WhyNotCurrent(item.ZipPath, facts);
        }
        TTemporaryFile temporary = staged.NewTemporaryFile(item.ZipPath);
        std::optional<std::pair<std::uint32_t, std::int64_t>> packed;
        try {
            packed = packOpened(zip, temporary, opened, item.EntryName, *before, identity);
            // Every size from 2 GiB on is refused, as the list's sizes are signed 32-bit.
            if (packed && packed->second > std::numeric_limits<std::int32_t>::max())
                throw ERangeError();
        } catch (const EFOpenError& e) {
            staged.Discard(temporary);
            raiseUnopened(item, opened, e);  // the source could not be opened to pack it
        } catch (const std::exception& e) {
            staged.Discard(temporary);
            RaiseAbout(item.ZipPath, e);
        }
        const auto after = lookUp(item.Source);
        if (after && *after == *before && packed && packed->first == crc) {
            // The file's own time, as read: the next build's quick check knows the archive by
            // it. Not set, the archive is only checked in full next time.
            SetModificationStamp(temporary.Path, before->Stamp);
            PauseAtStep("packed");
            return {crc, static_cast<std::int32_t>(packed->second), false, temporary.Path, why};
        }
        // Changed between the two reads, or while one of them ran: read it again.
        staged.Discard(temporary);
        before = after;
    }
    throw EBuildError("\"" + Printable(item.Source) + "\" kept changing while it was packed (" +
                      std::to_string(kPackAttempts) + " reads); pack it again once nothing writes to it.");
}

}  // namespace tarnwick
