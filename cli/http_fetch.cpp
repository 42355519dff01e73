// http_fetch.cpp -- fetching over HTTP(S): on Windows through WinHTTP, Windows' own client, on a
// few threads; elsewhere through libcurl's multi interface, one easy handle per file in flight.
#include "cli/http_fetch.h"

#include <cstdio>
#include <deque>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#else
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

namespace {

std::wstring widen(const std::string& text)
{
    // UTF-8 never takes fewer bytes than UTF-16 takes units, so text.size() wide characters always
    // suffice. A failed conversion yields an empty string.
    std::wstring out(text.size(), L'\0');
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                        static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

std::string describe(DWORD error)
{
    switch (error) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
        return "no server answers (cannot connect)";
    case ERROR_WINHTTP_TIMEOUT:
        return "no server answers (timed out)";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        return "no server answers (the host name cannot be resolved)";
    case ERROR_WINHTTP_CONNECTION_ERROR:
        return "the connection was reset";
    case ERROR_WINHTTP_SECURE_FAILURE:
        return "the server's certificate is not trusted";
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
        return "not a URL WinHTTP can fetch";
    default:
        return "WinHTTP error " + std::to_string(error);
    }
}

// Closes its WinHTTP handle on destruction. Copying is deleted so a handle is closed only once. In
// fetch, the request, connection and session are closed in that order because they are destroyed
// in reverse of declaration.
struct THandle {
    HINTERNET Value = nullptr;
    explicit THandle(HINTERNET value) : Value(value) {}
    ~THandle()
    {
        if (Value)
            ::WinHttpCloseHandle(Value);
    }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
};

// One GET through WinHTTP, its body handed to sink piece by piece (sink returns false when it
// cannot keep a piece).
template <typename Sink>
THttpResult fetch(const std::string& url, Sink sink)
{
    THttpResult result;
    const std::wstring wide = widen(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 with a null pointer makes WinHttpCrackUrl point into wide rather than copy.
    // host and path copy those pieces at once, while wide is still alive.
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
        result.Problem = describe(::GetLastError());
        return result;
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    // The query part is appended so it reaches the server with the path.
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    THandle session(::WinHttpOpen(L"tarnwick-verify/4.6", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session.Value) {
        result.Problem = describe(::GetLastError());
        return result;
    }
    ::WinHttpSetTimeouts(session.Value, 15000, 15000, 60000, 60000);
    THandle connection(::WinHttpConnect(session.Value, host.c_str(), parts.nPort, 0));
    // When the connection failed, no request is opened, and GetLastError below still reports the
    // connect failure.
    THandle request(connection.Value ? ::WinHttpOpenRequest(connection.Value, L"GET", path.c_str(), nullptr,
                                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                            parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0)
                                     : nullptr);
    if (!request.Value ||
        !::WinHttpSendRequest(request.Value, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !::WinHttpReceiveResponse(request.Value, nullptr)) {
        result.Problem = describe(::GetLastError());
        return result;
    }
    DWORD status = 0;
    DWORD size = sizeof status;
    ::WinHttpQueryHeaders(request.Value, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    result.Status = static_cast<long>(status);
    // For a non-2xx status, Status is kept but the body is never read.
    if (status < 200 || status > 299) {
        result.Problem = status == 404 ? "not found (HTTP 404)" : "HTTP " + std::to_string(status);
        return result;
    }
    std::string buffer(65536, '\0');
    for (;;) {
        DWORD read = 0;
        if (!::WinHttpReadData(request.Value, buffer.data(), static_cast<DWORD>(buffer.size()), &read)) {
            result.Problem = describe(::GetLastError());
            return result;
        }
        // A read of zero bytes marks the end of the body.
        if (read == 0)
            break;
        if (!sink(buffer.data(), read)) {
            result.Problem = "cannot be written to a temporary file";
            return result;
        }
        // Bytes counts only the pieces sink accepted.
        result.Bytes += read;
    }
    result.Ok = true;
    return result;
}

}  // namespace

std::optional<std::string> FetchText(const std::string& url, THttpResult& result)
{
    std::string body;
    // The whole body is kept in memory, and it is returned only when the fetch succeeded.
    result = fetch(url, [&body](const char* data, DWORD n) {
        body.append(data, n);
        return true;
    });
    if (!result.Ok)
        return std::nullopt;
    return body;
}

void FetchAll(const std::vector<THttpFetch>& fetches, int parallel,
              const std::function<void(std::size_t, const THttpResult&)>& onDone)
{
    // Workers fetch; the calling thread takes each result as it comes and hands it on.
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::pair<std::size_t, THttpResult>> done;
    std::size_t next = 0;
    // Each worker claims the next index under the mutex, so every fetch is done exactly once. Each
    // fetch then runs outside the lock.
    const auto work = [&] {
        for (;;) {
            std::size_t index;
            {
                std::lock_guard lock(mutex);
                if (next >= fetches.size())
                    return;
                index = next++;
            }
            THttpResult result;
            if (std::FILE* file = std::fopen(fetches[index].Destination.c_str(), "wb")) {
                result = fetch(fetches[index].Url, [file](const char* data, DWORD n) {
                    return std::fwrite(data, 1, n, file) == n;
                });
                // A failed close marks the fetch failed only if it had succeeded, so an earlier
                // problem is kept.
                if (std::fclose(file) != 0 && result.Ok) {
                    result.Ok = false;
                    result.Problem = "cannot be written to a temporary file";
                }
            } else {
                result.Problem = "cannot be written to a temporary file";
            }
            std::lock_guard lock(mutex);
            done.emplace_back(index, std::move(result));
            arrived.notify_one();
        }
    };
    std::vector<std::thread> workers;
    // A parallel value of 0 or less becomes 1, and there are never more threads than fetches. With
    // no fetches, no thread starts and the loop below does not run.
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(std::max(parallel, 1)), fetches.size());
    for (std::size_t i = 0; i < count; ++i)
        workers.emplace_back(work);
    for (std::size_t handed = 0; handed < fetches.size(); ++handed) {
        std::unique_lock lock(mutex);
        // The predicate covers results queued before the wait begins and spurious wakeups.
        arrived.wait(lock, [&] { return !done.empty(); });
        auto [index, result] = std::move(done.front());
        done.pop_front();
        // The lock is released before onDone, so workers are not held up while it runs. onDone
        // runs only on this thread, in order of completion rather than index.
        lock.unlock();
        onDone(index, result);
    }
    // Workers are joined only after every result has been handed on, and by then each has run out
    // of indexes.
    for (std::thread& worker : workers)
        worker.join();
}

#else

namespace {

struct TGlobal {
    TGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~TGlobal() { curl_global_cleanup(); }
};

// The function-local static makes global init happen once, even across threads, on the first
// fetch. Cleanup happens at program exit.
void ensureGlobal() { static TGlobal global; }

// Holds a body target, either Memory or File, and the outcome of one transfer. Its address is
// given to libcurl, so it must not move while its handle exists.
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
        // Returning fewer bytes than offered makes libcurl abort the transfer with a write error.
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
    // Up to 5 redirects are followed.
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);   // a server that stops sending
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 60L);   // for a minute is given up on
    // Without this, libcurl may use signals for name-resolution timeouts.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "tarnwick-verify/4.6");
    // This stores the transfer so that FetchAll can find it again from a finished handle.
    curl_easy_setopt(handle, CURLOPT_PRIVATE, &transfer);
    return handle;
}

THttpResult resultOf(CURL* handle, CURLcode code, const TTransfer& transfer)
{
    THttpResult result;
    // Status stays 0 when no response arrived.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.Status);
    result.Bytes = transfer.Bytes;
    if (code != CURLE_OK) {
        const std::string detail = transfer.Error[0] ? transfer.Error : curl_easy_strerror(code);
        // Connection, resolution and timeout failures are read as no server answering. Any other
        // failure is checked for a failed write to the file.
        if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_OPERATION_TIMEDOUT)
            result.Problem = "no server answers (" + detail + ")";
        else if (transfer.WriteFailed)
            result.Problem = "cannot be written to a temporary file";
        else
            result.Problem = detail;
        return result;
    }
    // libcurl treats an HTTP error status as a successful transfer, so it is judged here. Whatever
    // body came with it has already been written to the file.
    if (result.Status < 200 || result.Status > 299) {
        result.Problem = (result.Status == 404 ? "not found (HTTP 404)" : "HTTP " + std::to_string(result.Status));
        return result;
    }
    result.Ok = true;
    return result;
}

}  // namespace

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
    // The deque is sized once and never grows, so each transfer keeps its address while libcurl
    // holds it.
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
                // A destination that cannot be opened is reported at once, without taking one of
                // the parallel slots.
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
        // Every finished message is drained before new transfers start.
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            CURL* handle = message->easy_handle;
            TTransfer* transfer = nullptr;
            curl_easy_getinfo(handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&transfer));
            const CURLcode code = message->data.result;
            // A failed close turns into a write error, so resultOf reports that the file cannot be
            // written.
            if (std::fclose(transfer->File) != 0)
                transfer->WriteFailed = true;
            transfer->File = nullptr;
            THttpResult result = resultOf(handle, transfer->WriteFailed ? CURLE_WRITE_ERROR : code, *transfer);
            curl_multi_remove_handle(multi, handle);
            curl_easy_cleanup(handle);
            --running;
            // The handle is already freed here. onDone runs on this thread, in order of
            // completion.
            onDone(transfer->Index, result);
        }
        // Freed slots are refilled before waiting again.
        start();
        if (running > 0)
            curl_multi_poll(multi, nullptr, 0, 200, nullptr);
    }
    curl_multi_cleanup(multi);
}

#endif

}  // namespace tarnwick::cli
