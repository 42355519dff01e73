// http_fetch_winhttp.cpp -- fetching over HTTP(S) through WinHTTP, Windows' own client, on a few
// threads.
#include "app/cli/http_fetch.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace tarnwick::cli {

namespace {

std::wstring widen(const std::string& text)
{
    // UTF-8 never needs more UTF-16 units than it has bytes, so text.size() is enough room. The
    // string is then cut to the length converted, or to empty on failure.
    std::wstring out(text.size(), L'\0');
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                        static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
}

// Turns the WinHTTP errors a user is likely to meet into words for THttpResult::Problem. Any other
// code is given by number.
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

// Owns one HINTERNET and closes it when it goes out of scope. It cannot be copied, so no handle is
// closed twice.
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
    // A length of -1 makes WinHttpCrackUrl point into wide rather than copy. The host and path are
    // then built from those pointers and lengths while wide is still alive.
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
        result.Problem = describe(::GetLastError());
        return result;
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    // The extra info (the "?query" part) is appended so the request asks for the whole URL, not
    // just its path.
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    THandle session(::WinHttpOpen(L"tarnwick-verify/4.6", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session.Value) {
        result.Problem = describe(::GetLastError());
        return result;
    }
    // Timeouts are in milliseconds: 15 s each to resolve and connect, 60 s each to send and
    // receive.
    if (!::WinHttpSetTimeouts(session.Value, 15000, 15000, 60000, 60000)) {
        result.Problem = describe(::GetLastError());
        return result;
    }
    // session, connection and request are declared in that order, so they close in reverse:
    // request first, session last.
    THandle connection(::WinHttpConnect(session.Value, host.c_str(), parts.nPort, 0));
    // When the connection failed, request stays null and the check below reports the connect
    // error. Short-circuiting leaves that error as the last one GetLastError reads.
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
    // WINHTTP_QUERY_FLAG_NUMBER has the status delivered as a DWORD rather than as text.
    if (!::WinHttpQueryHeaders(request.Value, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        result.Problem = "the server's answer has no status (" + describe(::GetLastError()) + ")";
        return result;
    }
    result.Status = static_cast<long>(status);
    // Any non-2xx answer fails before the body is read, and Status keeps the code. For example,
    // 404 gives "not found (HTTP 404)" and 503 gives "HTTP 503".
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
        // A successful read of zero bytes marks the end of the body.
        if (read == 0)
            break;
        if (!sink(buffer.data(), read)) {
            result.Problem = "cannot be written to a temporary file";
            return result;
        }
        // Bytes grows only after the sink has kept the piece. Ok is set only once the loop has
        // reached the end.
        result.Bytes += read;
    }
    result.Ok = true;
    return result;
}

}  // namespace

std::optional<std::string> FetchText(const std::string& url, THttpResult& result)
{
    std::string body;
    // The sink never refuses here, so a failure can only come from WinHTTP or a bad status.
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
    // next is the index of the next fetch to claim. The mutex guards both it and done.
    std::size_t next = 0;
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
            // Each fetch writes to its own Destination. The fetch is marked failed when the file
            // cannot be opened, when a write falls short, or when closing fails after an otherwise
            // good transfer.
            if (std::FILE* file = std::fopen(fetches[index].Destination.c_str(), "wb")) {
                result = fetch(fetches[index].Url, [file](const char* data, DWORD n) {
                    return std::fwrite(data, 1, n, file) == n;
                });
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
    // No more threads start than there are fetches, and a parallel of zero or less still gives
    // one. With no fetches, no thread starts and onDone is never called.
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(std::max(parallel, 1)), fetches.size());
    for (std::size_t i = 0; i < count; ++i)
        workers.emplace_back(work);
    // The calling thread takes exactly fetches.size() results, in the order they finish rather
    // than by index. It unlocks before onDone, so the workers keep going while a result is
    // handled.
    for (std::size_t handed = 0; handed < fetches.size(); ++handed) {
        std::unique_lock lock(mutex);
        arrived.wait(lock, [&] { return !done.empty(); });
        auto [index, result] = std::move(done.front());
        done.pop_front();
        lock.unlock();
        onDone(index, result);
    }
    // Every worker has returned by now or soon will, since each exits once next passes the end.
    for (std::thread& worker : workers)
        worker.join();
}

}  // namespace tarnwick::cli
