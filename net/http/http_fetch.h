// http_fetch.h -- fetching files over HTTP and HTTPS for tarnwick-verify --url, several at once:
// through libcurl (http_fetch_curl.cpp) on both systems.
// Every transfer is bounded: in bytes, in time, and in how slow it may be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::net {

struct THttpLimits {
    long ConnectSeconds = 10;       // to reach the server
    long TransferSeconds = 300;     // for a whole transfer
    long SlowBytesPerSecond = 1024; // a transfer slower than this ...
    long SlowSeconds = 30;          // ... for this long is given up on
};

struct THttpResult {
    bool Ok = false;        // a 2xx answer, received whole
    bool NoAnswer = false;  // the server could not be reached, or did not answer in time
    bool TooLarge = false;  // the body went past its bound and was cut off
    long Status = 0;        // the HTTP status, 0 when none came
    std::int64_t Bytes = 0;
    std::string Problem;    // in words, when not Ok: "not found (HTTP 404)", "no server answers at ..."
};

struct THttpFetch {
    std::string Url;
    std::int64_t MaxBytes = 0;  // a longer body is cut off at once and is a problem
};

// The body of url in memory, at most maxBytes of it (the list).
std::optional<std::string> FetchText(const std::string& url, std::int64_t maxBytes, const THttpLimits& limits,
                                     THttpResult& result);

// Where a body goes as its bytes arrive.
using TBodySink = std::function<void(const char* data, std::size_t size)>;

// Fetches the URLs, up to parallel at once, handing each body's bytes to the sink that
// sinkFor(index) gives, as they arrive; nothing is written anywhere. sinkFor, the sinks and
// onDone all run on the calling thread; onDone as each transfer ends, with its index; when it
// returns false, no further transfer starts, and the calls not made are left to the caller.
void FetchAll(const std::vector<THttpFetch>& fetches, int parallel, const THttpLimits& limits,
              const std::function<TBodySink(std::size_t)>& sinkFor,
              const std::function<bool(std::size_t, const THttpResult&)>& onDone);

// base (without its trailing "/"), then the listed path's folders and name percent-encoded as
// UTF-8 with "/" between them, then suffix.
std::string ArchiveUrl(const std::string& base, const std::string& listedPathUtf8, const std::string& suffix);

}  // namespace tarnwick::net
