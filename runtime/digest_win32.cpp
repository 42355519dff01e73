// digest_win32.cpp -- digests by Windows' CNG (bcrypt).
#include "win32_util.h"

#include <bcrypt.h>

#include <vector>

#include "runtime/digest.h"
#include "runtime/errors.h"

namespace tarnwick {
namespace detail {
std::string Hex(const unsigned char* bytes, std::size_t size);
}

// Size is the hash length read from the provider, and HexFinal uses it as the output length.
struct TDigest::TState {
    BCRYPT_ALG_HANDLE Algorithm = nullptr;
    BCRYPT_HASH_HANDLE Hash = nullptr;
    DWORD Size = 0;
};

// Three steps: open the provider, read its hash length, then create the hash object. A negative
// status at any step stops the chain there.
TDigest::TDigest(TDigestKind kind) : state_(std::make_unique<TState>())
{
    const wchar_t* algorithm = kind == TDigestKind::Md5 ? BCRYPT_MD5_ALGORITHM : BCRYPT_SHA256_ALGORITHM;
    DWORD got = 0;
    if (BCryptOpenAlgorithmProvider(&state_->Algorithm, algorithm, nullptr, 0) < 0 ||
        BCryptGetProperty(state_->Algorithm, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&state_->Size),
                          sizeof state_->Size, &got, 0) < 0 ||
        BCryptCreateHash(state_->Algorithm, &state_->Hash, nullptr, 0, nullptr, 0, 0) < 0) {
        // The destructor does not run after a throw, so the provider is closed here. No hash
        // object can exist yet, since it is created in the last step.
        if (state_->Algorithm)
            BCryptCloseAlgorithmProvider(state_->Algorithm, 0);
        throw Exception("the crypto library cannot compute a digest");
    }
}

TDigest::~TDigest()
{
    if (state_->Hash)
        BCryptDestroyHash(state_->Hash);
    BCryptCloseAlgorithmProvider(state_->Algorithm, 0);
}

void TDigest::Update(const void* data, std::size_t size)
{
    // CNG takes at most 4 GiB at a time.
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Each call gets at most 0x40000000 bytes, which fits in a ULONG.
    while (size > 0) {
        const ULONG piece = static_cast<ULONG>(size > 0x40000000 ? 0x40000000 : size);
        BCryptHashData(state_->Hash, const_cast<PUCHAR>(bytes), piece, 0);
        bytes += piece;
        size -= piece;
    }
}

std::string TDigest::HexFinal()
{
    // The buffer holds Size bytes: 16 for MD5 or 32 for SHA-256.
    std::vector<unsigned char> digest(state_->Size);
    BCryptFinishHash(state_->Hash, digest.data(), state_->Size, 0);
    return detail::Hex(digest.data(), digest.size());
}

}  // namespace tarnwick
