// curl_failure.cpp -- libcurl's failures to reach a server, in the user's words.
#include "net/curl_failure.h"

#include <cerrno>
#include <memory>

namespace tarnwick::net {
namespace {

// Windows Sockets' "connection refused", and WinINet's "cannot connect" that Schannel builds
// may pass on.
constexpr long kWsaConnectionRefused = 10061;
constexpr long kInternetCannotConnect = 12029;

// "HOST:PORT" of the connection libcurl tried, else of the URL.
std::string hostAndPort(CURL* handle, const std::string& url)
{
    char* ip = nullptr;
    long port = 0;
    if (curl_easy_getinfo(handle, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip && *ip &&
        curl_easy_getinfo(handle, CURLINFO_PRIMARY_PORT, &port) == CURLE_OK && port > 0)
        return std::string(ip) + ":" + std::to_string(port);
    std::string asked = url;
    char* effective = nullptr;
    if (asked.empty() && curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        asked = effective;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    char* host = nullptr;
    char* portText = nullptr;
    std::string out = asked;
    if (parsed && curl_url_set(parsed.get(), CURLUPART_URL, asked.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed.get(), CURLUPART_PORT, &portText, CURLU_DEFAULT_PORT) == CURLUE_OK)
        out = std::string(host) + ":" + portText;
    curl_free(host);
    curl_free(portText);
    return out;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Whether a refusal among the reply lines (421, 530, 534: closing, not logged in, policy) names
// TLS, SSL or encryption, as servers that take no plain login say.
bool refusalNamesTls(const std::string& replies)
{
    std::size_t start = 0;
    while (start < replies.size()) {
        const std::size_t end = replies.find('\n', start);
        const std::string line = replies.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? replies.size() : end + 1;
        const bool refusal = line.rfind("421", 0) == 0 || line.rfind("530", 0) == 0 || line.rfind("534", 0) == 0;
        std::string lower;
        for (char c : line)
            lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (refusal && (contains(lower, "tls") || contains(lower, "ssl") || contains(lower, "encrypt")))
            return true;
    }
    return false;
}

}  // namespace

std::string ConnectionFailureText(CURL* handle, CURLcode code, const std::string& url)
{
    if (code == CURLE_COULDNT_RESOLVE_HOST) {
        const std::string where = hostAndPort(handle, url);
        return "the host name " + where.substr(0, where.rfind(':')) + " cannot be resolved";
    }
    if (code != CURLE_COULDNT_CONNECT)
        return {};
    long osError = 0;
    curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osError);
    if (osError == ECONNREFUSED || osError == kWsaConnectionRefused)
        return "connection refused by " + hostAndPort(handle, url) + " (no server listens there)";
    if (osError == kInternetCannotConnect)
        return "no connection could be made to " + hostAndPort(handle, url);
    return "no server answers at " + hostAndPort(handle, url) + " in time";
}

std::string FtpTlsMismatchText(bool plain, bool implicitTls, CURLcode code, const std::string& curlText,
                               const std::string& replies)
{
    // A server that refuses plain FTP says so in a 4xx or 5xx reply naming TLS or SSL, and may
    // close the connection, which libcurl then reports as whatever it was waiting for.
    if (plain && refusalNamesTls(replies))
        return "the server requires TLS: use ftpes:// (FTP with explicit TLS)";
    // Implicit TLS starts with a handshake; a server that answers it with its plain greeting
    // (explicit TLS, or none) gives OpenSSL "wrong version number" or Schannel a broken record.
    if (implicitTls && (code == CURLE_SSL_CONNECT_ERROR || code == CURLE_RECV_ERROR) &&
        (contains(curlText, "wrong version number") || contains(curlText, "unexpected eof") ||
         contains(curlText, "SEC_E_") || contains(curlText, "record")))
        return "the server does not speak implicit TLS on this port: use ftpes:// for a server with explicit TLS "
               "(AUTH TLS, usually on port 21)";
    return {};
}

}  // namespace tarnwick::net
