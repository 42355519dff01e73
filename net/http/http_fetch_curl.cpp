// http_fetch_curl.cpp -- fetching over HTTP(S) through libcurl's multi interface, one easy handle
// per file in flight. Every handle has an owner, and every call's result is looked at.
#include "net/http/http_fetch.h"

#include <curl/curl.h>

#include <deque>
#include <memory>
#include <stdexcept>

#include "net/curl_failure.h"
#include "net/curl_global.h"
#include "version.h"

namespace tarnwick::net {
namespace {

// Lets TMulti own the multi handle, so curl_multi_cleanup runs when it leaves scope, after TDetach
// in FetchAll has taken the easy handles off it.
struct TMultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using TMulti = std::unique_ptr<CURLM, TMultiCleanup>;

// The state of one fetch; its address goes to libcurl as write context and private pointer, so it
// must stay in place while its handle is in flight.
struct TTransfer {
    std::size_t Index = 0;
    TBodySink Sink;                 // the body as it arrives, or
    // When set, writeBody appends here and the Sink is not called.
    std::string* Memory = nullptr;  // the body kept whole
    std::int64_t Bytes = 0;
    std::int64_t MaxBytes = 0;
    bool TooLarge = false;
    // Filled by libcurl through CURLOPT_ERRORBUFFER; while empty, resultOf falls back to
    // curl_easy_strerror.
    char Error[CURL_ERROR_SIZE] = "";
    TEasy Handle;
};

// Returning fewer bytes than were given makes libcurl end the transfer with a write error, which
// resultOf reports through TooLarge. With MaxBytes 100 and 90 kept, a piece of 20 gives 110, so
// none of it is kept; a body of exactly MaxBytes passes.
std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* context)
{
    auto* transfer = static_cast<TTransfer*>(context);
    const std::size_t n = size * count;
    if (transfer->Bytes + static_cast<std::int64_t>(n) > transfer->MaxBytes) {
        transfer->TooLarge = true;  // cut off at once: nothing beyond the bound is kept
        return 0;
    }
    if (transfer->Memory)
        transfer->Memory->append(data, n);
    else if (transfer->Sink)
        transfer->Sink(data, n);
    transfer->Bytes += static_cast<std::int64_t>(n);
    return n;
}

// The handle aimed at url, its body and its words going to transfer.
bool aim(CURL* h, const std::string& url, TTransfer& transfer)
{
    // Only the settings that change from one transfer to the next, so a finished handle can be
    // aimed again without redoing makeHandle's others; && stops at the first refused setting.
    return curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer) == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_ERRORBUFFER, transfer.Error) == CURLE_OK &&
           curl_easy_setopt(h, CURLOPT_PRIVATE, &transfer) == CURLE_OK;
}

// A handle set up for url; nothing when libcurl cannot make one or refuses a setting.
TEasy makeHandle(const std::string& url, const THttpLimits& limits, TTransfer& transfer)
{
    TEasy handle(curl_easy_init());
    if (!handle)
        return nullptr;
    CURL* h = handle.get();
    const bool set = aim(h, url, transfer) && curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeBody) == CURLE_OK &&
                     // the body in large pieces: fewer reads, and inflate works on more at a time
                     curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 64L * 1024) == CURLE_OK &&
                     // an error answer ends the transfer before its body, whatever its size
                     curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L) == CURLE_OK &&
                     curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
                     curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L) == CURLE_OK &&
                     // redirects only to http and https, never to file:// or another scheme
                     curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
                     curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
                     curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, limits.ConnectSeconds) == CURLE_OK &&
                     curl_easy_setopt(h, CURLOPT_TIMEOUT, limits.TransferSeconds) == CURLE_OK &&
                     curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits.SlowBytesPerSecond) == CURLE_OK &&
                     curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.SlowSeconds) == CURLE_OK &&
                     curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                     curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, kSslOptions) == CURLE_OK &&
                     curl_easy_setopt(h, CURLOPT_USERAGENT, "tarnwick-verify/" TARNWICK_VERSION) == CURLE_OK;
    // When any setting is refused, nullptr is returned and the half-set handle goes out of scope
    // with it.
    return set ? std::move(handle) : nullptr;
}

// Checks in order: an HTTP error status, the body bound, a failure ConnectionFailureText can name,
// a missed answer, then libcurl's own words.
THttpResult resultOf(CURL* handle, CURLcode code, const TTransfer& transfer)
{
    THttpResult result;
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.Status) != CURLE_OK)
        result.Status = 0;
    result.Bytes = transfer.Bytes;
    if (code != CURLE_OK) {
        const std::string detail = transfer.Error[0] ? transfer.Error : curl_easy_strerror(code);
        result.NoAnswer = code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
                          code == CURLE_OPERATION_TIMEDOUT;
        result.TooLarge = transfer.TooLarge;
        // CURLOPT_FAILONERROR ends a transfer with this code on a status of 400 or more, so the
        // status itself names the problem.
        if (code == CURLE_HTTP_RETURNED_ERROR)
            result.Problem = result.Status == 404 ? "not found (HTTP 404)" : "HTTP " + std::to_string(result.Status);
        else if (result.TooLarge)
            result.Problem = "larger than " + std::to_string(transfer.MaxBytes) + " bytes; the transfer was cut off";
        else if (const std::string words = ConnectionFailureText(handle, code, {}); !words.empty())
            result.Problem = words;
        else if (result.NoAnswer)
            result.Problem = "no server answers in time (" + detail + ")";
        else
            result.Problem = detail;
        return result;
    }
    // A transfer that ended without error still fails unless its last status is 2xx; a Status of 0
    // from a failed query lands here as well.
    if (result.Status < 200 || result.Status > 299) {
        result.Problem = (result.Status == 404 ? "not found (HTTP 404)" : "HTTP " + std::to_string(result.Status));
        return result;
    }
    result.Ok = true;
    return result;
}

