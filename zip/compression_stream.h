// compression_stream.h -- a write-only deflate stream over zlib, writing zlib format
// (2-byte header, raw deflate data, Adler-32 trailer) to a destination stream.
#pragma once

#include <functional>
#include <memory>

#include "runtime/errors.h"
#include "runtime/stream.h"

namespace orvzip {

// The compression stream's four levels.
enum class TCompressionLevel { clNone, clFastest, clDefault, clMax };

int ZlibLevel(TCompressionLevel level);  // 0, 1, -1 (zlib's default), 9

// Raised with the message "error" when zlib reports a failure.
class ECompressionError : public tarnwick::Exception {
public:
    ECompressionError() : tarnwick::Exception("error") {}
};

struct TDeflateState;

// A deflate state that a stream leaves, reset, for the next stream of the same level: zlib's
// state at level 9 takes about 260 KiB in five blocks, and a build makes one stream per archive,
// thousands in a row. Its owner (a component, one per thread) releases it with itself, so that
// nothing of zlib runs in a thread's or the process's teardown.
class TDeflateSpare {
public:
    TDeflateSpare();
    ~TDeflateSpare();
    TDeflateSpare(const TDeflateSpare&) = delete;
    TDeflateSpare& operator=(const TDeflateSpare&) = delete;

private:
    friend class TCompressionStream;
    std::unique_ptr<TDeflateState> state_;
};

class TCompressionStream final : public tarnwick::TStream {
public:
    static constexpr std::int64_t kOutputBufferSize = 65536;

    // Initialises deflate with the level, method 8, window bits 15, memory level 8, default
    // strategy; with spare, takes its state when it has one of this level and leaves its own
    // there when done.
    TCompressionStream(TCompressionLevel level, tarnwick::TStream& destination, TDeflateSpare* spare = nullptr);
    ~TCompressionStream() override;  // releases zlib (or leaves it to spare); does not finish (call Finish)

    // Deflates without flushing; after each full 64 KiB output buffer is written to the
    // destination, OnProgress is called with this stream.
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    // Finishes the deflate stream and writes what remains; calls no progress handler.
    void Finish();

    // The number of uncompressed bytes consumed so far.
    std::int64_t Seek(std::int64_t offset, tarnwick::SeekOrigin origin) override;
    std::int64_t Read(void* buffer, std::int64_t count) override;  // not supported: raises
    void SetSize(std::int64_t newSize) override;                   // not supported: raises

    std::function<void(TCompressionStream&)> OnProgress;

private:
    struct Impl;
    // spare's state when it has one of this level, else a new one.
    static std::unique_ptr<TDeflateState> takeState(int zlibLevel, TDeflateSpare* spare);
    std::unique_ptr<Impl> impl_;
};

}  // namespace orvzip
