// http_fetch.cpp -- what both HTTP backends share: the URL of a listed archive.
#include "net/http/http_fetch.h"

#include "net/url.h"

#include <algorithm>

namespace tarnwick::net {

std::string ArchiveUrl(const std::string& base, const std::string& listedPathUtf8, const std::string& suffix)
{
    std::string url = base;
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    // The list's folders ("\\") become the URL's ("/"); every other byte is encoded.
    std::string path = listedPathUtf8 + suffix;
    std::replace(path.begin(), path.end(), '\\', '/');
    return url + '/' + PercentEncoded(path, true);
}

}  // namespace tarnwick::net
