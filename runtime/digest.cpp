// digest.cpp -- what both platforms share: digests of bytes and of files.
#include "runtime/digest.h"

#include <vector>

#include "runtime/stream.h"

namespace tarnwick {

// The whole string goes into a single Update.
std::string HexDigestOf(TDigestKind kind, const std::string& bytes)
{
    TDigest digest(kind);
    digest.Update(bytes.data(), bytes.size());
    return digest.HexFinal();
}

// Reads 64 KiB at a time until Read returns 0 or less. An empty file gives the digest of no bytes.
std::string HexDigestOfFile(TDigestKind kind, const std::string& path)
{
    TDigest digest(kind);
    TFileStream in(path, FileMode::OpenRead);
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const std::int64_t got = in.Read(buffer.data(), static_cast<std::int64_t>(buffer.size()));
        if (got <= 0)
            break;
        digest.Update(buffer.data(), static_cast<std::size_t>(got));
    }
    return digest.HexFinal();
}

namespace detail {

// Two lower-case digits per byte, high nibble first. For example, 0x3F gives "3f", and a 16-byte
// MD5 becomes 32 characters.
std::string Hex(const unsigned char* bytes, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

}  // namespace detail
}  // namespace tarnwick
