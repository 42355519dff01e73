// inspection.cpp -- archives on disk read as a reader finds them.
#include "zip/inspection.h"

#include <zlib.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <string_view>

#include "runtime/stream.h"
#include "zip/inspection_parts.h"
#include "zip/layout.h"
#include "zip/records.h"

namespace orvzip {

using detail::kWholeReadLimit;
using detail::TInflater;

// The Impl, which Parts() exposes with its inflater and read buffer, is made in the constructor,
// so a scratch passed into several calls reuses its buffers.
TInspectionScratch::TInspectionScratch() : impl_(std::make_unique<Impl>()) {}
TInspectionScratch::~TInspectionScratch() = default;

namespace {

// Inflates count bytes of raw deflate data, which read delivers in pieces (at most the size
// asked, and never none); true when they make exactly the expected size and CRC, with nothing
// left over.
template <typename Read>
bool inflatesFrom(TInflater& inflater, Read read, std::uint32_t count, std::uint32_t size, std::uint32_t crc)
{
    // inflateReset lets one inflater serve many checks; an inflater that is not Ready fails the
    // check. Input is taken in pieces of at most kChunk bytes, and only once zlib has used up the
    // previous piece. The output is used only for the CRC and is then overwritten.
    if (!inflater.Ready || inflateReset(&inflater.Z) != Z_OK)
        return false;
    z_stream& z = inflater.Z;
    // Empty input makes the first pass of the loop fetch a piece.
    z.avail_in = 0;
    std::uint32_t left = count;
    std::uint64_t produced = 0;
    std::uint32_t got = ::crc32(0L, Z_NULL, 0);
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (z.avail_in == 0) {
            // The input is used up, but zlib has not reached Z_STREAM_END.
            if (left == 0)
                return false;  // the data ends before the deflate stream does
            const std::uint32_t n = left < TInflater::kChunk ? left : TInflater::kChunk;
            z.next_in = read(inflater.In.get(), n);
            left -= n;
            z.avail_in = n;
        }
        z.next_out = inflater.Out.get();
        z.avail_out = TInflater::kChunk;
        rc = inflate(&z, Z_NO_FLUSH);
        // Any other code from inflate, such as Z_DATA_ERROR, counts as failure.
        if (rc != Z_OK && rc != Z_STREAM_END)
            return false;
        const std::uint32_t made = TInflater::kChunk - z.avail_out;
        produced += made;
        // produced is 64-bit, so it cannot wrap. The check stops early: with size 100, output
        // reaching 101 bytes fails at once, without inflating the rest.
        if (produced > size)
            return false;
        got = ::crc32(got, inflater.Out.get(), made);
    }
    // Every one of the count bytes must have been handed to zlib and used, so bytes that follow
    // the end of the deflate stream fail the check.
    return left == 0 && z.avail_in == 0 && produced == size && got == crc;
}

// From a stream, read piece by piece into the buffer given.
bool inflatesTo(TInflater& inflater, tarnwick::TStream& archive, std::uint32_t count, std::uint32_t size, std::uint32_t crc)
{
    return inflatesFrom(
        inflater,
        [&archive](unsigned char* buffer, std::uint32_t n) {
            // Any exception from ReadBuffer propagates to the caller's catch.
            archive.ReadBuffer(buffer, n);
            return buffer;
        },
        count, size, crc);
}

// From bytes in memory, handed over where they are.
bool inflatesTo(TInflater& inflater, const char* data, std::uint32_t count, std::uint32_t size, std::uint32_t crc)
{
    return inflatesFrom(
        inflater,
        [&data](unsigned char*, std::uint32_t n) {
            // The piece is a pointer into data, which then advances by n; data must hold count
            // bytes. The inflater's In buffer is not used.
            auto* piece = reinterpret_cast<unsigned char*>(const_cast<char*>(data));
            data += n;
            return piece;
        },
        count, size, crc);
}

// Reads count stored bytes; true when they have the expected CRC.
bool storedIs(tarnwick::TStream& archive, std::uint32_t count, std::uint32_t crc)
{
    // The CRC is taken over 64 KiB pieces. With count 0 the loop does not run and got stays
    // crc32's initial 0, so an empty stored entry matches only CRC 0.
    constexpr std::uint32_t kChunk = 65536;
    const auto buffer = std::make_unique<unsigned char[]>(kChunk);
    std::uint32_t got = ::crc32(0L, Z_NULL, 0);
    for (std::uint32_t left = count; left > 0;) {
        const std::uint32_t n = left < kChunk ? left : kChunk;
        archive.ReadBuffer(buffer.get(), n);
        got = ::crc32(got, buffer.get(), n);
        left -= n;
    }
    return got == crc;
}

}  // namespace

