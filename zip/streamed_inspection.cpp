// streamed_inspection.cpp -- TStreamedInspection: an archive of one entry checked as its bytes
// arrive, holding its header and its directory, never its data.
#include <zlib.h>

#include <algorithm>
#include <memory>

#include "zip/inspection.h"
#include "zip/inspection_parts.h"
#include "zip/records.h"

namespace orvzip {

// Feed hands each chunk to the handler of the current phase. Each handler takes only what that
// phase needs and moves data and size past those bytes, so the rest goes to the next phase in the
// same Feed call.
struct TStreamedInspection::Impl {
    // The phases run Header, Data, then Descriptor (only when flag bit 3 is set), then Tail.
    // Failed ends the inspection, and no later byte is looked at.
    enum class TPhase { Header, Data, Descriptor, Tail, Failed };

    TPhase Phase = TPhase::Header;
    std::string Pending;      // header or descriptor bytes gathered so far; then the tail
    std::string Failure;      // why the archive cannot be read (Failed)
    std::int64_t Offset = 0;  // bytes fed
    // This is the archive offset of the tail's first byte. Offsets from the directory are turned
    // into positions in Pending by subtracting it.
    std::int64_t TailStart = 0;

    TLocalFile Local;
    bool LocalDecoded = false;  // its fixed part read; its name and extra field next
    std::string LocalName;
    std::uint64_t LocalCompressed = 0;
    std::uint64_t LocalSize = 0;

    // The data.
    bool Descriptor = false;      // sizes and CRC follow the data (flag bit 3)
    bool Inflating = false;
    std::uint64_t DataLeft = 0;   // compressed bytes still to come, when known
    std::uint64_t Consumed = 0;   // compressed bytes taken
    std::uint64_t Produced = 0;   // bytes inflated (or stored)
    std::uint32_t Crc = ::crc32(0L, Z_NULL, 0);
    bool StreamEnded = false;     // inflate reached the end of the deflate data
    bool DataBroken = false;      // inflate refused it, or it gave more than 2 GiB
    // Own is declared before Inflater, and Inflater before Z, so that each is built before the
    // reference that follows it is bound.
    std::unique_ptr<detail::TInflater> Own;  // without a caller's scratch
    detail::TInflater& Inflater;
    z_stream& Z;
    bool ZReady = false;

    explicit Impl(TInspectionScratch* scratch)
        : Own(scratch ? nullptr : std::make_unique<detail::TInflater>()),
          Inflater(scratch ? scratch->Parts().Inflater : *Own), Z(Inflater.Z)
    {
        // The reset clears any state a shared scratch carries from the previous archive. If
        // inflate cannot be set up, inflateSome does nothing, and deflated data is never found
        // sound.
        ZReady = Inflater.Ready && inflateReset(&Z) == Z_OK;
    }

    void fail(const std::string& why)
    {
        Phase = TPhase::Failed;
        Failure = why;
    }

    void header(const char*& data, std::size_t& size)
    {
        // Pending grows in two steps: first the fixed header, then the same buffer up to its end.
        // For a 5-byte name and no extra field, want is 30 and then 35.
        const std::size_t want = !LocalDecoded ? kLocalFileHeaderSize
                                               : kLocalFileHeaderSize + Local.FileNameLength + Local.ExtraFieldLength;
        // Taking no more than want leaves the bytes behind the header for the data phase.
        const std::size_t take = std::min(size, want - Pending.size());
        Pending.append(data, take);
        data += take;
        size -= take;
        if (Pending.size() < want)
            return;
        if (!LocalDecoded) {
            Local.Decode(reinterpret_cast<const std::uint8_t*>(Pending.data()));
            if (Local.Signature != kLocalFileSignature)
                return fail("no local header at its start (not a ZIP archive of one file)");
            LocalDecoded = true;
            return;  // the name and the extra field next (when there are none, at once)
        }
        LocalName = Pending.substr(kLocalFileHeaderSize, Local.FileNameLength);
        LocalSize = Local.UncompressedSize;
        LocalCompressed = Local.CompressedSize;
        // Pending now ends exactly where the extra field ends, so this substring is the extra
        // field alone.
        detail::ApplyZip64Sizes(Pending.substr(kLocalFileHeaderSize + Local.FileNameLength), LocalSize, LocalCompressed);
        Pending.clear();
        Descriptor = (Local.GeneralPurposeBitFlag & 0x08) != 0;
        const bool encrypted = (Local.GeneralPurposeBitFlag & 0x01) != 0;
        // Only unencrypted deflate data is inflated. Stored data is handled in dataBytes, and any
        // other data is only counted.
        Inflating = Local.CompressionMethod == 8 && !encrypted;
        // With no inflate to find the end of the data, nothing shows where its unannounced length
        // stops.
        if (Descriptor && !Inflating)
            return fail("its data's length is told only behind it, and it is not deflate data");
        DataLeft = LocalCompressed;
        Phase = TPhase::Data;
    }

