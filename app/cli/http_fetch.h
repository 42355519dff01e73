// http_fetch.h -- fetching files over HTTP and HTTPS for tarnwick-verify --url, several at once:
// through libcurl (http_fetch_curl.cpp) or, on Windows, WinHTTP (http_fetch_winhttp.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::cli {

struct THttpResult {
    bool Ok = false;        // a 2xx answer, received whole
    long Status = 0;        // the HTTP status, 0 when none came
    std::int64_t Bytes = 0;
    std::string Problem;    // in words, when not Ok: "not found (HTTP 404)", "no server answers at ..."
};

struct THttpFetch {
    std::string Url;
    std::string Destination;  // the file the body is written to
};

// The body of url in memory (for the list).
std::optional<std::string> FetchText(const std::string& url, THttpResult& result);

// Fetches every URL into its file, up to parallel at once; onDone runs on the calling thread as
// each one ends, with its index.
void FetchAll(const std::vector<THttpFetch>& fetches, int parallel,
              const std::function<void(std::size_t, const THttpResult&)>& onDone);

// base (without its trailing "/"), then the listed path's folders and name percent-encoded as
// UTF-8 with "/" between them, then suffix.
std::string ArchiveUrl(const std::string& base, const std::string& listedPathUtf8, const std::string& suffix);

}  // namespace tarnwick::cli