namespace detail {

// The sizes a ZIP64 extended-information field (tag 1) gives where the header's 32-bit field
// holds 0xFFFFFFFF: the original size first, then the compressed size, each there only when its
// header field is so marked. A header without the field, or a field too short, changes nothing.
void ApplyZip64Sizes(const std::string& extra, std::uint64_t& size, std::uint64_t& compressed, std::uint64_t* offset)
{
    // The extra field is a run of records: a 2-byte tag, a 2-byte length, then the body, all
    // little-endian.
    constexpr std::uint32_t kMarked = 0xFFFFFFFFu;
    const auto u16 = [&](std::size_t at) {
        return static_cast<std::uint16_t>(static_cast<std::uint8_t>(extra[at]) | static_cast<std::uint8_t>(extra[at + 1]) << 8);
    };
    // Reads eight bytes little-endian, from byte at+7 down to byte at.
    const auto u64 = [&](std::size_t at) {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = v << 8 | static_cast<std::uint8_t>(extra[at + static_cast<std::size_t>(i)]);
        return v;
    };
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::uint16_t tag = u16(at);
        const std::size_t length = u16(at + 2);
        const std::size_t body = at + 4;
        // A record whose body would run past the end stops the scan and leaves every value as it
        // was.
        if (body + length > extra.size())
            return;
        if (tag == 1) {
            std::size_t field = body;
            // Only marked fields take a slot, in the order size, compressed size, offset. If size
            // is not marked but compressed is, for example, compressed comes from the body's first
            // 8 bytes.
            if (size == kMarked && field + 8 <= body + length) {
                size = u64(field);
                field += 8;
            }
            if (compressed == kMarked && field + 8 <= body + length) {
                compressed = u64(field);
                field += 8;
            }
            if (offset && *offset == kMarked && field + 8 <= body + length)
                *offset = u64(field);
            // Only the first tag-1 record is used.
            return;
        }
        at = body + length;
    }
}

// Scans backwards from the last position where an end record fits, so the match nearest the end
// wins. The comment must reach exactly to the end: with a 10-byte comment, the record is accepted
// only at size - kEndOfCentralDirSize - 10. The result is -1 when nothing matches, including when
// size is smaller than one record.
std::int64_t FindEndRecord(const char* bytes, std::size_t size)
{
    for (std::int64_t i = static_cast<std::int64_t>(size) - static_cast<std::int64_t>(kEndOfCentralDirSize); i >= 0; --i) {
        TEndOfCentralDirectoryRecord end;
        end.Decode(reinterpret_cast<const std::uint8_t*>(bytes) + i);
        if (end.Signature == kEndOfCentralDirSignature &&
            i + static_cast<std::int64_t>(kEndOfCentralDirSize) + end.CommentLength == static_cast<std::int64_t>(size))
            return i;
    }
    return -1;
}

