// zip_test_util.cpp -- the archive parser, state checks, peers and event log of the zip tests.
#include "zip_test_util.h"

#include <zlib.h>

#include <algorithm>

#include <cstdio>
#include <sstream>

#include "support/test_support.h"

namespace orvzip::test {
namespace {

using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

// Assembles width bytes as a little-endian number, taking the highest byte first and shifting it
// up. For the bytes 50 4B 03 04 and width 4 this gives 0x04034B50. Width is at most 4, and the
// caller must make sure at + width lies inside b.
std::uint32_t le(const std::string& b, std::size_t at, int width)
{
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Field-by-field reading of the file, written apart from the component's own decoder.
void parseCentral(const std::string& b, std::size_t at, TCentralDirectoryFile& c)
{
    // The offsets follow the 46-byte fixed part of a central header. The name, extra field and
    // comment that follow it are filled in by the caller.
    c.Signature = le(b, at, 4);
    c.VersionMadeBy = static_cast<std::uint16_t>(le(b, at + 4, 2));
    c.VersionNeededToExtract = static_cast<std::uint16_t>(le(b, at + 6, 2));
    c.GeneralPurposeBitFlag = static_cast<std::uint16_t>(le(b, at + 8, 2));
    c.CompressionMethod = static_cast<std::uint16_t>(le(b, at + 10, 2));
    c.LastModFileTimeDate = le(b, at + 12, 4);
    c.Crc32 = le(b, at + 16, 4);
    c.CompressedSize = le(b, at + 20, 4);
    c.UncompressedSize = le(b, at + 24, 4);
    c.FileNameLength = static_cast<std::uint16_t>(le(b, at + 28, 2));
    c.ExtraFieldLength = static_cast<std::uint16_t>(le(b, at + 30, 2));
    c.FileCommentLength = static_cast<std::uint16_t>(le(b, at + 32, 2));
    c.DiskNumberStart = static_cast<std::uint16_t>(le(b, at + 34, 2));
    c.InternalFileAttributes = static_cast<std::uint16_t>(le(b, at + 36, 2));
    c.ExternalFileAttributes = le(b, at + 38, 4);
    c.RelativeOffsetOfLocalHeader = le(b, at + 42, 4);
}

// The offsets follow the 30-byte fixed part of a local header. The name and extra field behind it
// are cut out by the caller.
void parseLocal(const std::string& b, std::size_t at, TLocalFile& l)
{
    l.Signature = le(b, at, 4);
    l.VersionNeededToExtract = static_cast<std::uint16_t>(le(b, at + 4, 2));
    l.GeneralPurposeBitFlag = static_cast<std::uint16_t>(le(b, at + 6, 2));
    l.CompressionMethod = static_cast<std::uint16_t>(le(b, at + 8, 2));
    l.LastModFileTimeDate = le(b, at + 10, 4);
    l.Crc32 = le(b, at + 14, 4);
    l.CompressedSize = le(b, at + 18, 4);
    l.UncompressedSize = le(b, at + 22, 4);
    l.FileNameLength = static_cast<std::uint16_t>(le(b, at + 26, 2));
    l.ExtraFieldLength = static_cast<std::uint16_t>(le(b, at + 28, 2));
}

bool sameCentral(const TCentralDirectoryFile& a, const TCentralDirectoryFile& b)
{
    // Compares the Encode results of both headers and then the three variable strings one by one.
    return a.Encode() == b.Encode() && a.FileName == b.FileName && a.ExtraField == b.ExtraField &&
           a.FileComment == b.FileComment;
}

}  // namespace

AssertionResult ParseArchive(const std::string& bytes, ParsedArchive& out)
{
    // Out is reset first. On a failure it keeps whatever was parsed up to that point.
    out = ParsedArchive{};
    const std::size_t size = bytes.size();
    // 22 bytes is the size of an end record that has no comment.
    if (size < 22)
        return AssertionFailure() << "file of " << size << " bytes holds no end record";
    // The end record whose comment ends exactly at the end of the file.
    bool found = false;
    // Walks backwards from the last place an end record fits. The form p-- > 0 still tests p = 0
    // without wrapping below zero. A match also needs its comment length to reach exactly to the
    // end of the file: in a 100-byte file without a comment, the record at 78 gives 78 + 22 + 0 =
    // 100.
    for (std::size_t p = size - 22 + 1; p-- > 0;) {
        if (le(bytes, p, 4) == kEndOfCentralDirSignature && p + 22 + le(bytes, p + 20, 2) == size) {
            out.EndRecordPos = static_cast<std::uint32_t>(p);
            found = true;
            break;
        }
        // A comment holds at most 65535 bytes, so no end record can start further back than that.
        if (size - p > 22 + 65535)
            break;
    }
    if (!found)
        return AssertionFailure() << "no end record whose comment reaches the end of the file";
    const std::size_t e = out.EndRecordPos;
    TEndOfCentralDirectoryRecord& end = out.End;
    end.Signature = le(bytes, e, 4);
    end.NumberOfThisDisk = static_cast<std::uint16_t>(le(bytes, e + 4, 2));
    end.DiskWithCentralDirectoryStart = static_cast<std::uint16_t>(le(bytes, e + 6, 2));
    end.EntriesOnThisDisk = static_cast<std::uint16_t>(le(bytes, e + 8, 2));
    end.TotalEntries = static_cast<std::uint16_t>(le(bytes, e + 10, 2));
    end.CentralDirectorySize = le(bytes, e + 12, 4);
    end.CentralDirectoryOffset = le(bytes, e + 16, 4);
    end.CommentLength = static_cast<std::uint16_t>(le(bytes, e + 20, 2));
    out.CommentPos = static_cast<std::uint32_t>(e + 22);
    out.Comment = bytes.substr(e + 22);
    // Only single-disk archives are accepted.
    if (end.NumberOfThisDisk != 0 || end.DiskWithCentralDirectoryStart != 0)
        return AssertionFailure() << "disk numbers are not 0";
    if (end.EntriesOnThisDisk != end.TotalEntries)
        return AssertionFailure() << "entry counts differ: " << end.EntriesOnThisDisk << " and " << end.TotalEntries;
    // The sum is taken in 64 bits so that two 32-bit fields near their maximum cannot wrap around
    // and pass by accident.
    if (std::uint64_t{end.CentralDirectoryOffset} + end.CentralDirectorySize != e)
        return AssertionFailure() << "central directory at " << end.CentralDirectoryOffset << " of "
                                  << end.CentralDirectorySize << " bytes does not end at the end record (" << e
                                  << ")";

    std::size_t p = end.CentralDirectoryOffset;
    for (int i = 0; i < end.EntriesOnThisDisk; ++i) {
        ParsedEntry entry;
        entry.CentralPos = static_cast<std::uint32_t>(p);
        // Each central header's 46 fixed bytes must lie before the end record.
        if (p + 46 > e)
            return AssertionFailure() << "central header " << i << " runs into the end record";
        TCentralDirectoryFile& c = entry.Central;
        parseCentral(bytes, p, c);
        if (c.Signature != kCentralFileSignature)
            return AssertionFailure() << "central header " << i << " at " << p << " has no signature";
        p += 46;
        if (p + c.FileNameLength + c.ExtraFieldLength + c.FileCommentLength > e)
            return AssertionFailure() << "central header " << i << " strings run into the end record";
        c.FileName = bytes.substr(p, c.FileNameLength);
        p += c.FileNameLength;
        c.ExtraField = bytes.substr(p, c.ExtraFieldLength);
        p += c.ExtraFieldLength;
        c.FileComment = bytes.substr(p, c.FileCommentLength);
        p += c.FileCommentLength;

        const std::size_t l = c.RelativeOffsetOfLocalHeader;
        // The local header's fixed 30 bytes must lie in front of the directory, which also keeps
        // the fixed-field reads below inside the file.
        if (l + 30 > end.CentralDirectoryOffset)
            return AssertionFailure() << "entry " << i << " (" << c.FileName << "): local header offset " << l
                                      << " is not in front of the central directory";
        TLocalFile& local = entry.Local;
        parseLocal(bytes, l, local);
        if (local.Signature != kLocalFileSignature)
            return AssertionFailure() << "entry " << i << " (" << c.FileName << "): no local header at " << l;
        local.FileName = bytes.substr(l + 30, local.FileNameLength);
        local.ExtraField = bytes.substr(l + 30 + local.FileNameLength, local.ExtraFieldLength);
        if (local.FileName != c.FileName)
            return AssertionFailure() << "entry " << i << ": local name " << local.FileName << " differs from "
                                      << c.FileName;
        if (local.GeneralPurposeBitFlag != c.GeneralPurposeBitFlag || local.CompressionMethod != c.CompressionMethod)
            return AssertionFailure() << "entry " << i << " (" << c.FileName << "): flag or method differ";
        // With flag bit 3 set, the CRC and sizes come in a data descriptor and the local header
        // need not hold them, so they are compared only when the bit is clear.
        if ((c.GeneralPurposeBitFlag & 8) == 0 &&
            (local.Crc32 != c.Crc32 || local.CompressedSize != c.CompressedSize ||
             local.UncompressedSize != c.UncompressedSize))
            return AssertionFailure() << "entry " << i << " (" << c.FileName << "): CRC or sizes differ";
        // The data starts behind the local name and extra field, whose lengths may differ from the
        // central header's.
        entry.DataPos = static_cast<std::uint32_t>(l + 30 + local.FileNameLength + local.ExtraFieldLength);
        if (std::uint64_t{entry.DataPos} + c.CompressedSize > end.CentralDirectoryOffset)
            return AssertionFailure() << "entry " << i << " (" << c.FileName << "): data runs into the directory";
        out.Entries.push_back(std::move(entry));
    }
    // The directory size must be used up exactly by the headers that the count announces.
    if (p != e)
        return AssertionFailure() << "central directory holds " << (e - p) << " bytes beyond its headers";
    // Local entries must not overlap.
    for (std::size_t i = 0; i < out.Entries.size(); ++i)
        for (std::size_t j = 0; j < out.Entries.size(); ++j) {
            if (i == j)
                continue;
            const auto& a = out.Entries[i];
            const auto& b = out.Entries[j];
            // An entry spans from its local header to the end of its data. Another entry's local
            // header starting inside that span counts as overlap: an entry at 0 with data ending
            // at 120 overlaps one at 100. Every ordered pair is tried, so both directions are
            // covered.
            const std::uint64_t aStart = a.Central.RelativeOffsetOfLocalHeader;
            const std::uint64_t aEnd = std::uint64_t{a.DataPos} + a.Central.CompressedSize;
            const std::uint64_t bStart = b.Central.RelativeOffsetOfLocalHeader;
            if (bStart >= aStart && bStart < aEnd)
                return AssertionFailure() << "local entries " << i << " and " << j << " overlap";
        }
    return AssertionSuccess();
}

AssertionResult VerifyArchive(const std::string& bytes)
{
    // Only the verdict is wanted, so the parsed result is thrown away.
    ParsedArchive parsed;
    return ParseArchive(bytes, parsed);
}

AssertionResult VerifyArchiveFile(const std::string& path)
{
    ParsedArchive parsed;
    AssertionResult r = ParseArchive(tarnwick::test::ReadFileBytes(path), parsed);
    // The path is put in front of the message, so a failure names its file.
    if (!r)
        return AssertionFailure() << path << ": " << r.message();
    return r;
}

AssertionResult StateMatchesFile(TOrvZip& zip, const std::string& path)
{
    ParsedArchive parsed;
    AssertionResult r = ParseArchive(tarnwick::test::ReadFileBytes(path), parsed);
    if (!r)
        return AssertionFailure() << path << ": " << r.message();
    // The end records are compared whole, but the message prints only the counts, offset, size and
    // comment length.
    if (!(zip.EndRecord() == parsed.End))
        return AssertionFailure() << "EndRecord differs from the file's (entries " << zip.EndRecord().EntriesOnThisDisk
                                  << "/" << parsed.End.EntriesOnThisDisk << ", offset "
                                  << zip.EndRecord().CentralDirectoryOffset << "/" << parsed.End.CentralDirectoryOffset
                                  << ", size " << zip.EndRecord().CentralDirectorySize << "/"
                                  << parsed.End.CentralDirectorySize << ", comment " << zip.EndRecord().CommentLength
                                  << "/" << parsed.End.CommentLength << ")";
    if (zip.EndRecordPos() != parsed.EndRecordPos)
        return AssertionFailure() << "EndRecordPos " << zip.EndRecordPos() << ", file " << parsed.EndRecordPos;
    if (zip.CommentPos() != parsed.CommentPos)
        return AssertionFailure() << "CommentPos " << zip.CommentPos() << ", file " << parsed.CommentPos;
    TOrvZipEntries& entries = zip.Entries();
    if (entries.Count() != static_cast<int>(parsed.Entries.size()))
        return AssertionFailure() << "Count " << entries.Count() << ", file " << parsed.Entries.size();
    // Entries are matched by index, so the component must hold them in the order of the file's
    // directory.
    for (int i = 0; i < entries.Count(); ++i)
        if (!sameCentral(entries.Items(i).CentralRecord, parsed.Entries[static_cast<std::size_t>(i)].Central))
            return AssertionFailure() << "entry " << i << " (" << entries.Items(i).CentralRecord.FileName
                                      << "): central header differs from the file's";
    return AssertionSuccess();
}

#ifdef _WIN32

namespace {

std::uint32_t le32(const std::string& b, std::size_t at)
{
    // Little-endian 32-bit read, with each byte made unsigned before it is shifted.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
std::uint16_t le16(const std::string& b, std::size_t at)
{
    // Little-endian 16-bit read of two bytes.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// Where the peers cannot run (under Wine, see PeersAvailable), entries are read here instead,
// as zipfile reads them: the end record, the central directory, and for each entry (or only
// the named ones) its local header and its data, inflated by zlib and checked against the CRC
// and size. Encrypted data is given as it is stored.
AssertionResult readInProcess(const std::string& path, std::vector<PeerEntry>& entries,
                              const std::vector<std::string>& only = {})
{
    const std::string b = tarnwick::test::ReadFileBytes(path);
    // The scan takes the first end record signature found from the back, without checking that its
    // comment reaches the end of the file. A file shorter than 22 bytes has none.
    std::size_t end = b.size() < 22 ? std::string::npos : b.size() - 22;
    while (end != std::string::npos && le32(b, end) != 0x06054b50u)
        end = end == 0 ? std::string::npos : end - 1;
    if (end == std::string::npos)
        return AssertionFailure() << path << ": no end record";
    // The directory offset sits at byte 16 of the end record and the total entry count at byte 10.
    std::size_t at = le32(b, end + 16);
    for (int i = 0, n = le16(b, end + 10); i < n; ++i) {
        if (at + 46 > b.size() || le32(b, at) != 0x02014b50u)
            return AssertionFailure() << path << ": central header " << i << " missing";
        const std::uint16_t flag = le16(b, at + 8), method = le16(b, at + 10);
        const std::uint32_t crc = le32(b, at + 16), packed = le32(b, at + 20), size = le32(b, at + 24);
        const std::uint16_t nameLen = le16(b, at + 28), extraLen = le16(b, at + 30), commentLen = le16(b, at + 32);
        const std::uint32_t local = le32(b, at + 42);
        PeerEntry e{b.substr(at + 46, nameLen), crc, size, {}};
        // The position moves past the whole header before the name filter, so skipped entries
        // still advance to the next one.
        at += 46 + nameLen + extraLen + commentLen;
        if (!only.empty() && std::find(only.begin(), only.end(), e.Name) == only.end())
            continue;
        if (local + 30 > b.size() || le32(b, local) != 0x04034b50u)
            return AssertionFailure() << path << ": " << e.Name << " has no local header";
        // The data offset uses the local header's name and extra lengths, not the central ones.
        const std::size_t data = local + 30 + le16(b, local + 26) + le16(b, local + 28);
        if (data + packed > b.size())
            return AssertionFailure() << path << ": " << e.Name << "'s data runs past the end";
        const std::string stored = b.substr(data, packed);
        // Encrypted data (flag bit 0) and stored data (method 0) are handed back as they stand.
        if ((flag & 1) != 0 || method == 0) {
            e.Data = stored;
        } else if (method == 8) {
            // The output is sized to the central header's size, and a single Z_FINISH call must
            // end the stream exactly there. Data that inflates to more or less than size does not
            // reach Z_STREAM_END with size bytes out, and is reported.
            e.Data.assign(size, '\0');
            z_stream zs{};
            // Window bits of -15 select raw deflate, with no zlib header or trailer, as ZIP
            // entries store it.
            inflateInit2(&zs, -15);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
            zs.avail_in = static_cast<uInt>(stored.size());
            zs.next_out = reinterpret_cast<Bytef*>(e.Data.data());
            zs.avail_out = static_cast<uInt>(e.Data.size());
            const int rc = inflate(&zs, Z_FINISH);
            const uLong out = zs.total_out;
            inflateEnd(&zs);
            if (rc != Z_STREAM_END || out != size)
                return AssertionFailure() << path << ": " << e.Name << " does not inflate to its size";
        } else {
            return AssertionFailure() << path << ": " << e.Name << " has method " << method;
        }
        // The CRC can only be checked on plain data, so encrypted entries skip it.
        if ((flag & 1) == 0 &&
            crc32(0, reinterpret_cast<const Bytef*>(e.Data.data()), static_cast<uInt>(e.Data.size())) != crc)
            return AssertionFailure() << path << ": " << e.Name << " fails its CRC";
        entries.push_back(std::move(e));
    }
    return AssertionSuccess();
}

}  // namespace

AssertionResult UnzipTests(const std::string& path)
{
    std::vector<PeerEntry> entries;
    // Every entry is read and checked, and the entries themselves are thrown away.
    return readInProcess(path, entries);
}

// An empty list of names means every entry.
std::vector<PeerEntry> PythonReads(const std::string& path) { return ReadEntriesInProcess(path, {}); }

std::vector<PeerEntry> ReadEntriesInProcess(const std::string& path, const std::vector<std::string>& only)
{
    std::vector<PeerEntry> entries;
    // A failure is recorded but does not stop the test, and the entries read before it are still
    // returned.
    EXPECT_TRUE(readInProcess(path, entries, only));
    return entries;
}

std::vector<std::string> UnzipNames(const std::string& path)
{
    std::vector<PeerEntry> entries;
    std::vector<std::string> names;
    // The names come back only if every entry read; otherwise the list is empty.
    if (readInProcess(path, entries))
        for (const PeerEntry& e : entries)
            names.push_back(e.Name);
    return names;
}

#else

AssertionResult UnzipTests(const std::string& path)
{
    // unzip -t tests every entry's data against its CRC, and a nonzero exit status fails with its
    // output attached.
    const tarnwick::test::CommandResult r = tarnwick::test::RunCommand("unzip -t " + tarnwick::test::ShellQuote(path));
    if (r.exitCode != 0)
        return AssertionFailure() << "unzip -t " << path << " exited " << r.exitCode << ":\n" << r.output;
    return AssertionSuccess();
}

std::vector<PeerEntry> PythonReads(const std::string& path)
{
    // Each entry becomes one line: the name's bytes in hex (surrogateescape keeps bytes that are
    // not UTF-8), the CRC, the size, and the data in hex.
    const std::string script =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1]) as z:\n"
        "    for i in z.infolist():\n"
        "        d = z.read(i)\n"
        "        print(i.filename.encode('utf-8', 'surrogateescape').hex(), i.CRC, i.file_size, d.hex())\n";
    const tarnwick::test::CommandResult r = tarnwick::test::RunCommand(
        "python3 -c " + tarnwick::test::ShellQuote(script) + " " + tarnwick::test::ShellQuote(path));
    // The check does not stop the test, so whatever lines were printed are still parsed.
    EXPECT_EQ(r.exitCode, 0) << "zipfile could not read " << path << ":\n" << r.output;
    std::vector<PeerEntry> entries;
    std::istringstream in(r.output);
    std::string nameHex, dataHex;
    PeerEntry e;
    // An empty entry prints no data field, so reading a fourth token with >> would take the next
    // entry's name. Reading the rest of the line keeps each entry on its own line.
    while (in >> nameHex >> e.Crc >> e.Size) {
        // An entry without data prints nothing for it; take the rest of the line.
        std::string rest;
        std::getline(in, rest);
        dataHex = rest;
        e.Name = tarnwick::test::FromHex(nameHex);
        e.Data = tarnwick::test::FromHex(dataHex);
        entries.push_back(e);
    }
    return entries;
}

std::vector<std::string> UnzipNames(const std::string& path)
{
    // Errors are dropped and the exit status is not checked, so an unreadable archive gives an
    // empty or partial list.
    const tarnwick::test::CommandResult r =
        tarnwick::test::RunCommand("unzip -Z1 " + tarnwick::test::ShellQuote(path) + " 2>/dev/null");
    std::vector<std::string> names;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);)
        names.push_back(line);
    return names;
}