THttpResult failure(const std::string& problem)
{
    THttpResult result;
    result.Problem = problem;
    return result;
}

}  // namespace

// One blocking transfer on the calling thread; a body cut off or ended in error is dropped, and
// only result tells why.
std::optional<std::string> FetchText(const std::string& url, std::int64_t maxBytes, const THttpLimits& limits,
                                     THttpResult& result)
{
    EnsureCurlGlobal();
    std::string body;
    TTransfer transfer;
    transfer.Memory = &body;
    transfer.MaxBytes = maxBytes;
    TEasy handle = makeHandle(url, limits, transfer);
    if (!handle) {
        result = failure("libcurl cannot start a transfer");
        return std::nullopt;
    }
    const CURLcode code = curl_easy_perform(handle.get());
    result = resultOf(handle.get(), code, transfer);
    if (!result.Ok)
        return std::nullopt;
    return body;
}

// Keeps up to parallel easy handles on one multi handle, driven from this thread; each finished
// handle is kept for a later fetch.
void FetchAll(const std::vector<THttpFetch>& fetches, int parallel, const THttpLimits& limits,
              const std::function<TBodySink(std::size_t)>& sinkFor,
              const std::function<bool(std::size_t, const THttpResult&)>& onDone)
{
    EnsureCurlGlobal();
    TMulti multi(curl_multi_init());
    if (!multi)
        throw std::runtime_error("libcurl cannot start its transfers");
    // One TTransfer per fetch, made up front and never resized, so each address handed to libcurl
    // stays valid.
    std::deque<TTransfer> transfers(fetches.size());
    std::size_t next = 0;
    int running = 0;
    bool goOn = true;
    // The handles in flight are removed from the multi handle before either is cleaned up,
    // also when onDone raises.
    struct TDetach {
        CURLM* Multi;
        std::deque<TTransfer>& Transfers;
        // Declared after multi and transfers, TDetach is destroyed before both; only handles still
        // in flight have Handle set, since finished ones were removed and moved into idle.
        ~TDetach()
        {
            for (TTransfer& transfer : Transfers)
                if (transfer.Handle)
                    curl_multi_remove_handle(Multi, transfer.Handle.get());
        }
    } detach{multi.get(), transfers};
    // The handles of finished transfers, set up already: making and setting up one for every
    // small file costs more than the transfer.
    std::vector<TEasy> idle;
    // A fetch libcurl cannot start is reported to onDone at once and takes no slot, so the loop
    // goes on to the next index while goOn holds.
    const auto start = [&] {
        while (goOn && next < fetches.size() && running < parallel) {
            TTransfer& transfer = transfers[next];
            transfer.Index = next;
            transfer.MaxBytes = fetches[next].MaxBytes;
            transfer.Sink = sinkFor(next);
            TEasy handle;
            if (!idle.empty()) {
                handle = std::move(idle.back());
                idle.pop_back();
                // A reused handle keeps makeHandle's limits and callback; only the URL and the
                // transfer it reports to are set anew.
                if (!aim(handle.get(), fetches[next].Url, transfer))
                    handle.reset();
            } else {
                handle = makeHandle(fetches[next].Url, limits, transfer);
            }
            if (!handle || curl_multi_add_handle(multi.get(), handle.get()) != CURLM_OK) {
                transfer.Sink = nullptr;
                goOn = onDone(next++, failure("libcurl cannot start a transfer"));
                continue;
            }
            // Handle is set only once the multi handle holds it, so TDetach never removes a handle
            // that was never added.
            transfer.Handle = std::move(handle);
            ++running;
            ++next;
        }
    };
    start();
    // After onDone returns false, start adds nothing more and the loop runs until the transfers in
    // flight have finished.
    while (running > 0) {
        int stillRunning = 0;
        const CURLMcode performed = curl_multi_perform(multi.get(), &stillRunning);
        if (performed != CURLM_OK)
            throw std::runtime_error(std::string("libcurl's transfers failed: ") + curl_multi_strerror(performed));
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            CURL* handle = message->easy_handle;
            TTransfer* transfer = nullptr;
            if (curl_easy_getinfo(handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&transfer)) != CURLE_OK ||
                transfer == nullptr)
                throw std::runtime_error("libcurl lost a transfer");
            // The result is read before the handle is removed and moved away, as resultOf queries
            // the handle.
            const THttpResult result = resultOf(handle, message->data.result, *transfer);
            curl_multi_remove_handle(multi.get(), handle);
            idle.push_back(std::move(transfer->Handle));
            transfer->Sink = nullptr;
            --running;
            // goOn last, so onDone runs for every finished transfer even after an earlier false,
            // and a false from any call sticks.
            goOn = onDone(transfer->Index, result) && goOn;
        }
        start();
        if (running > 0 && curl_multi_poll(multi.get(), nullptr, 0, 200, nullptr) != CURLM_OK)
            throw std::runtime_error("libcurl cannot wait for its transfers");
    }
}

}  // namespace tarnwick::net
