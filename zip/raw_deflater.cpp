// raw_deflater.cpp -- TRawDeflater over libdeflate.
#include "zip/raw_deflater.h"

#include <libdeflate.h>

#include "zip/compression_stream.h"

namespace orvzip {

TRawDeflater::TRawDeflater(int level) : level_(level), compressor_(libdeflate_alloc_compressor(level))
{
    if (!compressor_)
        throw ECompressionError();
}

TRawDeflater::~TRawDeflater() { libdeflate_free_compressor(compressor_); }

void TRawDeflater::Deflate(const void* data, std::size_t size, std::string& out)
{
    const std::size_t start = out.size();
    out.resize(start + libdeflate_deflate_compress_bound(compressor_, size));
    // Within the bound the data always fits: 0 would mean it did not.
    const std::size_t written = libdeflate_deflate_compress(compressor_, data, size, out.data() + start, out.size() - start);
    if (written == 0)
        throw ECompressionError();
    out.resize(start + written);
}

}  // namespace orvzip