// Positions are indices into tail, and tailStart is the file offset of tail[0]. The defaults come
// from the 32-bit end record. A locator is looked for only in the 20 bytes just before the end
// record.
TDirectoryPlace PlaceDirectory(const char* tail, std::size_t tailSize, std::int64_t tailStart, std::int64_t endAt)
{
    constexpr std::uint32_t kLocatorSignature = 0x07064b50;
    constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
    constexpr std::int64_t kLocatorSize = 20;
    constexpr std::int64_t kZip64EndSize = 56;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(tail);
    const auto u16 = [&](std::int64_t at) { return static_cast<std::uint32_t>(bytes[at] | (bytes[at + 1] << 8)); };
    const auto u32 = [&](std::int64_t at) { return u16(at) | (u16(at + 2) << 16); };
    const auto u64 = [&](std::int64_t at) { return u32(at) | (static_cast<std::uint64_t>(u32(at + 4)) << 32); };
    TEndOfCentralDirectoryRecord end;
    end.Decode(bytes + endAt);
    TDirectoryPlace place;
    place.Offset = end.CentralDirectoryOffset;
    place.Entries = end.TotalEntries;
    place.EndRecordsAt = tailStart + endAt;
    // deferred is set when any field of the end record holds its all-ones value.
    const bool deferred = end.TotalEntries == 0xFFFF || end.EntriesOnThisDisk == 0xFFFF ||
                          end.CentralDirectoryOffset == 0xFFFFFFFFu || end.CentralDirectorySize == 0xFFFFFFFFu;
    const std::int64_t locator = endAt - kLocatorSize;
    if (locator < 0 || u32(locator) != kLocatorSignature) {
        // When the tail has no room for a locator before the end record, the 32-bit values are
        // returned with no Problem.
        if (deferred && locator >= 0)
            place.Problem = "its end record leaves its directory to ZIP64 end records, and none stands before it";
        return place;
    }
    // Zip64 is reported as soon as a locator signature is found, even when the record it points to
    // fails the check below.
    place.Zip64 = true;
    // The locator's 64-bit field at offset 8 is taken as a file offset and turned into an index
    // into tail. The record it gives must lie wholly inside tail, before the locator.
    const std::int64_t record = static_cast<std::int64_t>(u64(locator + 8)) - tailStart;
    if (record < 0 || record + kZip64EndSize > locator || u32(record) != kZip64EndSignature) {
        place.Problem = "its ZIP64 end record is not where its locator places it";
        return place;
    }
    // The end records now begin at the ZIP64 record, so later bounds checks stop before it.
    place.EndRecordsAt = tailStart + record;
    // Only fields that the 32-bit record left at their all-ones value are replaced, from the
    // record's offsets 32 and 48. The directory size is not read.
    if (end.TotalEntries == 0xFFFF || end.EntriesOnThisDisk == 0xFFFF)
        place.Entries = u64(record + 32);
    if (end.CentralDirectoryOffset == 0xFFFFFFFFu)
        place.Offset = u64(record + 48);
    return place;
}

// Appends one readable line to LocalMismatches for each difference. Name, method and flags are
// always compared.
void CompareHeaders(const THeaderFacts& local, const THeaderFacts& central, TArchiveInspection& result)
{
    const auto mismatch = [&](const std::string& what, const std::string& there, const std::string& here) {
        result.LocalMismatches.push_back(what + " " + there + " in the local header, " + here + " in the central directory");
    };
    if (local.Name != central.Name)
        mismatch("the name", "\"" + local.Name + "\"", "\"" + central.Name + "\"");
    if (local.Method != central.Method)
        mismatch("method", std::to_string(local.Method), std::to_string(central.Method));
    if (local.Flags != central.Flags)
        mismatch("flags", std::to_string(local.Flags), std::to_string(central.Flags));
    if ((local.Flags & 0x08) == 0) {  // no data descriptor: the local header has the facts
        if (local.Crc != central.Crc)
            mismatch("CRC", std::to_string(local.Crc), std::to_string(central.Crc));
        if (local.Compressed != central.Compressed)
            mismatch("compressed size", std::to_string(local.Compressed), std::to_string(central.Compressed));
        if (local.Size != central.Size)
            mismatch("size", std::to_string(local.Size), std::to_string(central.Size));
    }
}

}  // namespace detail

