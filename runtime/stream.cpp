// stream.cpp -- the abstract stream's helpers and the memory stream.
#include "stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "errors.h"

namespace tarnwick {

// Seeks to the end to learn the size, then restores the position. This relies on Seek returning
// the new position.
std::int64_t TStream::Size()
{
    const std::int64_t here = Seek(0, SeekOrigin::Current);
    const std::int64_t end = Seek(0, SeekOrigin::End);
    Seek(here, SeekOrigin::Beginning);
    return end;
}

void TStream::ReadBuffer(void* buffer, std::int64_t count)
{
    // Any short read raises, including one at the end of the data; a count of 0 or less reads
    // nothing.
    if (count > 0 && Read(buffer, count) != count)
        throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count)
{
    if (count > 0 && Write(buffer, count) != count)
        throw EWriteError();
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count)
{
    // Count 0 means the whole source from its start, so the position is reset before Size is
    // taken.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    // For a memory source, a range past its end raises before anything is written.
    if (auto* memory = dynamic_cast<TMemoryStream*>(&source)) {
        // Straight from the memory block, no staging copy.
        const std::int64_t at = memory->Position();
        if (at + count > memory->Size())
            throw EReadError();
        WriteBuffer(memory->Memory() + at, count);
        memory->SetPosition(at + count);
        return count;
    }
    // Other sources are copied in chunks of up to 1 MiB: 2.5 MiB takes rounds of 1, 1 and 0.5 MiB.
    // A short read raises mid-way, after the earlier chunks are written.
    constexpr std::int64_t kChunk = 1 << 20;
    std::vector<char> chunk(static_cast<std::size_t>(std::min(count, kChunk)));
    std::int64_t left = count;
    while (left > 0) {
        const std::int64_t n = std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk.size()));
        source.ReadBuffer(chunk.data(), n);
        WriteBuffer(chunk.data(), n);
        left -= n;
    }
    return count;
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count)
{
    const std::int64_t size = Size();
    // A read at or past the end returns 0. With size 10, pos 8 and count 5, two bytes are copied.
    if (count <= 0 || pos_ >= size)
        return 0;
    const std::int64_t n = std::min(count, size - pos_);
    std::memcpy(buffer, data_.data() + pos_, static_cast<std::size_t>(n));
    pos_ += n;
    return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count)
{
    if (count <= 0)
        return 0;
    const std::int64_t end = pos_ + count;
    // A write past the end grows the data, and a gap left by seeking beyond the end is filled with
    // zero bytes.
    if (end > Size())
        data_.resize(static_cast<std::size_t>(end));
    std::memcpy(data_.data() + pos_, buffer, static_cast<std::size_t>(count));
    pos_ = end;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, SeekOrigin origin)
{
    std::int64_t base = 0;
    if (origin == SeekOrigin::Current)
        base = pos_;
    else if (origin == SeekOrigin::End)
        base = Size();
    // A seek is clamped at 0 but may go beyond the end.
    pos_ = std::max<std::int64_t>(0, base + offset);
    return pos_;
}

void TMemoryStream::SetSize(std::int64_t newSize)
{
    data_.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, newSize)));
    // A position past the new end moves to it.
    if (pos_ > newSize)
        pos_ = newSize;
}

std::string ReadWholeFile(const std::string& path, std::int64_t maxBytes)
{
    TFileStream stream(path, FileMode::OpenRead);
    const std::int64_t size = stream.Size();
    // A negative maxBytes means no cap.
    if (maxBytes >= 0 && size > maxBytes)
        throw EReadError();
    std::string bytes(static_cast<std::size_t>(size), '\0');
    stream.ReadBuffer(bytes.data(), size);
    return bytes;
}

}  // namespace tarnwick
