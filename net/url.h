// url.h -- the URL helpers every target and fetch shares: percent-encoding a path, decoding
// one, and a URL as a message may show it (never a password).
#pragma once

#include <optional>
#include <string>

namespace tarnwick::net {

// Every byte but A-Z a-z 0-9 - . _ ~ written as %XX (hex in upper case); "/" kept when asked,
// so that a path's folders stay folders.
std::string PercentEncoded(const std::string& text, bool keepSlashes);
// The bytes %XX stands for; nothing when a "%" is not followed by two hexadecimal digits.
std::optional<std::string> PercentDecoded(const std::string& text);

// The URL as given, less what may be a login: a URL's user name and password (whatever stands
// between "://" and the last "@" before the host's end, "/", "?" or "#"). Text that is not such
// a URL but holds a login before an "@" (scp's user:password@host:/path, ftp:/user:pw@host/,
// ftp//user:pw@host/) is shown from behind that "@". Control characters are shown as escapes.
std::string ShownUrl(const std::string& text);

}  // namespace tarnwick::net
