// curl_failure.h -- what to tell the user when libcurl could not reach a server, in words that
// point at the cause rather than libcurl's own.
#pragma once

#include <curl/curl.h>

#include <string>

namespace tarnwick::net {

// For a connection that could not be made: "connection refused by HOST:PORT", "no server
// answers at HOST:PORT in time", "the host name HOST cannot be resolved". Empty for any other
// failure. url is the request's URL, for the host and port when libcurl has none to tell (empty:
// the handle's own).
std::string ConnectionFailureText(CURL* handle, CURLcode code, const std::string& url);

// For a TLS failure of an FTP target, what the server's answer shows: a plain ftp:// to a server
// that requires TLS ("use ftpes://"), an ftps:// (implicit TLS) to a server that speaks explicit
// TLS or none on that port. Empty when nothing shows. replies are the server's reply lines.
std::string FtpTlsMismatchText(bool plain, bool implicitTls, CURLcode code, const std::string& curlText,
                               const std::string& replies);

}  // namespace tarnwick::net