// Finds the end record in the file's tail, places the directory and reads its first central
// header. With checkData and exactly one entry, it also reads the local header, compares the two
// headers, and inflates or CRC-checks the data. Any exception becomes the Problem. A scratch is
// made here only when data is to be checked and none was given.
TArchiveInspection InspectArchive(const std::string& zipPath, bool checkData, TInspectionScratch* scratch)
{
    TArchiveInspection result;
    std::unique_ptr<TInspectionScratch> own;
    if (!scratch && checkData) {
        own = std::make_unique<TInspectionScratch>();
        scratch = own.get();
    }
    try {
        tarnwick::TFileStream archive(zipPath, tarnwick::FileMode::OpenRead);
        const std::int64_t total = archive.Size();
        // The end record, behind which only its comment may stand.
        const std::int64_t window = std::min<std::int64_t>(total, kEndOfCentralDirSize + 0xFFFF);
        std::string tail(static_cast<std::size_t>(window), '\0');
        archive.SetPosition(total - window);
        archive.ReadBuffer(tail.data(), window);
        const std::int64_t at = detail::FindEndRecord(tail.data(), tail.size());
        if (at < 0) {
            result.Problem = "no end of central directory record (not a ZIP archive, or cut short)";
            return result;
        }
        const detail::TDirectoryPlace directory = detail::PlaceDirectory(tail.data(), tail.size(), total - window, at);
        result.Zip64 = directory.Zip64;
        if (!directory.Problem.empty()) {
            result.Problem = directory.Problem;
            return result;
        }
        const std::int64_t endOffset = directory.EndRecordsAt;
        // Clamped so that a ZIP64 count fits in an int.
        result.Entries = static_cast<int>(std::min<std::uint64_t>(directory.Entries, 0x7FFFFFFF));
        // An archive with no entries is Readable and leaves Entry unset.
        if (directory.Entries == 0) {
            result.Readable = true;
            return result;
        }
        // The first central header must fit before the end records.
        if (directory.Offset + kCentralFileHeaderSize > static_cast<std::uint64_t>(endOffset)) {
            result.Problem = "its central directory lies outside the archive";
            return result;
        }
        std::uint8_t block[kCentralFileHeaderSize];
        // Only the first central header is read, and Entry describes it even when there are more
        // entries.
        archive.SetPosition(static_cast<std::int64_t>(directory.Offset));
        archive.ReadBuffer(block, sizeof block);
        TCentralDirectoryFile central;
        central.Decode(block);
        if (central.Signature != kCentralFileSignature) {
            result.Problem = "its central directory does not begin with a central header";
            return result;
        }
        std::string name(central.FileNameLength, '\0');
        archive.ReadBuffer(name.data(), central.FileNameLength);
        std::string centralExtra(central.ExtraFieldLength, '\0');
        archive.ReadBuffer(centralExtra.data(), central.ExtraFieldLength);
        std::uint64_t centralSize = central.UncompressedSize;
        std::uint64_t centralCompressed = central.CompressedSize;
        std::uint64_t localHeaderAt = central.RelativeOffsetOfLocalHeader;
        // The local header's offset can also come from the ZIP64 field.
        detail::ApplyZip64Sizes(centralExtra, centralSize, centralCompressed, &localHeaderAt);
        // Entry takes the size clamped to 32 bits and the low 16 bits of the external attributes.
        result.Entry = {name, static_cast<std::uint32_t>(std::min<std::uint64_t>(centralSize, 0xFFFFFFFFu)),
                        central.LastModFileTimeDate, static_cast<std::uint16_t>(central.ExternalFileAttributes & 0xFFFF),
                        central.Crc32};
        result.Readable = true;
        // Data is checked only in an archive of exactly one entry; otherwise DataChecked stays
        // false.
        if (!checkData || directory.Entries != 1)
            return result;
        // This bound is what lets both sizes be narrowed to 32 bits below without loss.
        if (centralSize > 0x7FFFFFFFu || centralCompressed > 0x7FFFFFFFu) {
            result.DataChecked = true;
            result.Problem = "its entry is said to hold 2 GiB or more, which no update holds";
            return result;
        }
        // Flag bit 0 marks the entry as encrypted.
        if ((central.GeneralPurposeBitFlag & 0x01) != 0) {
            result.DataChecked = true;
            result.Encrypted = true;
            result.Problem = "encrypted: the updater cannot read it";
            return result;
        }

        result.DataChecked = true;
        std::uint8_t localBlock[kLocalFileHeaderSize];
        if (localHeaderAt + kLocalFileHeaderSize > static_cast<std::uint64_t>(endOffset)) {
            result.Problem = "no local header where the directory places its entry";
            return result;
        }
        archive.SetPosition(static_cast<std::int64_t>(localHeaderAt));
        archive.ReadBuffer(localBlock, sizeof localBlock);
        TLocalFile local;
        local.Decode(localBlock);
        if (local.Signature != kLocalFileSignature) {
            result.Problem = "no local header where the directory places its entry";
            return result;
        }
        // The data starts after the local header's own name and extra field, whose lengths can
        // differ from the central header's.
        const std::int64_t data = static_cast<std::int64_t>(localHeaderAt) +
                                  kLocalFileHeaderSize + local.FileNameLength + local.ExtraFieldLength;
        if (data > endOffset) {
            result.Problem = "its local header runs past the archive's directory";
            return result;
        }
        // What a reader that starts from the local header finds must be what the directory says.
        std::string localName(local.FileNameLength, '\0');
        archive.ReadBuffer(localName.data(), local.FileNameLength);
        std::string localExtra(local.ExtraFieldLength, '\0');
        archive.ReadBuffer(localExtra.data(), local.ExtraFieldLength);
        std::uint64_t localSize = local.UncompressedSize;
        std::uint64_t localCompressed = local.CompressedSize;
        // No offset is passed, because a local header has none.
        detail::ApplyZip64Sizes(localExtra, localSize, localCompressed);
        // Mismatches are only recorded. The data below is judged by the central header's method,
        // sizes and CRC.
        detail::CompareHeaders({localName, local.CompressionMethod, local.GeneralPurposeBitFlag, local.Crc32,
                                localCompressed, localSize},
                               {name, central.CompressionMethod, central.GeneralPurposeBitFlag, central.Crc32,
                                centralCompressed, centralSize},
                               result);
        // Both sizes are at most 0x7FFFFFFF here, because of the check above.
        const auto compressedSize = static_cast<std::uint32_t>(centralCompressed);
        const auto uncompressedSize = static_cast<std::uint32_t>(centralSize);
        // The data must end at or before the start of the central directory.
        if (data + compressedSize > static_cast<std::int64_t>(directory.Offset)) {
            result.Problem = "its data runs past the central directory (the archive is cut short or damaged)";
            return result;
        }
        archive.SetPosition(data);
        // Method 8 is inflated. Method 0 is stored and must have equal sizes. Any other method is
        // reported by number.
        if (central.CompressionMethod == 8)
            result.DataSound =
                inflatesTo(scratch->Parts().Inflater, archive, compressedSize, uncompressedSize, central.Crc32);
        else if (central.CompressionMethod == 0)
            result.DataSound = compressedSize == uncompressedSize && storedIs(archive, compressedSize, central.Crc32);
        else
            result.Problem = "its entry uses compression method " + std::to_string(central.CompressionMethod);
        // A general message is used when no more specific Problem has been set.
        if (!result.DataSound && result.Problem.empty())
            result.Problem = "its data does not give " + std::to_string(uncompressedSize) + " bytes with CRC " +
                             std::to_string(central.Crc32);
    } catch (const std::exception& e) {
        // Fields set before the exception, such as Readable and Entry, keep their values.
        result.DataSound = false;
        result.Problem = e.what();
    }
    return result;
}

