// http_fetch.cpp -- what both HTTP backends share: the URL of a listed archive.
#include "net/http/http_fetch.h"

#include <algorithm>

namespace tarnwick::net {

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

std::string WithoutUserInfo(const std::string& url)
{
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return url;
    const std::size_t hostStart = scheme + 3;
    const std::size_t authorityEnd = std::min(url.find_first_of("/?#", hostStart), url.size());
    const std::size_t at = url.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
    if (at == std::string::npos || at < hostStart)
        return url;
    return url.substr(0, hostStart) + url.substr(at + 1);
}

}  // namespace tarnwick::net
