// raw_deflater.h -- libdeflate's one-call deflate, for a whole entry's data at once: at level 7
// it writes about as few bytes as zlib at level 9 in a fraction of the time, at level 12 fewer.
// Every inflater reads its output as any deflate data.
#pragma once

#include <cstddef>
#include <string>

struct libdeflate_compressor;

namespace orvzip {

class TRawDeflater {
public:
    explicit TRawDeflater(int level);  // 1 to 12; raises ECompressionError when it cannot
    ~TRawDeflater();
    TRawDeflater(const TRawDeflater&) = delete;
    TRawDeflater& operator=(const TRawDeflater&) = delete;

    int Level() const { return level_; }
    // The raw deflate data (no header, no trailer) of size bytes at data, appended to out.
    void Deflate(const void* data, std::size_t size, std::string& out);

private:
    int level_;
    libdeflate_compressor* compressor_;
};

}  // namespace orvzip