// The window bytes are the last window bytes of a file of size bytes. The archive qualifies only
// with no comment, exactly one entry, and a directory that sits wholly in the window directly
// before the end record. The central header's name, extra field and comment must then fill the
// directory exactly.
std::optional<TEntryFacts> OnlyEntryFacts(const char* tailBytes, std::int64_t window, std::int64_t size)
{
    if (window < static_cast<std::int64_t>(kEndOfCentralDirSize + kCentralFileHeaderSize) || window > size)
        return std::nullopt;
    const auto* tail = reinterpret_cast<const std::uint8_t*>(tailBytes);
    TEndOfCentralDirectoryRecord end;
    end.Decode(tail + window - kEndOfCentralDirSize);
    if (end.Signature != kEndOfCentralDirSignature || end.CommentLength != 0 || end.TotalEntries != 1 ||
        end.EntriesOnThisDisk != 1)
        return std::nullopt;
    // The directory ends where the end record begins, as every archive of one entry has it.
    const std::int64_t endAt = window - static_cast<std::int64_t>(kEndOfCentralDirSize);
    // The directory's file offset minus the file offset of the window's first byte gives its index
    // in the window.
    const std::int64_t directory = static_cast<std::int64_t>(end.CentralDirectoryOffset) - (size - window);
    if (directory < 0 || directory + static_cast<std::int64_t>(kCentralFileHeaderSize) > endAt ||
        directory + static_cast<std::int64_t>(end.CentralDirectorySize) != endAt)
        return std::nullopt;
    TCentralDirectoryFile central;
    central.Decode(tail + directory);
    const std::int64_t nameAt = directory + static_cast<std::int64_t>(kCentralFileHeaderSize);
    if (central.Signature != kCentralFileSignature ||
        nameAt + central.FileNameLength + central.ExtraFieldLength + central.FileCommentLength != endAt)
        return std::nullopt;
    // The size comes from the 32-bit field; no ZIP64 field is applied.
    return TEntryFacts{std::string(reinterpret_cast<const char*>(tail + nameAt), central.FileNameLength),
                       central.UncompressedSize, central.LastModFileTimeDate,
                       static_cast<std::uint16_t>(central.ExternalFileAttributes & 0xFFFF), central.Crc32};
}

