// http_fetch.cpp -- libcurl's multi interface, one easy handle per file in flight. Windows has
// no libcurl in this build yet: there every fetch fails with a clear "not supported yet".
#include "cli/http_fetch.h"

#include <cstdio>
#include <deque>
#include <memory>

#ifndef _WIN32
#include <curl/curl.h>
#endif

namespace tarnwick::cli {

std::string ArchiveUrl(const std::string& base, const std::string& listedPathUtf8, const std::string& suffix)
{
    std::string url = base;
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    url += '/';
    static const char kHex[] = "0123456789ABCDEF";
    const std::string path = listedPathUtf8 + suffix;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            url += '/';
        } else if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                   c == '-' || c == '.' || c == '_' || c == '~') {
            url += c;
        } else {
            url += '%';
            url += kHex[byte >> 4];
            url += kHex[byte & 15];
        }
    }
    return url;
}

#ifdef _WIN32

bool HttpSupported() { return false; }

std::optional<std::string> FetchText(const std::string&, THttpResult& result)
{
    result.Problem = "fetching over HTTP is not supported yet on Windows";
    return std::nullopt;
}

void FetchAll(const std::vector<THttpFetch>& fetches, int, const std::function<void(std::size_t, const THttpResult&)>& onDone)
{
    for (std::size_t i = 0; i < fetches.size(); ++i) {
        THttpResult result;
        result.Problem = "fetching over HTTP is not supported yet on Windows";
        onDone(i, result);
    }
}

#else

namespace {

struct TGlobal {
    TGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~TGlobal() { curl_global_cleanup(); }
};

void ensureGlobal() { static TGlobal global; }

struct TTransfer {
    std::size_t Index = 0;
    std::FILE* File = nullptr;
    std::string* Memory = nullptr;
    std::int64_t Bytes = 0;
    bool WriteFailed = false;
    char Error[CURL_ERROR_SIZE] = "";
};

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* context)
{
    auto* transfer = static_cast<TTransfer*>(context);
    const std::size_t n = size * count;
    if (transfer->Memory) {
        transfer->Memory->append(data, n);
    } else if (std::fwrite(data, 1, n, transfer->File) != n) {
        transfer->WriteFailed = true;
        return 0;
    }
    transfer->Bytes += static_cast<std::int64_t>(n);
    return n;
}

CURL* makeHandle(const std::string& url, TTransfer& transfer)
{
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, transfer.Error);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);   // a server that stops sending
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 60L);   // for a minute is given up on
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "tarnwick-verify/4.6");
    curl_easy_setopt(handle, CURLOPT_PRIVATE, &transfer);
    return handle;
}

THttpResult resultOf(CURL* handle, CURLcode code, const TTransfer& transfer)
{
    THttpResult result;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.Status);
    result.Bytes = transfer.Bytes;
    if (code != CURLE_OK) {
        const std::string detail = transfer.Error[0] ? transfer.Error : curl_easy_strerror(code);
        if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_OPERATION_TIMEDOUT)
            result.Problem = "no server answers (" + detail + ")";
        else if (transfer.WriteFailed)
            result.Problem = "cannot be written to a temporary file";
        else
            result.Problem = detail;
        return result;
    }
    if (result.Status < 200 || result.Status > 299) {
        result.Problem = (result.Status == 404 ? "not found (HTTP 404)" : "HTTP " + std::to_string(result.Status));
        return result;
    }
    result.Ok = true;
    return result;
}

}  // namespace

bool HttpSupported() { return true; }

std::optional<std::string> FetchText(const std::string& url, THttpResult& result)
{
    ensureGlobal();
    std::string body;
    TTransfer transfer;
    transfer.Memory = &body;
    CURL* handle = makeHandle(url, transfer);
    const CURLcode code = curl_easy_perform(handle);
    result = resultOf(handle, code, transfer);
    curl_easy_cleanup(handle);
    if (!result.Ok)
        return std::nullopt;
    return body;
}

void FetchAll(const std::vector<THttpFetch>& fetches, int parallel,
              const std::function<void(std::size_t, const THttpResult&)>& onDone)
{
    ensureGlobal();
    CURLM* multi = curl_multi_init();
    std::deque<TTransfer> transfers(fetches.size());
    std::size_t next = 0;
    int running = 0;
    const auto start = [&] {
        while (next < fetches.size() && running < parallel) {
            TTransfer& transfer = transfers[next];
            transfer.Index = next;
            transfer.File = std::fopen(fetches[next].Destination.c_str(), "wb");
            if (!transfer.File) {
                THttpResult failed;
                failed.Problem = "cannot be written to a temporary file";
                onDone(next++, failed);
                continue;
            }
            curl_multi_add_handle(multi, makeHandle(fetches[next].Url, transfer));
            ++running;
            ++next;
        }
    };
    start();
    while (running > 0) {
        int stillRunning = 0;
        curl_multi_perform(multi, &stillRunning);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            CURL* handle = message->easy_handle;
            TTransfer* transfer = nullptr;
            curl_easy_getinfo(handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&transfer));
            const CURLcode code = message->data.result;
            if (std::fclose(transfer->File) != 0)
                transfer->WriteFailed = true;
            transfer->File = nullptr;
            THttpResult result = resultOf(handle, transfer->WriteFailed ? CURLE_WRITE_ERROR : code, *transfer);
            curl_multi_remove_handle(multi, handle);
            curl_easy_cleanup(handle);
            --running;
            onDone(transfer->Index, result);
        }
        start();
        if (running > 0)
            curl_multi_poll(multi, nullptr, 0, 200, nullptr);
    }
    curl_multi_cleanup(multi);
}

#endif

}  // namespace tarnwick::cli
