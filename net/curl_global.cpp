// curl_global.cpp -- curl_global_init once, curl_global_cleanup at exit.
#include "net/curl_global.h"

#include <stdexcept>

namespace tarnwick::net {
namespace {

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
    static TGlobal global;
    if (!global.Ok)
        throw std::runtime_error("libcurl cannot be initialised");
}

}  // namespace tarnwick::net
