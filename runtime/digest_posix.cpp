// digest_posix.cpp -- digests by OpenSSL's libcrypto (EVP).
#include "runtime/digest.h"

#include <openssl/evp.h>

#include "runtime/errors.h"

namespace tarnwick {
namespace detail {
// Defined in digest.cpp and shared by both platforms.
std::string Hex(const unsigned char* bytes, std::size_t size);
}

struct TDigest::TState {
    EVP_MD_CTX* Context = nullptr;
};

// Any kind other than Md5 selects SHA-256. When the context cannot be made or initialised, it is
// freed here and Exception is raised, because the destructor does not run for an object whose
// constructor threw.
TDigest::TDigest(TDigestKind kind) : state_(std::make_unique<TState>())
{
    state_->Context = EVP_MD_CTX_new();
    if (!state_->Context ||
        EVP_DigestInit_ex(state_->Context, kind == TDigestKind::Md5 ? EVP_md5() : EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(state_->Context);
        throw Exception("the crypto library cannot compute a digest");
    }
}

TDigest::~TDigest() { EVP_MD_CTX_free(state_->Context); }

void TDigest::Update(const void* data, std::size_t size) { EVP_DigestUpdate(state_->Context, data, size); }

std::string TDigest::HexFinal()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // size is set to the digest's length, 16 bytes for MD5 or 32 for SHA-256, so the text is 32 or
    // 64 characters long.
    EVP_DigestFinal_ex(state_->Context, digest, &size);
    return detail::Hex(digest, size);
}

}  // namespace tarnwick