    void inflateSome(const char* data, std::size_t size)
    {
        // Once the stream has ended or broken, more bytes are not inflated. Bytes that arrive
        // after the end mark the data as broken.
        if (DataBroken || StreamEnded || !ZReady) {
            if (StreamEnded && size > 0)
                DataBroken = true;  // bytes behind the end of the deflate data
            return;
        }
        // zlib takes a non-const pointer, but inflate only reads its input.
        Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        Z.avail_in = static_cast<uInt>(size);
        unsigned char* out = Inflater.Out.get();
        // Each round inflates into the one kChunk buffer. Its bytes go into the CRC and the count
        // and are then overwritten, so the data is never kept.
        while (Z.avail_in > 0 && !StreamEnded) {
            Z.next_out = out;
            Z.avail_out = detail::TInflater::kChunk;
            const int rc = inflate(&Z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) {
                DataBroken = true;
                return;
            }
            const std::size_t made = detail::TInflater::kChunk - Z.avail_out;
            Produced += made;
            Crc = ::crc32(Crc, out, static_cast<uInt>(made));
            // Inflation stops past 0x7FFFFFFF bytes, which keeps Produced small for an archive
            // built to inflate without end.
            if (Produced > 0x7FFFFFFFu) {
                DataBroken = true;
                return;
            }
            StreamEnded = rc == Z_STREAM_END;
        }
        // Without a descriptor, exactly the announced compressed bytes were passed in. Input left
        // over then means the announced length runs past the deflate data.
        if (StreamEnded && Z.avail_in > 0 && !Descriptor)
            DataBroken = true;  // the entry's data runs on behind its deflate data
    }

    void dataBytes(const char*& data, std::size_t& size)
    {
        std::size_t take = size;
        // Capping take at DataLeft leaves the bytes behind the data for the tail.
        if (!Descriptor)
            take = static_cast<std::size_t>(std::min<std::uint64_t>(size, DataLeft));
        if (Descriptor) {
            // The end of the deflate data is the end of the data: feed until inflate says so.
            const uInt before = static_cast<uInt>(size);
            inflateSome(data, size);
            // If the stream ended, the bytes inflate did not read belong to the descriptor. For
            // example, if 100 bytes are given and 12 are left unread, take is 88. Otherwise
            // inflate read every byte.
            take = before - (StreamEnded ? Z.avail_in : 0);
            if (DataBroken)
                return fail("its data is damaged (it does not inflate), and its length is told only behind it");
        } else if (Inflating) {
            inflateSome(data, take);
        } else if (Local.CompressionMethod == 0 && (Local.GeneralPurposeBitFlag & 0x01) == 0) {
            Produced += take;
            Crc = ::crc32(Crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(take));
        }
        Consumed += take;
        data += take;
        size -= take;
        if (!Descriptor)
            DataLeft -= take;
        if ((Descriptor && StreamEnded) || (!Descriptor && DataLeft == 0))
            Phase = Descriptor ? TPhase::Descriptor : TPhase::Tail;
        // Feed keeps Offset at the archive offset of the bytes this call receives. A 35-byte
        // header followed by 100 compressed bytes therefore gives a TailStart of 35 + 100 = 135.
        if (Phase == TPhase::Tail)
            TailStart = Offset + static_cast<std::int64_t>(take);
    }

