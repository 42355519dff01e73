// curl_global.cpp -- curl_global_init once, curl_global_cleanup at exit; the transfers'
// handles driven and borrowed.
#include "net/curl_global.h"

#include <chrono>
#include <stdexcept>

#include "publish/target.h"
#include "runtime/interruption.h"

namespace tarnwick::net {
namespace {

// Holds the outcome of curl_global_init as a function-local static, so that init runs on the first
// EnsureCurlGlobal call and curl_global_cleanup runs at program exit, and only when init
// succeeded.
struct TGlobal {
    TGlobal() : Ok(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {}
    ~TGlobal()
    {
        if (Ok)
            curl_global_cleanup();
    }
    bool Ok;
};

}  // namespace

void EnsureCurlGlobal()
{
    // Constructed once, even with several threads calling at the same moment; a failed init is
    // never tried again, so every later call throws too.
    static TGlobal global;
    if (!global.Ok)
        throw std::runtime_error("libcurl cannot be initialised");
}

TCurlConnection::TCurlConnection() : easy_(curl_easy_init()), multi_(curl_multi_init())
{
    if (!easy_ || !multi_) {
        // Frees whichever of the two handles was made, because a constructor that throws gets no
        // destructor call of its own.
        this->~TCurlConnection();
        throw std::runtime_error("libcurl cannot start a transfer");
    }
}

TCurlConnection::~TCurlConnection()
{
    if (multi_)
        curl_multi_cleanup(multi_);
    if (easy_)
        curl_easy_cleanup(easy_);
}

// Adds the easy handle, then alternates curl_multi_perform with a poll until nothing runs,
// checking for a stop request between rounds; the handle is removed again on every way out, so the
// next call can add it anew.
CURLcode TCurlConnection::Perform()
{
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK)
        return CURLE_FAILED_INIT;
    int running = 1;
    CURLMcode status = CURLM_OK;
    while (status == CURLM_OK) {
        status = curl_multi_perform(multi_, &running);
        if (status != CURLM_OK || running == 0)
            break;
        if (InterruptionRequested()) {
            // Removed mid-transfer, the connection is closed; the handle may be used again.
            curl_multi_remove_handle(multi_, easy_);
            throw EInterrupted();
        }
        long wait = -1;
        curl_multi_timeout(multi_, &wait);
        // -1 means libcurl has no timeout of its own; each wait is capped at 10 ms either way.
        if (wait < 0 || wait > 10)
            wait = 10;
        status = curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait), nullptr);
    }
    // A multi-level failure counts as out of memory unless a DONE message for this handle gives
    // its own result, which then wins.
    CURLcode result = status == CURLM_OK ? CURLE_OK : CURLE_OUT_OF_MEMORY;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy_)
            result = message->data.result;
    curl_multi_remove_handle(multi_, easy_);
    return result;
}

// Take hands back an idle connection, or leave to open a new one, or neither once the wait ran
// out; when making the handles fails, the pool is told through Drop before the error is raised as
// InOut.
TCurlConnection BorrowConnection(THandlePool<TCurlConnection>& pool, int waitSeconds, const std::string& where)
{
    auto taken = pool.Take(std::chrono::seconds(waitSeconds));
    if (taken.Idle)
        return std::move(*taken.Idle);
    if (!taken.MayOpen)
        throw ETargetError(TTargetFault::Timeout, where,
                           "no connection to the server came free within " + std::to_string(waitSeconds) + " s");
    try {
        return TCurlConnection();
    } catch (const std::runtime_error& e) {
        pool.Drop();
        throw ETargetError(TTargetFault::InOut, where, e.what());
    }
}

// A negative count from the stream, or any exception, which must not pass through libcurl, aborts
// the upload; 0 tells libcurl the file has ended; OnSent hears only positive counts.
size_t TCurlUpload::Read(char* buffer, size_t size, size_t count, void* upload)
{
    auto* self = static_cast<TCurlUpload*>(upload);
    try {
        const std::int64_t got = self->Stream->Read(buffer, static_cast<std::int64_t>(size * count));
        if (got < 0)
            return CURL_READFUNC_ABORT;
        if (got > 0 && self->OnSent)
            self->OnSent(got);
        return static_cast<size_t>(got);
    } catch (...) {
        return CURL_READFUNC_ABORT;
    }
}

}  // namespace tarnwick::net
