// digest.h -- SHA-256 and MD5 by the system's crypto library (OpenSSL's libcrypto on Linux,
// CNG on Windows): object storage signs a body by its SHA-256 and tells a stored object's MD5
// as its ETag. digest_posix.cpp and digest_win32.cpp side by side.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace tarnwick {

enum class TDigestKind { Md5, Sha256 };

class TDigest {
public:
    explicit TDigest(TDigestKind kind);  // raises Exception when the library cannot make one
    ~TDigest();
    TDigest(const TDigest&) = delete;
    TDigest& operator=(const TDigest&) = delete;

    void Update(const void* data, std::size_t size);
    // The digest of everything given, in lower-case hexadecimal; the object is spent then.
    std::string HexFinal();

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

std::string HexDigestOf(TDigestKind kind, const std::string& bytes);
// Of a whole file, read in pieces; raises the stream's errors.
std::string HexDigestOfFile(TDigestKind kind, const std::string& path);

}  // namespace tarnwick
