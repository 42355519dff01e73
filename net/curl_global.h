// curl_global.h -- libcurl's one-time set-up, shared by the HTTP and the FTP transfers.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace tarnwick::net {

// Initialises libcurl once for the program; raises std::runtime_error when it cannot.
void EnsureCurlGlobal();

struct TEasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using TEasy = std::unique_ptr<CURL, TEasyCleanup>;

}  // namespace tarnwick::net
