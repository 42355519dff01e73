// file_stream.cpp -- TFileStream's buffering, the same on every platform: one buffer that
// caches reads or collects writes, over the platform's positional reads and writes.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "errors.h"
#include "fault.h"
#include "stream.h"

namespace tarnwick {

TFileStream::~TFileStream()
{
    if (handle_ == kNoHandle)
        return;
    try {
        flushWrites();
    } catch (...) {
        // A destructor must not throw; callers who need the outcome call Close().
    }
    closeQuietly();
}

void TFileStream::flushWrites()
{
    if (writeLen_ == 0)
        return;
    const std::int64_t len = writeLen_;
    writeLen_ = 0;  // a failed flush does not retry the same bytes from a destructor
    writeAt(buffer_.get(), len, bufferStart_);
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count)
{
    if (count <= 0)
        return 0;
    flushWrites();
    char* out = static_cast<char*>(buffer);
    std::int64_t done = 0;
    // What the read cache holds at the current position.
    if (readLen_ > 0 && pos_ >= bufferStart_ && pos_ < bufferStart_ + readLen_) {
        const std::int64_t at = pos_ - bufferStart_;
        const std::int64_t n = std::min(count, readLen_ - at);
        std::memcpy(out, buffer_.get() + at, static_cast<std::size_t>(n));
        done = n;
        pos_ += n;
    }
    if (done == count)
        return done;
    if (count - done >= kBufferSize) {
        // Large reads go straight to the caller's memory.
        const std::int64_t n = readAt(out + done, count - done, pos_);
        pos_ += n;
        return done + n;
    }
    if (!buffer_)
        buffer_.reset(new char[kBufferSize]);
    bufferStart_ = pos_;
    readLen_ = readAt(buffer_.get(), kBufferSize, pos_);
    const std::int64_t n = std::min(count - done, readLen_);
    std::memcpy(out + done, buffer_.get(), static_cast<std::size_t>(n));
    pos_ += n;
    return done + n;
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count)
{
    if (count <= 0)
        return 0;
    dropReadBuffer();
    const char* in = static_cast<const char*>(buffer);
    if (writeLen_ > 0 && (bufferStart_ + writeLen_ != pos_ || writeLen_ + count > kBufferSize))
        flushWrites();
    if (count >= kBufferSize) {
        writeAt(in, count, pos_);
        pos_ += count;
        return count;
    }
    if (!buffer_)
        buffer_.reset(new char[kBufferSize]);
    if (writeLen_ == 0)
        bufferStart_ = pos_;
    std::memcpy(buffer_.get() + writeLen_, in, static_cast<std::size_t>(count));
    writeLen_ += count;
    pos_ += count;
    return count;
}

std::int64_t TFileStream::Seek(std::int64_t offset, SeekOrigin origin)
{
    std::int64_t base = 0;
    if (origin == SeekOrigin::Current)
        base = pos_;
    else if (origin == SeekOrigin::End)
        base = Size();
    const std::int64_t target = base + offset;
    if (target < 0)
        RaiseOSError(EINVAL);
    pos_ = target;
    return pos_;
}

std::int64_t TFileStream::Size()
{
    const std::int64_t onDisk = fileSize();
    return writeLen_ > 0 ? std::max(onDisk, bufferStart_ + writeLen_) : onDisk;
}

void TFileStream::SetSize(std::int64_t newSize)
{
    flushWrites();
    dropReadBuffer();
    if (int err = fault::Check(fault::Op::SetSize, path_))
        RaiseOSError(err);
    resizeFile(fileSize(), newSize);
    if (pos_ > newSize)
        pos_ = newSize;  // as the memory stream does
}

void TFileStream::Flush() { flushWrites(); }

}  // namespace tarnwick
