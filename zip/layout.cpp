// layout.cpp -- a new entry's records.
#include "zip/layout.h"

namespace orvzip {
namespace {

// Version 2.0 is what a plain deflated or stored entry needs; it serves as both "made by" and
// "needed to extract", with 0 as the high byte.
constexpr std::uint16_t kVersion20 = 20;

// Copies whatever a record's Encode gives, front to back, into a string, so that the records can
// be joined with the names that follow them.
template <typename Record>
std::string bytesOf(const Record& record)
{
    const auto block = record.Encode();
    return std::string(block.begin(), block.end());
}

}  // namespace

// For example, 0 bytes gives method 0 (stored) and 1 byte or more gives 8 (deflated).
std::uint16_t MethodForSize(std::uint32_t uncompressedSize) { return uncompressedSize == 0 ? 0 : 8; }

TLocalFile NewLocalRecord(const TNewEntry& entry)
{
    TLocalFile local;
    local.Signature = kLocalFileSignature;
    local.VersionNeededToExtract = kVersion20;
    local.GeneralPurposeBitFlag = 0;  // also at maximum or fastest compression; no descriptor
    local.CompressionMethod = entry.Method;
    local.LastModFileTimeDate = entry.DosDateTime;
    local.Crc32 = entry.Crc;
    local.CompressedSize = entry.CompressedSize;
    local.UncompressedSize = entry.UncompressedSize;
    local.FileNameLength = static_cast<std::uint16_t>(entry.Name.size());
    // With no extra field, the name follows the fixed header directly, and the data follows the
    // name.
    local.ExtraFieldLength = 0;
    local.FileName = entry.Name;
    return local;
}

TCentralDirectoryFile NewCentralRecord(const TNewEntry& entry)
{
    TCentralDirectoryFile central;
    central.Signature = kCentralFileSignature;
    central.VersionMadeBy = kVersion20;  // high byte 0: MS-DOS host
    central.VersionNeededToExtract = kVersion20;
    central.GeneralPurposeBitFlag = 0;
    central.CompressionMethod = entry.Method;
    central.LastModFileTimeDate = entry.DosDateTime;
    central.Crc32 = entry.Crc;
    central.CompressedSize = entry.CompressedSize;
    central.UncompressedSize = entry.UncompressedSize;
    central.FileNameLength = static_cast<std::uint16_t>(entry.Name.size());
    // Attributes holds only 16 bits, so the high half of the external attributes stays 0.
    central.ExternalFileAttributes = entry.Attributes;
    central.RelativeOffsetOfLocalHeader = entry.LocalHeaderOffset;
    central.FileName = entry.Name;
    return central;
}

TSingleEntryFrame SingleEntryFrame(const TNewEntry& entry)
{
    // The copy lets the local header be placed at offset 0, since it begins the archive, whatever
    // offset the caller's entry holds.
    TNewEntry first = entry;
    first.LocalHeaderOffset = 0;
    const auto nameLength = static_cast<std::uint32_t>(first.Name.size());
    TEndOfCentralDirectoryRecord end;
    end.Signature = kEndOfCentralDirSignature;
    end.EntriesOnThisDisk = 1;
    end.TotalEntries = 1;
    // The directory is one central header and its name, with no extra field or comment.
    end.CentralDirectorySize = kCentralFileHeaderSize + nameLength;
    // The directory starts right behind the data. With the format's 30-byte local header, a 5-byte
    // name and 100 compressed bytes, it starts at 30 + 5 + 100 = 135.
    end.CentralDirectoryOffset = kLocalFileHeaderSize + nameLength + first.CompressedSize;
    return {bytesOf(NewLocalRecord(first)) + first.Name,
            bytesOf(NewCentralRecord(first)) + first.Name + bytesOf(end)};
}

}  // namespace orvzip