// The archive counts as current only if its bytes around the data are exactly those
// SingleEntryFrame builds from facts, and its data gives facts' size and CRC. The compressed size
// is not read from the archive; it is derived from the file's length.
bool IsSingleEntryArchive(const std::string& zipPath, const TEntryFacts& facts, std::int64_t* archiveSize,
                          TInspectionScratch* scratch)
{
    std::unique_ptr<TInspectionScratch> own;
    if (!scratch) {
        own = std::make_unique<TInspectionScratch>();
        scratch = own.get();
    }
    try {
        const std::size_t n = facts.EntryName.size();
        // frame is the archive's length without its data as counted here, so total - frame is the
        // compressed size. With a 10-byte name, for example, frame is 118, and a 1118-byte file
        // implies 1000 compressed bytes.
        const std::int64_t frame = 98 + 2 * static_cast<std::int64_t>(n);
        tarnwick::TFileStream archive(zipPath, tarnwick::FileMode::OpenRead);
        // A small archive is read whole with one read, which also tells its size (the read comes
        // back short at its end); a larger one piece by piece.
        char* whole = scratch->Parts().Whole.get();
        const std::int64_t got = archive.Read(whole, kWholeReadLimit);
        // A full read does not prove the end of the file was reached, so then the size is asked
        // for separately.
        const std::int64_t total = got < kWholeReadLimit ? got : archive.Size();
        // A file shorter than the frame, or one whose data would not fit a 32-bit size, fails.
        if (total < frame || total - frame > 0xFFFFFFFFll)
            return false;
        const auto compressed = static_cast<std::uint32_t>(total - frame);
        const std::uint16_t method = MethodForSize(facts.Size);
        // With method 0 the archive must hold no data bytes at all.
        if (method == 0 && compressed != 0)
            return false;
        const TSingleEntryFrame expected = SingleEntryFrame(
            {facts.EntryName, method, facts.DosDateTime, facts.Crc, compressed, facts.Size, facts.Attributes, 0});

        // The frame around the data: from the bytes read, or read from the file when they were
        // only the start of it.
        const bool readWhole = got < kWholeReadLimit;
        std::string head, tail;
        if (readWhole) {
            const std::string_view bytes(whole, static_cast<std::size_t>(got));
            head = bytes.substr(0, expected.Head.size());
            // The expected tail is the last bytes read, which are the file's last bytes.
            tail = bytes.substr(bytes.size() - expected.Tail.size());
        } else {
            head.resize(expected.Head.size());
            archive.SetPosition(0);
            archive.ReadBuffer(head.data(), static_cast<std::int64_t>(head.size()));
            tail.resize(expected.Tail.size());
            archive.SetPosition(total - static_cast<std::int64_t>(tail.size()));
            archive.ReadBuffer(tail.data(), static_cast<std::int64_t>(tail.size()));
        }
        // Compared byte for byte, which covers names, sizes, CRC and offsets at once.
        if (head != expected.Head || tail != expected.Tail)
            return false;
        // With method 0 there is no data, so the matching frame is enough.
        bool current = method == 0;
        if (!current && readWhole) {
            // Inflates straight from the read buffer, starting just after the head.
            current = inflatesTo(scratch->Parts().Inflater, whole + expected.Head.size(), compressed, facts.Size, facts.Crc);
        } else if (!current) {
            archive.SetPosition(static_cast<std::int64_t>(expected.Head.size()));
            current = inflatesTo(scratch->Parts().Inflater, archive, compressed, facts.Size, facts.Crc);
        }
        // The size is reported only for an archive found current.
        if (current && archiveSize)
            *archiveSize = total;
        return current;
    } catch (...) {
        return false;  // missing, unreadable or shorter than it says: pack
    }
}

}  // namespace orvzip
