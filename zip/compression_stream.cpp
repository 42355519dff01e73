// compression_stream.cpp -- TCompressionStream: zlib's deflate behind a write-only stream.
#include "zip/compression_stream.h"

#include <algorithm>
#include <climits>
#include <vector>

#include <zlib.h>

namespace orvzip {

// Maps the four levels onto zlib's numbers; clDefault, and any value outside the four named ones,
// falls out of the switch to Z_DEFAULT_COMPRESSION.
int ZlibLevel(TCompressionLevel level)
{
    switch (level) {
    case TCompressionLevel::clNone:
        return Z_NO_COMPRESSION;
    case TCompressionLevel::clFastest:
        return Z_BEST_SPEED;
    case TCompressionLevel::clMax:
        return Z_BEST_COMPRESSION;
    case TCompressionLevel::clDefault:
        break;
    }
    return Z_DEFAULT_COMPRESSION;
}

// The output is the same byte for byte whether a state is new or kept: deflateReset leaves it
// as deflateInit2 does.
struct TDeflateState {
    // The output buffer is sized once, to kOutputBufferSize (65536 bytes), so a kept state carries
    // its buffer along to the next stream.
    explicit TDeflateState(int zlibLevel) : level(zlibLevel), output(TCompressionStream::kOutputBufferSize) {}
    ~TDeflateState()
    {
        if (initialised)
            deflateEnd(&zs);
    }
    TDeflateState(const TDeflateState&) = delete;  // zlib's state points back at zs: never moved
    TDeflateState& operator=(const TDeflateState&) = delete;

    int level;
    std::vector<Bytef> output;
    z_stream zs{};
    // Set only after deflateInit2 succeeds, so the destructor calls deflateEnd only on a state
    // that zlib actually set up.
    bool initialised = false;
};

TDeflateSpare::TDeflateSpare() = default;
TDeflateSpare::~TDeflateSpare() = default;

std::unique_ptr<TDeflateState> TCompressionStream::takeState(int zlibLevel, TDeflateSpare* spare)
{
    // A kept state is reused only when its level matches. Moving it out leaves spare empty, so no
    // two streams hold the same state. A kept state of another level stays in spare, and a new
    // state is made.
    if (spare && spare->state_ && spare->state_->level == zlibLevel)
        return std::move(spare->state_);
    auto state = std::make_unique<TDeflateState>(zlibLevel);
    constexpr int kWindowBits = 15;  // zlib format: 2-byte header, Adler-32 trailer
    constexpr int kMemLevel = 8;
    // On failure the unique_ptr frees the new state with initialised still false, so deflateEnd is
    // not called.
    if (deflateInit2(&state->zs, zlibLevel, Z_DEFLATED, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        throw ECompressionError();
    state->initialised = true;
    return state;
}

struct TCompressionStream::Impl {
    // output and zs are references into *state. They are bound after state is moved in, which
    // works because state is declared before them.
    Impl(tarnwick::TStream& dest, std::unique_ptr<TDeflateState> deflateState, TDeflateSpare* keeper)
        : destination(dest), spare(keeper), state(std::move(deflateState)), output(state->output), zs(state->zs)
    {
    }

    tarnwick::TStream& destination;
    TDeflateSpare* spare;
    std::unique_ptr<TDeflateState> state;
    std::vector<Bytef>& output;
    z_stream& zs;

    // Points zlib at the whole buffer again; it is needed after every write of the buffer to the
    // destination.
    void resetOutput()
    {
        zs.next_out = output.data();
        zs.avail_out = static_cast<uInt>(output.size());
    }
};

TCompressionStream::TCompressionStream(TCompressionLevel level, tarnwick::TStream& destination, TDeflateSpare* spare)
    : impl_(std::make_unique<Impl>(destination, takeState(ZlibLevel(level), spare), spare))
{
    // The output must be set before the first Write, because deflate writes through next_out.
    impl_->resetOutput();
}

TCompressionStream::~TCompressionStream()
{
    // A state that zlib will not reset is released; the next stream initialises its own.
    std::unique_ptr<TDeflateState>& state = impl_->state;
    // The state goes back to spare only when deflateReset succeeds; otherwise the unique_ptr
    // destroys it and deflateEnd runs. Nothing is flushed here: output that Finish has not written
    // is dropped.
    if (impl_->spare && state && state->initialised && deflateReset(&state->zs) == Z_OK)
        impl_->spare->state_ = std::move(state);
}

std::int64_t TCompressionStream::Write(const void* buffer, std::int64_t count)
{
    if (count <= 0)
        return 0;
    z_stream& zs = impl_->zs;
    auto* in = static_cast<Bytef*>(const_cast<void*>(buffer));  // zlib's API is not const-correct
    std::int64_t left = count;
    while (left > 0) {
        // avail_in is a uInt, so larger counts are fed in pieces; 5 GiB, for example, goes in as
        // UINT_MAX bytes and then the remainder.
        const uInt chunk = static_cast<uInt>(std::min<std::int64_t>(left, UINT_MAX));
        zs.next_in = in;
        zs.avail_in = chunk;
        // deflate runs until zlib has taken in the whole piece. Output is written out only when
        // the buffer is full, so a partial buffer waits for a later Write or for Finish.
        while (zs.avail_in > 0) {
            if (deflate(&zs, Z_NO_FLUSH) != Z_OK)
                throw ECompressionError();
            if (zs.avail_out == 0) {
                impl_->destination.WriteBuffer(impl_->output.data(), kOutputBufferSize);
                impl_->resetOutput();
                if (OnProgress)
                    OnProgress(*this);
            }
        }
        in += chunk;
        left -= chunk;
    }
    return count;
}

void TCompressionStream::Finish()
{
    z_stream& zs = impl_->zs;
    zs.next_in = nullptr;
    zs.avail_in = 0;
    for (;;) {
        const int rc = deflate(&zs, Z_FINISH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            throw ECompressionError();
        // For example, an avail_out of 60000 left after deflate means 5536 bytes were produced.
        const std::int64_t produced = kOutputBufferSize - static_cast<std::int64_t>(zs.avail_out);
        if (produced > 0)
            impl_->destination.WriteBuffer(impl_->output.data(), produced);
        impl_->resetOutput();
        // Z_FINISH returns Z_OK while it still needs more room, so the loop empties the buffer and
        // calls deflate again until it gets Z_STREAM_END.
        if (rc == Z_STREAM_END)
            return;
    }
}

// total_in counts from the last deflateInit2 or deflateReset, so a state reused from spare starts
// again at 0.
std::int64_t TCompressionStream::Seek(std::int64_t offset, tarnwick::SeekOrigin origin)
{
    // Only the position can be asked for: the uncompressed bytes consumed so far.
    if (offset == 0 && origin == tarnwick::SeekOrigin::Current)
        return static_cast<std::int64_t>(impl_->zs.total_in);
    throw tarnwick::Exception("Invalid stream operation");
}

std::int64_t TCompressionStream::Read(void*, std::int64_t)
{
    throw tarnwick::Exception("Invalid stream operation");
}

void TCompressionStream::SetSize(std::int64_t) { throw tarnwick::Exception("Invalid stream operation"); }

}  // namespace orvzip