    void descriptor(const char*& data, std::size_t& size)
    {
        // Behind the data: a signature (optional), the CRC and the two sizes, 4 or 8 bytes each.
        const std::size_t take = std::min<std::size_t>(size, 24 - Pending.size());
        Pending.append(data, take);
        data += take;
        size -= take;
        // Four bytes are enough to tell whether the optional signature is there.
        if (Pending.size() < 4)
            return;
        // Reads a little-endian 32-bit value from Pending.
        const auto u32 = [&](std::size_t at) {
            std::uint32_t v = 0;
            for (int i = 3; i >= 0; --i)
                v = v << 8 | static_cast<std::uint8_t>(Pending[at + static_cast<std::size_t>(i)]);
            return v;
        };
        const std::size_t skip = u32(0) == 0x08074B50u ? 4 : 0;
        // The descriptor is 12 bytes with 4-byte sizes, or 20 with 8-byte sizes (chosen when a
        // local size still reads 0xFFFFFFFF), plus 4 when the signature leads it. For example, a
        // signature with 32-bit sizes gives 16.
        const std::size_t length = skip + ((LocalSize == 0xFFFFFFFFu || LocalCompressed == 0xFFFFFFFFu) ? 20 : 12);
        if (Pending.size() < length)
            return;
        // What came beyond the descriptor is the start of the tail.
        const std::string rest = Pending.substr(length);
        // If Offset is 135, take is 24 and length is 16, then 8 bytes remain, and TailStart is 135
        // - 8 + 24 = 151.
        TailStart = Offset - static_cast<std::int64_t>(rest.size()) + static_cast<std::int64_t>(take);
        Pending = rest;
        Phase = TPhase::Tail;
    }
};

TStreamedInspection::TStreamedInspection(TInspectionScratch* scratch) : impl_(std::make_unique<Impl>(scratch)) {}
TStreamedInspection::~TStreamedInspection() = default;

void TStreamedInspection::Feed(const char* data, std::size_t size)
{
    Impl& s = *impl_;
    while (size > 0 && s.Phase != Impl::TPhase::Failed) {
        const std::size_t before = size;
        switch (s.Phase) {
        case Impl::TPhase::Header:
            s.header(data, size);
            break;
        case Impl::TPhase::Data:
            s.dataBytes(data, size);
            break;
        case Impl::TPhase::Descriptor:
            s.descriptor(data, size);
            break;
        case Impl::TPhase::Tail:
            // Failing here caps the memory that one download can make the inspection hold.
            if (s.Pending.size() + size > kStreamedTailLimit)
                return s.fail("more than one entry's directory follows its data (" +
                              std::to_string(kStreamedTailLimit) + " bytes kept at most)");
            s.Pending.append(data, size);
            size = 0;
            break;
        case Impl::TPhase::Failed:
            break;
        }
        // Only the bytes the handler took are counted. The remainder is handled in the next round
        // of the loop, in the new phase.
        s.Offset += static_cast<std::int64_t>(before - size);
    }
}

TArchiveInspection TStreamedInspection::Finish()
{
    Impl& s = *impl_;
    TArchiveInspection result;
    if (s.Phase == Impl::TPhase::Failed) {
        result.Problem = s.Failure;
        return result;
    }
    // Any phase other than Tail means the bytes stopped before the entry's data, or its
    // descriptor, was complete.
    if (s.Phase != Impl::TPhase::Tail) {
        result.Problem = "it ends inside its entry (cut short)";
        return result;
    }
    const std::string& tail = s.Pending;
    const std::int64_t at = detail::FindEndRecord(tail.data(), tail.size());
    if (at < 0) {
        result.Problem = "no end of central directory record (not a ZIP archive, or cut short)";
        return result;
    }
    const detail::TDirectoryPlace directory = detail::PlaceDirectory(tail.data(), tail.size(), s.TailStart, at);
    result.Zip64 = directory.Zip64;
    if (!directory.Problem.empty()) {
        result.Problem = directory.Problem;
        return result;
    }
    // The count is clamped so that it fits in an int.
    result.Entries = static_cast<int>(std::min<std::uint64_t>(directory.Entries, 0x7FFFFFFF));
    // An empty directory is readable, and there is no data to check against it.
    if (directory.Entries == 0) {
        result.Readable = true;
        return result;
    }
    // The directory lies in what followed the first entry's data (behind further entries, when
    // there are more).
    const std::int64_t dirAt = static_cast<std::int64_t>(directory.Offset) - s.TailStart;
    if (dirAt < 0 || dirAt + static_cast<std::int64_t>(kCentralFileHeaderSize) > directory.EndRecordsAt - s.TailStart) {
        result.Problem = "its central directory is not where its end record places it";
        return result;
    }
    const std::size_t dir = static_cast<std::size_t>(dirAt);
    TCentralDirectoryFile central;
    central.Decode(reinterpret_cast<const std::uint8_t*>(tail.data()) + dir);
    const std::size_t nameEnd = dir + kCentralFileHeaderSize + central.FileNameLength;
    // The name and extra field must also end before the end record, or reading them would leave
    // the directory.
    if (central.Signature != kCentralFileSignature || nameEnd + central.ExtraFieldLength > static_cast<std::size_t>(at)) {
        result.Problem = "its central directory does not begin with a central header";
        return result;
    }
    const std::string name = tail.substr(dir + kCentralFileHeaderSize, central.FileNameLength);
    std::uint64_t centralSize = central.UncompressedSize;
    std::uint64_t centralCompressed = central.CompressedSize;
    detail::ApplyZip64Sizes(tail.substr(nameEnd, central.ExtraFieldLength), centralSize, centralCompressed);
    // Size is clamped to 32 bits, and only the low 16 bits of the attributes are kept.
    result.Entry = {name, static_cast<std::uint32_t>(std::min<std::uint64_t>(centralSize, 0xFFFFFFFFu)),
                    central.LastModFileTimeDate, static_cast<std::uint16_t>(central.ExternalFileAttributes & 0xFFFF),
                    central.Crc32};
    result.Readable = true;
    // With more entries, the data that was followed cannot be matched to a single directory entry,
    // so only the first entry's facts are given.
    if (directory.Entries != 1)
        return result;
    result.DataChecked = true;
    if ((central.GeneralPurposeBitFlag & 0x01) != 0) {
        result.Encrypted = true;
        result.Problem = "encrypted: the updater cannot read it";
        return result;
    }
    // The local header that was read is the archive's first bytes. The entry must point at offset
    // 0 for that header and its data to be this entry's.
    if (central.RelativeOffsetOfLocalHeader != 0) {
        result.Problem = "its entry does not begin the archive";
        return result;
    }
    detail::CompareHeaders({s.LocalName, s.Local.CompressionMethod, s.Local.GeneralPurposeBitFlag, s.Local.Crc32,
                            s.LocalCompressed, s.LocalSize},
                           {name, central.CompressionMethod, central.GeneralPurposeBitFlag, central.Crc32,
                            centralCompressed, centralSize},
                           result);
    // The central directory's sizes and CRC are the measure, even when a descriptor carried them.
    // Deflated data must end its stream, having read exactly the compressed length and given
    // exactly the size.
    if (central.CompressionMethod == 8)
        result.DataSound = !s.DataBroken && s.StreamEnded && s.Consumed == centralCompressed &&
                           s.Produced == centralSize && s.Crc == central.Crc32;
    else if (central.CompressionMethod == 0)
        result.DataSound = centralCompressed == centralSize && s.Consumed == centralCompressed && s.Crc == central.Crc32;
    else
        result.Problem = "its entry uses compression method " + std::to_string(central.CompressionMethod);
    // This covers any data check that fails without a more specific reason already given.
    if (!result.DataSound && result.Problem.empty())
        result.Problem = "its data does not give " + std::to_string(centralSize) + " bytes with CRC " +
                         std::to_string(central.Crc32);
    return result;
}

}  // namespace orvzip
