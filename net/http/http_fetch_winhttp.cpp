// http_fetch_winhttp.cpp -- fetching over HTTP(S) through WinHTTP, Windows' own client, on a few
// threads.
#include "net/http/http_fetch.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <memory>
#include <thread>

#include "net/transient_files.h"

namespace tarnwick::net {

namespace {

// No UTF-8 text needs more UTF-16 units than it has bytes, so text.size() units suffice; when the
// conversion fails, n is 0 and the result is empty.
std::wstring widen(const std::string& text)
{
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

// Owns one WinHTTP handle and closes it once; being uncopyable, no second owner can close it
// again.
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
THttpResult fetch(const std::string& url, std::int64_t maxBytes, const THttpLimits& limits, Sink sink)
{
    THttpResult result;
    const std::wstring wide = widen(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 with a null pointer has WinHttpCrackUrl point each part into wide rather than
    // copy it, so wide must outlive host and path, which it does.
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
        result.Problem = "not a URL WinHTTP can fetch";
        return result;
    }
    if (!::WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
        result.Problem = describe(::GetLastError());
        return result;
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    THandle session(::WinHttpOpen(L"tarnwick-verify/4.6", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session.Value) {
        result.Problem = describe(::GetLastError());
        return result;
    }
    // Resolving and connecting within the connect bound; no byte for the slow bound is an end.
    const int connectMs = static_cast<int>(limits.ConnectSeconds * 1000);
    const int slowMs = static_cast<int>(limits.SlowSeconds * 1000);
    const int waitMs = std::min(slowMs, static_cast<int>(limits.TransferSeconds * 1000));
    if (!::WinHttpSetTimeouts(session.Value, connectMs, connectMs, waitMs, waitMs)) {
        result.Problem = describe(::GetLastError());
        return result;
    }
    THandle connection(::WinHttpConnect(session.Value, host.c_str(), parts.nPort, 0));
    // A failed connect leaves request null, which the check below reports with WinHttpConnect's
    // error; the three handles close in the reverse of their declaration.
    THandle request(connection.Value ? ::WinHttpOpenRequest(connection.Value, L"GET", path.c_str(), nullptr,
                                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                            parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0)
                                     : nullptr);
    // Short-circuiting leaves GetLastError to the call that failed; only failures to reach or hear
    // from the server set NoAnswer.
    if (!request.Value ||
        !::WinHttpSendRequest(request.Value, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !::WinHttpReceiveResponse(request.Value, nullptr)) {
        const DWORD error = ::GetLastError();
        result.NoAnswer = error == ERROR_WINHTTP_CANNOT_CONNECT || error == ERROR_WINHTTP_TIMEOUT ||
                          error == ERROR_WINHTTP_NAME_NOT_RESOLVED;
        result.Problem = describe(error);
        return result;
    }
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!::WinHttpQueryHeaders(request.Value, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        result.Problem = "the server's answer has no status (" + describe(::GetLastError()) + ")";
        return result;
    }
    result.Status = static_cast<long>(status);
    // An error status ends the fetch before any of its body is read.
    if (status < 200 || status > 299) {
        result.Problem = status == 404 ? "not found (HTTP 404)" : "HTTP " + std::to_string(status);
        return result;
    }
    // The clock for the slow and whole-transfer bounds starts once the headers are in.
    const ULONGLONG started = ::GetTickCount64();
    std::string buffer(65536, '\0');
    for (;;) {
        // What has arrived, as soon as anything has: a read of a whole buffer would wait for a
        // drip to fill it.
        DWORD available = 0;
        if (!::WinHttpQueryDataAvailable(request.Value, &available)) {
            const DWORD error = ::GetLastError();
            result.NoAnswer = error == ERROR_WINHTTP_TIMEOUT;
            result.Problem = describe(error);
            return result;
        }
        if (available == 0)
            break;  // the end of the body
        DWORD read = 0;
        if (!::WinHttpReadData(request.Value, buffer.data(), std::min<DWORD>(available, static_cast<DWORD>(buffer.size())),
                               &read)) {
            const DWORD error = ::GetLastError();
            result.NoAnswer = error == ERROR_WINHTTP_TIMEOUT;
            result.Problem = describe(error);
            return result;
        }
        if (read == 0)
            break;
        // Checked before the sink, so a piece that would cross the bound is never handed on: with
        // maxBytes 100 and 90 kept, a read of 20 ends the fetch.
        if (result.Bytes + read > maxBytes) {
            result.TooLarge = true;
            result.Problem = "larger than " + std::to_string(maxBytes) + " bytes; the transfer was cut off";
            return result;
        }
        if (!sink(buffer.data(), read)) {
            result.Problem = "cannot be written to a temporary file";
            return result;
        }
        result.Bytes += read;
        // A drip is given up on: slower than the floor once the slow bound has passed, or
        // longer than the whole transfer may take.
        const ULONGLONG elapsedMs = ::GetTickCount64() - started;
        // With a 30 s slow bound and a floor of 1024, 20000 bytes after 40000 ms is 500 bytes a
        // second and ends the fetch; a stall with no bytes at all is ended by waitMs instead.
        if (elapsedMs > static_cast<ULONGLONG>(limits.TransferSeconds) * 1000 ||
            (elapsedMs > static_cast<ULONGLONG>(slowMs) &&
             result.Bytes * 1000 / static_cast<std::int64_t>(elapsedMs) < limits.SlowBytesPerSecond)) {
            result.NoAnswer = true;
            result.Problem = "no server answers in time (the transfer is too slow)";
            return result;
        }
    }
    result.Ok = true;
    return result;
}

}  // namespace

// The sink never refuses, so only the fetch itself or the bound can fail it.
std::optional<std::string> FetchText(const std::string& url, std::int64_t maxBytes, const THttpLimits& limits,
                                     THttpResult& result)
{
    std::string body;
    result = fetch(url, maxBytes, limits, [&body](const char* data, DWORD n) {
        body.append(data, n);
        return true;
    });
    if (!result.Ok)
        return std::nullopt;
    return body;
}

// Results reach onDone in the order fetches finish, not by index. With no fetches there are no
// workers, and the loop below ends at once.
void FetchAll(const std::vector<THttpFetch>& fetches, int parallel, const THttpLimits& limits,
              const std::function<bool(std::size_t, const THttpResult&, const std::string&)>& onDone)
{
    // Workers fetch, each into a temporary file of its own; the calling thread takes each result
    // as it comes and hands it on, and the file goes once it has been handled.
    struct TDone {
        std::size_t Index;
        THttpResult Result;
        std::unique_ptr<TTransientFile> File;
    };
    std::mutex mutex;
    std::condition_variable arrived;
    std::condition_variable handled;
    std::deque<TDone> done;
    std::size_t next = 0;
    std::size_t waiting = 0;  // results not yet handled: with the files in flight, at most parallel
    bool stop = false;
    // At least one worker, and none beyond the number of fetches: parallel 8 with 3 fetches makes
    // 3 workers.
    const std::size_t workers = std::min<std::size_t>(static_cast<std::size_t>(std::max(parallel, 1)), fetches.size());
    const auto work = [&] {
        for (;;) {
            std::size_t index;
            {
                std::unique_lock lock(mutex);
                // A worker claims a fetch only while fewer than workers results are claimed but
                // unhandled, so at most that many temporary files exist at once.
                handled.wait(lock, [&] { return stop || waiting < workers; });
                if (stop || next >= fetches.size())
                    return;
                index = next++;
                ++waiting;
            }
            auto file = std::make_unique<TTransientFile>();
            THttpResult result;
            // An empty path is taken as no file, and the fetch is reported as failed without being
            // tried.
            std::FILE* out = file->Path().empty() ? nullptr : std::fopen(file->Path().c_str(), "wb");
            if (out) {
                result = fetch(fetches[index].Url, fetches[index].MaxBytes, limits, [out](const char* data, DWORD n) {
                    return std::fwrite(data, 1, n, out) == n;
                });
                // A failed close turns only a success into a failure; a fetch that already failed
                // keeps its own problem.
                if (std::fclose(out) != 0 && result.Ok) {
                    result.Ok = false;
                    result.Problem = "cannot be written to a temporary file";
                }
            } else {
                result.Problem = "cannot be written to a temporary file";
            }
            std::lock_guard lock(mutex);
            done.push_back({index, std::move(result), std::move(file)});
            arrived.notify_one();
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < workers; ++i)
        threads.emplace_back(work);
    const auto finish = [&] {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        handled.notify_all();
        for (std::thread& thread : threads)
            thread.join();
    };
    try {
        for (;;) {
            std::unique_lock lock(mutex);
            // Wakes for a result, or when none can come: nothing claimed is unhandled and either
            // stop is set or every fetch is claimed. Fetches in flight at stop are still handed
            // on.
            arrived.wait(lock, [&] { return !done.empty() || (waiting == 0 && (stop || next >= fetches.size())); });
            if (done.empty())
                break;
            TDone item = std::move(done.front());
            done.pop_front();
            lock.unlock();
            const bool more = onDone(item.Index, item.Result, item.File->Path());
            // The file is let go after onDone and before its slot is freed, keeping the files at
            // most workers.
            item.File.reset();
            lock.lock();
            --waiting;
            if (!more)
                stop = true;
            lock.unlock();
            handled.notify_all();
            arrived.notify_all();
        }
    } catch (...) {
        finish();
        throw;
    }
    // Reached only when every claimed fetch has been handled, so each worker is returning or
    // waiting for a slot, and stop releases it.
    finish();
}

}  // namespace tarnwick::net
