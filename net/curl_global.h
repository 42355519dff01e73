// curl_global.h -- libcurl's one-time set-up, shared by the HTTP and the FTP transfers.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/handle_pool.h"
#include "runtime/stream.h"

namespace tarnwick::net {

// The TLS options of every transfer. Schannel (the Windows build) checks revocation too, and
// refuses a certificate whose revocation cannot be told: an authority of --ca-file or of a
// company names no revocation list. Best effort refuses a revoked one all the same; OpenSSL,
// on Linux, ignores it.
inline constexpr long kSslOptions = CURLSSLOPT_REVOKE_BEST_EFFORT;

// Initialises libcurl once for the program; raises std::runtime_error when it cannot.
void EnsureCurlGlobal();

struct TEasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using TEasy = std::unique_ptr<CURL, TEasyCleanup>;

// An easy handle driven through a multi handle of its own, which keeps its connections between
// transfers as curl_easy_perform's hidden one does. curl_easy_perform waits up to a second at a
// time for sockets it is not told about: with Debian's libcurl 7.88, an FTP data connection
// opened after EPSV sat out that second on most transfers. Perform waits at most a few
// milliseconds at a time instead.
class TCurlConnection {
public:
    TCurlConnection();  // raises std::runtime_error when libcurl cannot make the handles
    ~TCurlConnection();
    TCurlConnection(TCurlConnection&& other) noexcept : easy_(other.easy_), multi_(other.multi_)
    {
        other.easy_ = nullptr;
        other.multi_ = nullptr;
    }
    TCurlConnection(const TCurlConnection&) = delete;
    TCurlConnection& operator=(const TCurlConnection&) = delete;
    TCurlConnection& operator=(TCurlConnection&&) = delete;

    CURL* Easy() const { return easy_; }
    // Runs the transfer set up on Easy() to its end: its result, as curl_easy_perform's.
    // Raises EInterrupted when the user asked for a stop while it ran.
    CURLcode Perform();

private:
    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
};

// A connection of pool to use: an idle one, or a new one while fewer than the most are open,
// waiting up to waitSeconds for one to come free. Raises ETargetError naming where: Timeout when
// none came free, InOut when libcurl cannot make one. The caller puts it back, or drops it from
// the pool when its connection is lost.
TCurlConnection BorrowConnection(THandlePool<TCurlConnection>& pool, int waitSeconds, const std::string& where);

// A local file's data as libcurl's read callback takes it (CURLOPT_READFUNCTION Read,
// CURLOPT_READDATA the upload), each chunk told to OnSent as it leaves.
struct TCurlUpload {
    TFileStream* Stream = nullptr;
    std::function<void(std::int64_t)> OnSent;
    static size_t Read(char* buffer, size_t size, size_t count, void* upload);
};

}  // namespace tarnwick::net