#endif

std::string DriverPath() { return tarnwick::test::ProgramPath(TARNWICK_BIN_DIR, "orvzip"); }

// The handlers capture this and the component by reference, so the log and the component must both
// outlive every event fired.
EventLog::EventLog(TOrvZip& zip)
{
    // A handler called with another Sender than the component shows up in the log.
    auto from = [&zip](TComponent* sender) { return sender == &zip ? "" : " (wrong sender)"; };
    // Builds one handler for each progress event, each writing a line such as "OnZipOpen 1 3" from
    // its current and total counts.
    auto counted = [this, from](const char* name) {
        return [this, from, name](TComponent* sender, std::int32_t current, std::int32_t total) {
            lines_.push_back(std::string(name) + " " + std::to_string(current) + " " + std::to_string(total) +
                             from(sender));
        };
    };
    zip.OnCompressFile = counted("OnCompressFile");
    zip.OnZipOpen = counted("OnZipOpen");
    zip.OnRebuildZip = counted("OnRebuildZip");
    zip.OnRemoveItems = counted("OnRemoveItems");
    // The change event writes its type, as in "OnZipChange 2".
    zip.OnZipChange = [this, from](TComponent* sender, std::int32_t type) {
        lines_.push_back("OnZipChange " + std::to_string(type) + from(sender));
    };
    // The add event writes the name it was given, so names with spaces stay as they are.
    zip.OnAddItem = [this, from](TComponent* sender, const std::string& name) {
        lines_.push_back("OnAddItem " + name + from(sender));
    };
}

}  // namespace orvzip::test
